#pragma once

#include <juce_core/juce_core.h>

namespace pelk::test
{

/** A fresh folder in the temporary folder, deleted with everything in it at the end. */
class TemporaryFolder
{
public:
    TemporaryFolder()
        // A random name: test programs run in parallel, and a name found free by one may be
        // taken by another before it is created.
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("pelk_test_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), ""))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    const juce::File& get() const noexcept { return folder; }

    /** Writes bytes to the named file in the folder and returns it. */
    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)

private:
    juce::File folder;
};

} // namespace pelk::test
