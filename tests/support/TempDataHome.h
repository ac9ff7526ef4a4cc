#pragma once

// XDG_DATA_HOME pointed at a fresh temporary folder for the life of the object, so tests of
// user presets never touch the real home folder.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

struct TempDataHome
{
    TempDataHome()
    {
        if (const char* old = std::getenv ("XDG_DATA_HOME"))
            previous = old;
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("tambrel-data-home", {}, false);
        folder.createDirectory();
        setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TempDataHome()
    {
        if (previous)
            setenv ("XDG_DATA_HOME", previous->c_str(), 1);
        else
            unsetenv ("XDG_DATA_HOME");
        folder.deleteRecursively();
    }

    juce::File presetFolder() const { return folder.getChildFile ("Orlavine/Tambrel/Presets"); }

    // Writes raw bytes as a file in the presets folder.
    juce::File writePresetFile (const juce::String& fileName, const std::string& bytes) const
    {
        presetFolder().createDirectory();
        const auto file = presetFolder().getChildFile (fileName);
        if (bytes.empty())
        {
            file.deleteFile(); // replaceWithData would delete the file rather than empty it
            file.create();
        }
        else
            file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    juce::File folder;
    std::optional<std::string> previous;
};
