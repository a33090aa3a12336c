#include "Settings.h"

#include "AtomicFile.h"
#include "FolderFiles.h"

#include <exception>

namespace pelk
{

Settings::Settings (juce::String name)
    : Settings (std::move (name), juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory))
{
}

Settings::Settings (juce::String name, juce::File applicationData)
    : storeName (std::move (name)), applicationDataFolder (std::move (applicationData))
{
}

juce::File Settings::getDirectory() const
{
    const auto makerFolder = applicationDataFolder.getChildFile ("Pelk");
    return storeName.isEmpty() ? makerFolder : makerFolder.getChildFile (storeName);
}

juce::File Settings::getFile() const
{
    return getDirectory().getChildFile (".settings");
}

juce::var Settings::readObject() const
{
    const auto bytes = readPlainFileInItsFolder (getFile(), fileLimits.maxBytes);
    if (! bytes)
        return {};

    const auto parsed = json::parse ({ static_cast<const char*> (bytes->getData()), bytes->getSize() }, fileLimits);

    // JUCE counts arrays as objects too; only a JSON object holds keys.
    if (! parsed || parsed->getDynamicObject() == nullptr)
        return {};

    return *parsed;
}

bool Settings::save (const juce::String& key, const juce::var& value) const
{
    // JSON object keys are identifiers here, which cannot be empty.
    if (key.isEmpty())
        return false;

    try
    {
        getDirectory().createDirectory();

        auto object = readObject();
        if (object.getDynamicObject() == nullptr)
            object = juce::var (new juce::DynamicObject());

        object.getDynamicObject()->setProperty (key, value);

        // JUCE's JSON writer ends its lines with CR LF; the file keeps LF alone.
        const auto text = juce::JSON::toString (object).removeCharacters ("\r");
        const std::string_view utf8 { text.toRawUTF8(), text.getNumBytesAsUTF8() };

        // What the next load would refuse is not written: the file keeps what it held.
        if (json::screen (utf8, fileLimits) != json::Shape::value)
            return false;

        return writeFileAtomically (getFile(), utf8.data(), utf8.size());
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool Settings::load (const juce::String& key, juce::var& value) const
{
    if (key.isEmpty())
        return false;

    try
    {
        const auto object = readObject();
        const auto* dynamicObject = object.getDynamicObject();

        if (dynamicObject == nullptr || ! dynamicObject->hasProperty (key))
            return false;

        value = dynamicObject->getProperty (key);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

} // namespace pelk
