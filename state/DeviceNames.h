#pragma once

#include <juce_core/juce_core.h>

// The device a file name stands for on Windows (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9,
// COM/LPT with a superscript 1-3, CONIN$, CONOUT$), in capitals, or empty if the name is free.
// Windows takes the name as the device in any case, with any extension and with spaces or
// dots before the extension: "nul", "Com1.wav", "aux .tar.gz", "PRN.". The same on every
// system, so a name saved on one opens on all.
inline juce::String windowsDeviceName (const juce::String& fileName)
{
    auto stem = fileName.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf (":", false, false);
    while (stem.endsWithChar (' '))
        stem = stem.dropLastCharacters (1);
    stem = stem.toUpperCase();

    for (const char* name : { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" })
        if (stem == name)
            return stem;
    if (stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT")))
    {
        const auto digit = stem[3];
        // U+00B9, U+00B2, U+00B3: superscript one, two, three
        if ((digit >= '0' && digit <= '9') || digit == 0xb9 || digit == 0xb2 || digit == 0xb3)
            return stem;
    }
    return {};
}
