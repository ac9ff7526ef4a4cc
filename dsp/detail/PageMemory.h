// Whole pages straight from the operating system, all of them mapped before they are returned,
// so nothing faults on first touch. One source file per system implements these.
#pragma once

#include <cstddef>

namespace tbmd::detail
{

// Zeroed pages for at least `bytes`; throws std::bad_alloc when the system has none.
void* mapResidentPages (std::size_t bytes);
void unmapResidentPages (void* p, std::size_t bytes) noexcept;

} // namespace tbmd::detail
