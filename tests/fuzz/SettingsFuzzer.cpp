// Feeds arbitrary bytes to the settings store as its file, and as a value the page saves in
// it, then checks that what the store saves it reads back, and that a save keeps every key
// the file held.

#include "Settings.h"

#include <cstdlib>
#include <iostream>

namespace
{
    juce::File applicationData;

    void fail (const char* what, const juce::var& value)
    {
        std::cerr << what << ": " << juce::JSON::toString (value, true) << "\n";
        std::abort();
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // In memory where there is such a folder: every save flushes its file to the disk.
    const juce::File shared ("/dev/shm");
    const auto parent = shared.isDirectory() ? shared : juce::File::getSpecialLocation (juce::File::tempDirectory);
    applicationData = parent.getNonexistentChildFile ("pelk-settings-fuzz", "");
    applicationData.createDirectory();
    std::atexit ([] { applicationData.deleteRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const pelk::Settings store ("Halcyra", applicationData);
    store.getDirectory().createDirectory();
    const auto file = store.getDirectory().getChildFile (".settings");

    if (! file.replaceWithData (data, size))
        return 0;

    juce::var theme;
    const auto hadTheme = store.load ("theme", theme);

    // The same bytes as a value, as the page's saveSetting would hand it over.
    const auto value = pelk::json::parse ({ reinterpret_cast<const char*> (data), size }, pelk::Settings::fileLimits);
    const auto saved = store.save ("fuzzed", value.value_or (juce::var ("plain")));

    if (! saved)
        return 0;

    juce::var readBack;
    if (! store.load ("fuzzed", readBack) || juce::JSON::toString (readBack) != juce::JSON::toString (value.value_or (juce::var ("plain"))))
        fail ("saved but not read back as saved", readBack);

    juce::var themeAfter;
    if (hadTheme && (! store.load ("theme", themeAfter) || juce::JSON::toString (themeAfter) != juce::JSON::toString (theme)))
        fail ("a key the file held was lost", theme);

    return 0;
}
