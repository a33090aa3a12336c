/*
 * Parses the JSON list of files to build into ModelSpec and KitSpec records. parseShippedList goes
 * through the models and then the kits, checking names with isPlainFileName and reading the song
 * choices through choiceOf and stringsOf. The first bad entry empties the whole result, so the
 * caller gets a complete list or none.
 */
#include "ShippedList.h"

namespace pelk::modelbuilder
{

namespace
{

// An absent value gives an empty list, but a lone string such as "bass" or an array with a
// non-string item gives nullopt.
std::optional<juce::StringArray> stringsOf (const juce::var& value)
{
    juce::StringArray strings;
    if (value.isVoid() || value.isUndefined())
        return strings;
    const auto* array = value.getArray();
    if (array == nullptr)
        return std::nullopt;
    for (const auto& item : *array)
    {
        if (! item.isString())
            return std::nullopt;
        strings.add (item.toString());
    }
    return strings;
}

// The name becomes a path in the output folder, so it may not climb out of it.
bool isPlainFileName (const juce::String& name)
{
    // "a.bin" passes; "../a.bin" fails on the slash and ".bin" on its length.
    return name.endsWith (".bin") && name.length() > 4
        && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.")
        && ! name.startsWith (".");
}

std::optional<CorpusChoice> choiceOf (const juce::var& entry)
{
    const auto styles = stringsOf (entry["styles"]);
    const auto leftOut = stringsOf (entry["leftOutGrooves"]);
    if (! styles || ! leftOut)
        return std::nullopt;
    // An absent widerGrooves means true and an absent kickOnEveryBeat false, since an absent value
    // casts to false.
    return CorpusChoice { *styles, (bool) entry["kickOnEveryBeat"],
                          ! entry.hasProperty ("widerGrooves") || (bool) entry["widerGrooves"], *leftOut };
}

} // namespace

std::optional<ShippedList> parseShippedList (const juce::String& json)
{
    juce::var parsed;
    if (juce::JSON::parse (json, parsed).failed())
        return std::nullopt;

    const auto* models = parsed["models"].getArray();
    const auto* kits = parsed["kits"].getArray();
    if (models == nullptr || kits == nullptr)
        return std::nullopt;

    ShippedList list;
    for (const auto& entry : *models)
    {
        const auto file = entry["file"].toString();
        const auto input = stringsOf (entry["input"]);
        const auto output = stringsOf (entry["output"]);
        const auto choice = choiceOf (entry);
        // stringsOf lets an absent input or output through as an empty list, so emptiness is
        // refused here.
        if (! isPlainFileName (file) || ! input || ! output || input->isEmpty() || output->isEmpty() || ! choice)
            return std::nullopt;
        list.models.push_back ({ file, *input, *output, *choice });
    }
    for (const auto& entry : *kits)
    {
        const auto file = entry["file"].toString();
        const auto choice = choiceOf (entry);
        if (! isPlainFileName (file) || ! choice)
            return std::nullopt;
        list.kits.push_back ({ file, *choice });
    }
    return list;
}

} // namespace pelk::modelbuilder
