#pragma once

#include <juce_core/juce_core.h>

namespace pelk
{

/** The resource folder of the bundle that holds binary: `<name>.vst3/Contents/Resources`
    for a VST3 bundle (binary in `Contents/<architecture>`), `<name>.lv2/Resources` for an
    LV2 bundle (binary directly inside). An empty file when binary lies in no bundle.
    Pure; allocates. */
juce::File resourceDirectoryForBinary (const juce::File& binary);

/** The plug-in bundle's resource folder, found from the loaded plug-in binary; whether it
    exists is not tested. The sub-folder argument has no effect: every resource lies
    directly in that folder. Any thread; allocates. */
juce::File getPluginResourceDirectory (const juce::String& subFolder);

/** The regular files directly in the resource folder whose names match the shell wildcard
    without regard to letter case, in the order the file system lists them. Empty when the
    folder is missing. Any thread; allocates, reads the folder. */
juce::Array<juce::File> findPluginResources (const juce::String& subFolder, const juce::String& wildcard);

/** Makes the resource lookup use folder for its lifetime, in place of the bundle's; for
    tests that run the processor outside a bundle. Message thread; not nestable. */
class ScopedPluginResourceDirectory
{
public:
    explicit ScopedPluginResourceDirectory (const juce::File& folder);
    ~ScopedPluginResourceDirectory();

    JUCE_DECLARE_NON_COPYABLE (ScopedPluginResourceDirectory)
};

} // namespace pelk
