#pragma once

#include "JsonText.h"

#include <juce_core/juce_core.h>

namespace pelk
{

/** A named JSON key/value store in a ".settings" file: the maker's shared store (empty
    name) directly in the maker's folder "Pelk" of the user's application-data folder, a
    product's store in a sub-folder of it. No cache: every call reads the file anew.
    Copies address the same file.

    The file is read only as a regular file inside its folder and within fileLimits (see
    FolderFiles.h, JsonText.h); anything else reads as empty. */
class Settings
{
public:
    /** Far beyond the few keys the maker's plug-ins keep. */
    static constexpr json::Limits fileLimits { 1024 * 1024, json::maxDepth };

    explicit Settings (juce::String name);

    /** For tests: the store as it would be if the user's application-data folder were
        applicationData. */
    Settings (juce::String name, juce::File applicationData);

    /** The store's folder. Any thread. */
    juce::File getDirectory() const;

    /** Sets key to value in the file, keeping every other key; a file that is not a JSON
        object is replaced by one holding only this key. The new text goes to a temporary
        file that is then moved over the old one, so a failed write leaves it untouched.
        Text that load could not read back (too long or too deep for fileLimits) is not
        written: the save fails. Message thread; allocates, writes files. */
    bool save (const juce::String& key, const juce::var& value) const;

    /** True, with value set, when the file holds a JSON object with exactly this key (a null
        value counts). Creates nothing. Message thread; allocates, reads the file. */
    bool load (const juce::String& key, juce::var& value) const;

private:
    juce::File getFile() const;
    juce::var readObject() const;

    juce::String storeName;
    juce::File applicationDataFolder;
};

} // namespace pelk
