/*
 * Makes temporary copies of the two built plug-in bundles and swaps the top-level *.bin files in
 * their resource folders for the test's own. The constructor does all the work through one helper.
 * The path getters then rebuild locations inside the copies from the compile-time paths, so the
 * folder is the only state, and the paths hold only while the object lives.
 */
#include "TestBundles.h"

#include <stdexcept>

namespace pelk::host
{

namespace
{
    const juce::File builtVst3Binary (PELK_VST3_BINARY);
    const juce::File builtLv2Bundle (PELK_LV2_BUNDLE);

    // The VST3 bundle holds its binary in Contents/<architecture>.
    juce::File vst3BundleOf (const juce::File& binary)
    {
        // From X.vst3/Contents/<architecture>/X.so the three steps up give the architecture
        // folder, Contents and X.vst3.
        return binary.getParentDirectory().getParentDirectory().getParentDirectory();
    }

    void copyWithResources (const juce::File& bundle, const juce::File& copy, const juce::File& resourcesInCopy,
                            const TestBundles::Resources& resources)
    {
        // Copies, not links: the loader takes a binary it has loaded once, by whatever name,
        // for the same module, which would find the first copy's models.
        if (! bundle.copyDirectoryTo (copy))
            throw std::runtime_error ("could not copy " + bundle.getFullPathName().toStdString());

        // Must come before the writing below, which would otherwise lose the test's own *.bin
        // files.
        for (const auto& file : resourcesInCopy.findChildFiles (juce::File::findFiles, false, "*.bin"))
            if (! file.deleteFile())
                throw std::runtime_error ("could not remove " + file.getFullPathName().toStdString());

        for (const auto& [name, bytes] : resources)
            if (! resourcesInCopy.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()))
                throw std::runtime_error ("could not write " + name);
    }
}

TestBundles::TestBundles (const Resources& resources)
    : folder (juce::File::createTempFile ("pelk-bundles"))
{
    // createTempFile only picks an unused name; nothing exists on disk until this call.
    if (! folder.createDirectory())
        throw std::runtime_error ("could not make a temporary folder");

    const auto vst3 = vst3BundleOf (builtVst3Binary);
    copyWithResources (vst3, folder.getChildFile (vst3.getFileName()),
                       folder.getChildFile (vst3.getFileName()).getChildFile ("Contents/Resources"), resources);
    copyWithResources (builtLv2Bundle, folder.getChildFile (builtLv2Bundle.getFileName()),
                       folder.getChildFile (builtLv2Bundle.getFileName()).getChildFile ("Resources"), resources);
}

TestBundles::~TestBundles()
{
    folder.deleteRecursively();
}

std::string TestBundles::vst3Binary() const
{
    const auto vst3 = vst3BundleOf (builtVst3Binary);
    // The + 1 skips the separator: /b/X.vst3/Contents/a/X.so less /b/X.vst3 leaves
    // Contents/a/X.so, which is then looked up in the copy.
    return folder.getChildFile (vst3.getFileName())
        .getChildFile (builtVst3Binary.getFullPathName().substring (vst3.getFullPathName().length() + 1))
        .getFullPathName().toStdString();
}

std::string TestBundles::lv2Bundle() const
{
    return folder.getChildFile (builtLv2Bundle.getFileName()).getFullPathName().toStdString();
}

} // namespace pelk::host
