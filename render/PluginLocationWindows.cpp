#include "PluginLocation.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace
{
// This program's own file, or no file if the system does not say.
juce::File programFile()
{
    std::wstring buffer (MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD length = GetModuleFileNameW (nullptr, buffer.data(), (DWORD) buffer.size());
        if (length == 0)
            return {};
        if (length < buffer.size())
            return juce::File (juce::String (buffer.c_str()));
        // cut short: try a larger buffer, up to the longest path there is
        if (buffer.size() >= 32768)
            return {};
        buffer.resize (buffer.size() * 2);
    }
}

bool fileId (const juce::File& file, BY_HANDLE_FILE_INFORMATION& info)
{
    const HANDLE handle = CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool known = GetFileInformationByHandle (handle, &info) != 0;
    CloseHandle (handle);
    return known;
}

bool sameFolder (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    BY_HANDLE_FILE_INFORMATION first {}, second {};
    return fileId (a, first) && fileId (b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber
           && first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// Where VST3 hosts look for plug-ins for every user: Common Files\VST3.
juce::File commonVst3Folder()
{
    const auto common = juce::SystemStats::getEnvironmentVariable ("COMMONPROGRAMFILES", {});
    return juce::File (common.isNotEmpty() ? common : "C:\\Program Files\\Common Files").getChildFile ("VST3");
}

// A path the build wrote in; from a cross build it may lack a drive.
juce::File buildPath (const char* path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }
} // namespace

juce::Array<juce::File> defaultPluginBundles()
{
    // TAMBREL_DEFAULT_VST3 is the module inside the bundle: Tambrel.vst3/Contents/x86_64-win/Tambrel.vst3
    const auto built = buildPath (TAMBREL_DEFAULT_VST3).getParentDirectory().getParentDirectory().getParentDirectory();
    const auto bundleName = built.getFileName();
    juce::Array<juce::File> bundles;

    const auto program = programFile();
    if (program != juce::File())
    {
        const auto folder = program.getParentDirectory();
        if (sameFolder (folder, buildPath (TAMBREL_RENDER_BUILD_DIR)))
            bundles.add (built);
        // the Windows zip holds the bundle, the standalone program and the renderer side by side
        bundles.addIfNotAlreadyThere (folder.getChildFile (bundleName));
    }
    bundles.addIfNotAlreadyThere (commonVst3Folder().getChildFile (bundleName));
    bundles.addIfNotAlreadyThere (built);
    return bundles;
}

juce::File pluginModuleToLoad (const juce::File& bundle)
{
    if (! bundle.isDirectory())
        return bundle;
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
}
