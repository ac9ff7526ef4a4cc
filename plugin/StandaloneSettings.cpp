// Built into the Standalone only: the check its patched application runs on the settings file
// before the framework reads it (patches/juce-7.0.5/standalone-settings-checked.patch).
#include <juce_core/juce_core.h>

#include "state/StateDocument.h"
#include "state/UserFiles.h"

// The same checks as a saved state's text, with room for the state itself in base64 (a third
// larger) beside the audio device's settings.
bool JUCE_CALLTYPE isUsableStandaloneSettingsFile (const juce::File& file)
{
    constexpr int kMaxSettingsBytes = 2 * kMaxStateBytes;
    juce::MemoryBlock bytes;
    if (! file.exists() && ! file.isSymbolicLink())
        return true;
    return userfiles::readRegularFile (file, kMaxSettingsBytes, bytes).wasOk()
           && isWellFormedUtf8 (bytes.getData(), (int) bytes.getSize())
           && xmlTextIsWithinLimits (bytes.getData(), (int) bytes.getSize(), kMaxSettingsBytes);
}
