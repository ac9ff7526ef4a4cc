/*
 * Lists where to look for the plug-in bundle on Linux and passes a chosen bundle on unchanged. The
 * bundle's name comes from the path the build compiled in, the program's own place from
 * /proc/self/exe; if that link cannot be read, the places that depend on it are left out.
 */
#include "PluginLocation.h"

#include <filesystem>

juce::Array<juce::File> defaultPluginBundles()
{
    // TAMBREL_DEFAULT_VST3 is the module inside the bundle: Tambrel.vst3/Contents/<arch>/Tambrel.so
    const auto built = juce::File (TAMBREL_DEFAULT_VST3).getParentDirectory().getParentDirectory().getParentDirectory();
    const auto bundleName = built.getFileName();
    juce::Array<juce::File> bundles;

    std::error_code ec;
    const auto program = std::filesystem::read_symlink ("/proc/self/exe", ec);
    if (! ec)
    {
        const auto folder = program.parent_path();
        if (std::filesystem::equivalent (folder, TAMBREL_RENDER_BUILD_DIR, ec) && ! ec)
            bundles.add (built);
        // One level above the program's folder: a program in /usr/bin gives /usr/lib/vst3.
        bundles.addIfNotAlreadyThere (juce::File (juce::String (folder.parent_path().string()))
                                          .getChildFile ("lib/vst3")
                                          .getChildFile (bundleName));
    }
    bundles.addIfNotAlreadyThere (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                      .getChildFile (".vst3")
                                      .getChildFile (bundleName));
    // Adds nothing if the build's bundle already stands first.
    bundles.addIfNotAlreadyThere (built);
    return bundles;
}

juce::File pluginModuleToLoad (const juce::File& bundle) { return bundle; }
