#pragma once

// Reads the PCM and float WAV files the renderer writes.
#include <string>
#include <vector>

namespace lv2host
{
struct Wav
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;
};

// Empty channels if the file cannot be read as WAV.
Wav readWav (const std::string& path);
} // namespace lv2host
