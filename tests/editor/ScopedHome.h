#pragma once

#include "TemporaryFolder.h"

#include <cstdlib>

namespace pelk::test
{

/** The user's home, and so the application-data folder "~/.config", moved to a fresh
    temporary folder for the object's lifetime (JUCE does not read XDG_CONFIG_HOME). */
class ScopedHome
{
public:
    ScopedHome() { setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1); }
    ~ScopedHome() { setenv ("HOME", savedHome.toRawUTF8(), 1); }

    /** Writes text to a file under "~/.config". */
    void write (const juce::String& relativePath, const juce::String& text) const
    {
        const auto file = config.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }

    const juce::String savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    TemporaryFolder home;
    const juce::File config = home.get().getChildFile (".config");
};

} // namespace pelk::test
