/*
 * Turns a preset name into ordinary parameter settings and builds the text that lists the presets.
 * Applying a preset rewrites options.settings into one ordered list, the preset's values first and
 * the typed ones after. Listing walks the factory table and then the user folder, returning the
 * text and sending warnings to std::cerr so they stay out of it.
 */
#include "RenderPresets.h"

#include "state/Presets.h"

#include <iostream>
#include <limits>

namespace
{
bool isFactoryName (const juce::String& name)
{
    for (const auto& preset : presets::factoryPresets())
        if (name == preset.name)
            return true;
    return false;
}
} // namespace

int applyPresetOption (RenderOptions& options, juce::String& error)
{
    if (options.preset.isEmpty())
        return 0;

    bool damaged = false;
    const auto found = presets::find (options.preset, error, &damaged);
    if (! found)
    {
        if (! damaged)
            error << " (tambrel_render --list-presets lists them)";
        return damaged ? 1 : 2;
    }

    std::vector<ParameterSetting> settings;
    for (const auto& [id, value] : found->values)
        settings.push_back ({ id, juce::String (value) });
    // Typed settings go last because a later one wins: a preset value of 35 followed by a typed 50
    // for the same id ends at 50.
    settings.insert (settings.end(), options.settings.begin(), options.settings.end());
    options.settings = std::move (settings);
    options.preset = found->name;
    return 0;
}

juce::String presetListing()
{
    // A first pass finds the longest name so the descriptions line up: at 20 characters, each name
    // is padded to 22.
    int width = 0;
    for (const auto& preset : presets::factoryPresets())
        width = juce::jmax (width, juce::String (preset.name).length());

    juce::String text ("Factory presets:\n");
    for (const auto& preset : presets::factoryPresets())
        text << "  " << juce::String (preset.name).paddedRight (' ', width + 2) << preset.description << "\n";

    // Every file is read here: a command line has no menu to keep responsive.
    const auto user = presets::listUserPresets (std::numeric_limits<int>::max());
    text << "User presets (" << presets::userFolder().getFullPathName() << "):\n";
    int listed = 0;
    for (const auto& preset : user.presets)
    {
        // --preset finds the factory preset under this name, so it is not listed as the user's.
        if (isFactoryName (preset.name))
        {
            std::cerr << "tambrel_render: warning: left out " << preset.file.getFullPathName()
                      << ": a factory preset has that name; rename the file to use it\n";
            continue;
        }
        text << "  " << preset.name << "\n";
        ++listed;
    }
    // Counts printed names, not files found, so a folder whose presets all share factory names
    // still shows "none".
    if (listed == 0)
        text << "  none\n";
    for (const auto& skipped : user.skipped)
        std::cerr << "tambrel_render: warning: left out a user preset: " << skipped << "; rename the file to use it\n";
    return text;
}
