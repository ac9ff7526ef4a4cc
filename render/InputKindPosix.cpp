/*
 * Classifies a path with stat, which follows links and opens nothing, so a FIFO cannot block it; a
 * link to nothing fails there and counts as missing.
 */
#include "InputKind.h"

#include "state/FileKind.h"

#include <sys/stat.h>

InputKind inputKind (const juce::File& file)
{
    struct stat info
    {};
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return { InputKind::Kind::missing, {} };
    if (S_ISDIR (info.st_mode))
        return { InputKind::Kind::folder, describeFileKind (info.st_mode) };
    if (! S_ISREG (info.st_mode))
        return { InputKind::Kind::other, describeFileKind (info.st_mode) };
    return { InputKind::Kind::regular, describeFileKind (info.st_mode) };
}
