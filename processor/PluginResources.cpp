/*
 * Locates the resource folder from the path of the loaded binary and lists the files in it that
 * match a wildcard. A lookup first asks for the override folder, which a scoped object sets and
 * clears, and only without one works out the bundle's folder. The override is shared by all
 * threads, so each access takes the lock.
 */
#include "PluginResources.h"

namespace pelk
{

namespace
{
    juce::CriticalSection overrideLock;
    juce::File overrideDirectory;

    bool hasExtension (const juce::File& folder, const char* extension)
    {
        return folder.getFileName().endsWithIgnoreCase (extension);
    }
}

juce::File resourceDirectoryForBinary (const juce::File& binary)
{
    const auto folder = binary.getParentDirectory();

    if (hasExtension (folder, ".lv2"))
        return folder.getChildFile ("Resources");

    // For X.vst3/Contents/arch/X.so this is X.vst3/Contents.
    const auto contents = folder.getParentDirectory();
    if (contents.getFileName() == "Contents" && hasExtension (contents.getParentDirectory(), ".vst3"))
        return contents.getChildFile ("Resources");

    return {};
}

juce::File getPluginResourceDirectory (const juce::String&)
{
    {
        const juce::ScopedLock lock (overrideLock);
        // An empty file stands for no override. The copy is returned while the lock is still held.
        if (overrideDirectory != juce::File())
            return overrideDirectory;
    }

    // JUCE finds the module that holds its own code: the plug-in binary, not the host.
    return resourceDirectoryForBinary (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}

juce::Array<juce::File> findPluginResources (const juce::String& subFolder, const juce::String& wildcard)
{
    const auto folder = getPluginResourceDirectory (subFolder);

    // An empty path means the binary lies in no known bundle.
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return {};

    // JUCE matches wildcards case-sensitively on Linux; names are matched here instead.
    juce::Array<juce::File> matches;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (entry.getFile().getFileName().matchesWildcard (wildcard, true))
            matches.add (entry.getFile());

    return matches;
}

ScopedPluginResourceDirectory::ScopedPluginResourceDirectory (const juce::File& folder)
{
    const juce::ScopedLock lock (overrideLock);
    // The destructor resets to empty instead of restoring an outer folder, so overrides must not
    // nest.
    jassert (overrideDirectory == juce::File());
    overrideDirectory = folder;
}

ScopedPluginResourceDirectory::~ScopedPluginResourceDirectory()
{
    const juce::ScopedLock lock (overrideLock);
    overrideDirectory = juce::File();
}

} // namespace pelk
