/*
 * Merges a named preset into the render options and builds the text that lists the factory and
 * user presets. Merging rewrites the settings list, so it has to happen before the settings are
 * checked or applied.
 */
#include "RenderPresets.h"

#include "processor/Presets.h"

int applyPresetOption (RenderOptions& options, juce::String& error)
{
    if (options.preset.isEmpty())
        return 0;

    bool damaged = false;
    const auto found = presets::find (options.preset, error, &damaged);
    if (! found)
    {
        // A damaged preset was found but is unusable, so it gets status 1 and no hint to list the
        // names.
        if (! damaged)
            error << " (tambrel_render --list-presets lists them)";
        return damaged ? 1 : 2;
    }

    std::vector<ParameterSetting> settings;
    for (const auto& [id, value] : found->values)
        settings.push_back ({ id, juce::String (value) });
    // The command line's own settings go last, and later values win when the list is read.
    settings.insert (settings.end(), options.settings.begin(), options.settings.end());
    options.settings = std::move (settings);
    options.preset = found->name;
    return 0;
}

juce::String presetListing()
{
    // The longest factory name sets the column width, so the descriptions line up.
    int width = 0;
    for (const auto& preset : presets::factoryPresets())
        width = juce::jmax (width, juce::String (preset.name).length());

    juce::String text ("Factory presets:\n");
    for (const auto& preset : presets::factoryPresets())
        text << "  " << juce::String (preset.name).paddedRight (' ', width + 2) << preset.description << "\n";

    const auto user = presets::userPresets();
    text << "User presets (" << presets::userFolder().getFullPathName() << "):\n";
    for (const auto& preset : user)
        text << "  " << preset.name << "\n";
    if (user.empty())
        text << "  none\n";
    return text;
}
