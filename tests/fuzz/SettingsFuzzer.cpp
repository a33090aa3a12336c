// Feeds arbitrary bytes to the settings store as its file, and as a value the page saves in
// it, then checks that what the store saves it reads back, and that a save keeps every key
// the file held.

#include "Settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
    juce::File applicationData;

    /** The same JSON value; JUCE's writer gives numbers 15 significant digits, so they agree
        to those. */
    bool sameValue (const juce::var& a, const juce::var& b)
    {
        const auto isNumber = [] (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); };

        if (isNumber (a) && isNumber (b))
            return std::abs ((double) a - (double) b) <= 1.0e-13 * std::max (std::abs ((double) a), std::abs ((double) b));

        if (a.isArray() && b.isArray())
            return a.size() == b.size() && std::equal (a.getArray()->begin(), a.getArray()->end(), b.getArray()->begin(), sameValue);

        if (a.getDynamicObject() != nullptr && b.getDynamicObject() != nullptr)
        {
            const auto& x = a.getDynamicObject()->getProperties();
            const auto& y = b.getDynamicObject()->getProperties();

            for (int i = 0; i < x.size(); ++i)
                if (x.getName (i) != y.getName (i) || ! sameValue (x.getValueAt (i), y.getValueAt (i)))
                    return false;

            return x.size() == y.size();
        }

        return juce::JSON::toString (a) == juce::JSON::toString (b);
    }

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
    if (! store.load ("fuzzed", readBack) || ! sameValue (readBack, value.value_or (juce::var ("plain"))))
        fail ("saved but not read back as saved", readBack);

    juce::var themeAfter;
    if (hadTheme && (! store.load ("theme", themeAfter) || ! sameValue (themeAfter, theme)))
        fail ("a key the file held was lost", theme);

    return 0;
}
