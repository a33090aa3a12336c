/*
 * Turns the plug-in's state into the bytes a host keeps, and back. On the way in, decode() checks
 * the wrapper and the text before the XML parser sees it, and restore() then brings the parsed
 * tree up to the current form, oldest differences first, and pulls out the values that live beside
 * the parameters. On the way out, write() builds the XML in a fixed order, and encode() wraps it
 * and tries it on decode() before handing it over. The two directions therefore share one set of
 * limits: a change to what decode() accepts also changes what encode() keeps.
 */
#include "SavedState.h"

#include "StateText.h"

#include "../engine/Scales.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace pelk::state
{

const juce::Identifier stateVersionTag ("stateVersion");
const juce::Identifier modelFileTag ("modelFile");
const juce::Identifier grooveSeedTag ("grooveSeed");
const juce::Identifier scaleRootTag ("scaleRoot");
const juce::Identifier scaleMaskTag ("scaleMask");

// The position in this list is the number stored in old states, so entries must keep their order.
// The words between the underscores are read by modelFileBeforeVersion3().
const std::array<const char*, 30> modelsBeforeVersion3 {
    "drums_bass_floog", "drums_bass_lakh", "drums_drums_4otf_floog", "drums_drums_4otf_lakh",
    "drums_drums_floog", "drums_drums_lakh", "drums_fx_floog", "drums_fx_lakh",
    "drums_melody_floog", "drums_melody_lakh",
    "bass_bass_floog", "bass_bass_lakh", "bass_drums_4otf_floog", "bass_drums_4otf_lakh",
    "bass_drums_floog", "bass_drums_lakh", "bass_fx_floog", "bass_fx_lakh",
    "bass_melody_floog", "bass_melody_lakh",
    "melody_bass_floog", "melody_bass_lakh", "melody_drums_4otf_floog", "melody_drums_4otf_lakh",
    "melody_drums_floog", "melody_drums_lakh", "melody_fx_floog", "melody_fx_lakh",
    "melody_melody_floog", "melody_melody_lakh",
};

namespace
{
    const juce::Identifier idTag ("id");
    const juce::Identifier valueTag ("value");
    const juce::Identifier paramType ("PARAM");

    // One past the last known scale: the "scale" value for a mask that is not in the list.
    constexpr int customScale = (int) scale::known.size();

    // A stored value rounded half to even, or nothing without a value.
    std::optional<int> roundedValue (const juce::ValueTree& child)
    {
        if (! child.hasProperty (valueTag))
            return std::nullopt;

        const double value = child[valueTag];
        // Clamped before rounding, because a double beyond the range of int has no defined
        // conversion; 1e9 fits with room to spare.
        return juce::roundToInt (juce::jlimit (-1.0e9, 1.0e9, value));
    }

    // Read like the seed and clamped: JUCE's own integer reading overflows on long numbers.
    int intAttribute (const juce::ValueTree& tree, const juce::Identifier& tag, int fallback)
    {
        if (! tree.hasProperty (tag))
            return fallback;

        // Two steps of saturation: parseSeed() stops at the 64-bit limits, and the clamp brings
        // the result into int. "99999999999" becomes 2147483647.
        const auto value = parseSeed (tree[tag].toString());
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), value);
    }

    // The first match counts when an id occurs twice. Without a match the returned tree is
    // invalid, which callers test with isValid().
    juce::ValueTree firstWithId (const juce::ValueTree& tree, const juce::String& id)
    {
        for (const auto& child : tree)
            if (child[idTag].toString() == id)
                return child;

        return {};
    }

    void setStateParam (juce::ValueTree& tree, const juce::String& id, int value)
    {
        // A ValueTree is a handle to a shared node, so setting a property on child changes the
        // element inside tree. The nullptr arguments mean that no undo step is recorded.
        auto child = firstWithId (tree, id);

        if (! child.isValid())
        {
            child = juce::ValueTree (paramType);
            child.setProperty (idTag, id, nullptr);
            tree.appendChild (child, nullptr);
        }

        child.setProperty (valueTag, value, nullptr);
    }

    // A NaN in the tree would become the parameter's value; without a value it takes its default.
    void dropValuesThatAreNoNumbers (juce::ValueTree& tree)
    {
        for (auto child : tree)
            if (child.hasProperty (valueTag) && ! std::isfinite ((double) child[valueTag]))
                child.removeProperty (valueTag, nullptr);
    }

    // Before version 2, "Focus" was stored the other way round.
    void invertFocus (juce::ValueTree& tree)
    {
        for (auto child : tree)
        {
            if (child[idTag].toString() != "topp")
                continue;

            // A missing value stands for 0.2 and so becomes 0.8. A stored 0.95 would give 0.05 and
            // is raised to 0.1, the lower end of the range.
            const float stored = child.hasProperty (valueTag) ? (float) child[valueTag] : 0.2f;
            child.setProperty (valueTag, juce::jlimit (0.1f, 1.0f, 1.0f - stored), nullptr);
        }
    }

    // Makes the "scale" element agree with root and mask, which decide. The element is rewritten
    // only when its stored index does not already describe that mask, so a valid choice between
    // equal masks survives.
    void restoreScaleChoice (juce::ValueTree& tree, int root, int mask)
    {
        const int found = scale::find (root, mask);
        const auto child = firstWithId (tree, "scale");

        if (! child.isValid())
        {
            setStateParam (tree, "scale", found >= 0 ? found : customScale);
            return;
        }

        // -1 stands for no value and matches neither a known scale nor the custom one, so the
        // element is then rewritten.
        const int stored = roundedValue (child).value_or (-1);

        // Of two known scales with the same mask, the stored one stays.
        const bool storedMatches = found >= 0
            ? stored >= 0 && stored < customScale && scale::rotateLeft (scale::known[(size_t) stored].mask, root) == mask
            : stored == customScale;

        if (! storedMatches)
            setStateParam (tree, "scale", found >= 0 ? found : customScale);
    }

    // A version 1 or 2 state names its model by an index into the list of that time.
    juce::String modelFileBeforeVersion3 (juce::ValueTree& tree)
    {
        const auto child = firstWithId (tree, "model");
        if (! child.isValid())
            return {};

        const int index = roundedValue (child).value_or (0);
        if (index < 0 || index >= (int) modelsBeforeVersion3.size())
            return {};

        // "drums_bass_floog" gives "drums_bass.bin". "drums_drums_4otf_lakh" gives
        // "drums_drums.bin" and sets "fourstyle" to 1. The last word is not used, so both entries
        // of such a pair lead to the same file.
        const auto words = juce::StringArray::fromTokens (modelsBeforeVersion3[(size_t) index], "_", {});

        if (words.contains ("4otf"))
            setStateParam (tree, "fourstyle", 1);

        return words[0] + "_" + words[1] + ".bin";
    }

    juce::MemoryBlock wrap (const juce::XmlElement& xml)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        // Holds the place of the length, which is known only once the XML has been written.
        out.writeInt (0);
        xml.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);

        auto bytes = out.getMemoryBlock();
        // The 9 bytes are the magic (4), the length itself (4) and the closing NUL (1): a block of
        // 109 bytes holds 100 bytes of text. The bytes are swapped on big-endian machines so that
        // the stored order is the same everywhere.
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) bytes.getSize() - 9);
        bytes.copyFrom (&length, 4, 4);
        return bytes;
    }

    // The first element of each parameter's id, with only its id and value, in the tree's order.
    juce::ValueTree withParametersOnly (const juce::ValueTree& tree, const ParameterValues& values)
    {
        std::set<juce::String> parameterIds, taken;
        for (const auto& [id, value] : values)
            parameterIds.insert (id);

        // Starts with the type alone, so the root attributes of tree are left behind; write() puts
        // the state's own back.
        juce::ValueTree known (tree.getType());

        for (const auto& child : tree)
        {
            const auto id = child[idTag].toString();

            // insert() reports true only for an id not seen before, which drops later elements
            // with the same id.
            if (parameterIds.contains (id) && taken.insert (id).second)
                known.appendChild (juce::ValueTree (paramType, { { idTag, id }, { valueTag, child[valueTag] } }), nullptr);
        }

        return known;
    }
} // namespace

// XML forbids an attribute given twice; JUCE keeps both, and the tree would then hold two
// values of which different readers see different ones.
bool hasRepeatedAttributes (const juce::XmlElement& root)
{
    // A list of elements still to visit takes the place of recursion, so deep nesting does not use
    // up the call stack.
    std::vector<const juce::XmlElement*> pending { &root };

    while (! pending.empty())
    {
        const auto* element = pending.back();
        pending.pop_back();

        juce::StringArray names;
        for (int i = 0; i < element->getNumAttributes(); ++i)
            names.add (element->getAttributeName (i));

        // Sorting puts equal names side by side, so comparing neighbours is enough. Letter case
        // counts, as it does in XML.
        names.sort (false);
        for (int i = 1; i < names.size(); ++i)
            if (names[i] == names[i - 1])
                return true;

        for (const auto* child : element->getChildIterator())
            pending.push_back (child);
    }

    return false;
}

bool isValidUtf8 (const char* text, size_t length) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    size_t i = 0;

    while (i < length)
    {
        const unsigned char lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        juce::uint32 code = 0, minimum = 0;

        // The lead byte gives the number of bytes that follow, its own share of the code, and the
        // smallest code that needs this length. The minimum is what exposes overlong forms later.
        if ((lead & 0xE0) == 0xC0)      { extra = 1; code = lead & 0x1Fu; minimum = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { extra = 2; code = lead & 0x0Fu; minimum = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { extra = 3; code = lead & 0x07u; minimum = 0x10000; }
        else                            return false;

        // The lead byte and its extra bytes must all lie before length: with 2 bytes left and
        // extra at 2, the sequence is cut off. Checked first, so that the loop below does not read
        // past the end.
        if (length - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const unsigned char next = bytes[i + k];
            if ((next & 0xC0) != 0x80)
                return false;

            code = (code << 6) | (next & 0x3Fu);
        }

        // The bytes C0 80 decode to 0, which is below the minimum of 0x80 for two bytes, and are
        // refused.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;

        i += extra + 1;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> decode (const void* data, int sizeInBytes)
{
    // Eight bytes of header and at least one of text.
    if (data == nullptr || sizeInBytes < 9)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);

    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return nullptr;

    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0)
        return nullptr;

    // Only as far as one byte past the longest state, so that a huge blob costs no more.
    const auto available = juce::jmin ((size_t) length, (size_t) sizeInBytes - 8, maxTextBytes + 1);
    // When the text has no NUL within the longest allowed length, textLength comes out as
    // maxTextBytes + 1 or more precisely as available, and the test below refuses it if it is too
    // long.
    const auto* nul = static_cast<const char*> (std::memchr (bytes + 8, 0, available));
    const auto textLength = nul != nullptr ? (size_t) (nul - (bytes + 8)) : available;

    if (textLength == 0 || textLength > maxTextBytes)
        return nullptr;

    std::vector<char> text (bytes + 8, bytes + 8 + textLength);
    text.push_back (0);

    // The order matters: the UTF-8 and shape checks run on the raw text, so that the parser is
    // given only text within the limits of nesting and attributes. Repeated attributes can be
    // found only in the parsed result.
    if (! isValidUtf8 (text.data(), textLength) || ! isStateShapedXml ({ text.data(), textLength }))
        return nullptr;

    auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) textLength));

    if (xml == nullptr || hasRepeatedAttributes (*xml))
        return nullptr;

    return xml;
}

juce::int64 parseSeed (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();

    while (p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    // The negative side reaches one further: -9223372036854775808 against 9223372036854775807.
    const juce::uint64 limit = negative ? (juce::uint64) std::numeric_limits<juce::int64>::max() + 1u
                                        : (juce::uint64) std::numeric_limits<juce::int64>::max();
    juce::uint64 magnitude = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = (juce::uint64) (*p - '0');
        // Tests before multiplying, so the unsigned arithmetic cannot wrap. At a magnitude of
        // 922337203685477580 and the positive limit, a 7 still fits exactly, while an 8 gives the
        // limit. Once there, further digits leave it at the limit.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }

    if (! negative)
        return (juce::int64) magnitude;

    // The magnitude of the lowest number does not fit in a positive int64, so it is returned
    // directly instead of being negated.
    return magnitude == limit ? std::numeric_limits<juce::int64>::min() : -(juce::int64) magnitude;
}

// Works through the tree in an order that later steps rely on: bad numbers go first, then the
// version is read, then values are converted, and the root attributes are removed last, once
// everything has been taken from them.
std::optional<Restored> restore (const juce::XmlElement& xml, const juce::Identifier& treeType,
                                 const juce::StringArray& modelFileNames)
{
    if (! xml.getTagName().equalsIgnoreCase (treeType.toString()))
        return std::nullopt;

    Restored restored;
    auto& tree = restored.tree;
    tree = juce::ValueTree (treeType);
    tree.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (xml), nullptr);

    // Before any value is used: a NaN would pass through the clamps and roundings below.
    dropValuesThatAreNoNumbers (tree);

    // A state without a version counts as version 1, so it goes through every migration.
    const int version = intAttribute (tree, stateVersionTag, 1);

    if (tree.hasProperty (grooveSeedTag))
        restored.grooveSeed = parseSeed (tree[grooveSeedTag].toString());

    if (version <= 1)
        invertFocus (tree);

    const int root = juce::jlimit (0, 11, intAttribute (tree, scaleRootTag, 0));
    // Keeps twelve bits and adds the root's own: with root 2, a stored mask of 0x001 becomes
    // 0x005.
    const int mask = (intAttribute (tree, scaleMaskTag, scale::chromatic) & 0xFFF) | (1 << root);
    restored.scaleRoot = root;
    restored.scaleMask = mask;

    setStateParam (tree, "scaleroot", root);
    restoreScaleChoice (tree, root, mask);

    auto modelFile = tree[modelFileTag].toString();
    // A stored file name takes precedence; the old index is consulted only without one. The call
    // may also set "fourstyle" in the tree.
    if (modelFile.isEmpty() && version < currentVersion)
        modelFile = modelFileBeforeVersion3 (tree);

    // A file that is not installed matches nothing, and the "model" element stays as it was
    // stored.
    for (int i = 0; i < modelFileNames.size(); ++i)
        if (modelFileNames[i].equalsIgnoreCase (modelFile))
            setStateParam (tree, "model", i);

    // Read after the loop above, so that it sees an index just set there. An element without a
    // value counts as 0.
    for (const auto& child : tree)
        if (child[idTag].toString() == "model")
            restored.modelIndex = roundedValue (child).value_or (0);

    // The seed is not in this list and stays on the root, where write() later replaces it.
    for (const auto* tag : { &stateVersionTag, &scaleRootTag, &scaleMaskTag, &modelFileTag })
        tree.removeProperty (*tag, nullptr);

    return restored;
}

juce::String formatValue (float value)
{
    // JUCE reads numbers with its own arithmetic, so the shortest text that reads back as
    // the float in C++ is checked against JUCE's reading; nine digits always do.
    char buffer[32];
    auto written = std::to_chars (buffer, buffer + sizeof (buffer), value);
    juce::String text (buffer, (size_t) (written.ptr - buffer));

    if ((float) text.getDoubleValue() == value)
        return text;

    // Nine significant digits are enough to tell any two floats apart.
    written = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 9);
    return { buffer, (size_t) (written.ptr - buffer) };
}

std::unique_ptr<juce::XmlElement> write (const juce::ValueTree& tree, const Attributes& attributes,
                                         const ParameterValues& values)
{
    // A deep copy: assigning a ValueTree would share the node, and the changes below would reach
    // the caller's tree.
    auto state = tree.createCopy();

    // A restored tree keeps the root attributes it was read with, the seed among them, in
    // the order they came: the state's own are put first in a fixed order, the others after.
    std::vector<std::pair<juce::Identifier, juce::var>> others;

    for (int i = 0; i < state.getNumProperties(); ++i)
    {
        const auto name = state.getPropertyName (i);
        if (name != stateVersionTag && name != modelFileTag && name != scaleRootTag && name != scaleMaskTag
            && name != grooveSeedTag)
            others.emplace_back (name, state[name]);
    }

    // Properties keep the order in which they are set, so clearing them all and setting them again
    // fixes the order in the text.
    state.removeAllProperties (nullptr);
    state.setProperty (stateVersionTag, currentVersion, nullptr);

    if (attributes.modelFile.isNotEmpty())
        state.setProperty (modelFileTag, attributes.modelFile, nullptr);

    state.setProperty (scaleRootTag, attributes.scaleRoot, nullptr);
    state.setProperty (scaleMaskTag, attributes.scaleMask, nullptr);
    state.setProperty (grooveSeedTag, juce::String (attributes.grooveSeed), nullptr);

    for (const auto& [name, value] : others)
        state.setProperty (name, value, nullptr);

    // Values read from a state stay text as they were written ("1.0"), values set since are
    // numbers ("1"): one format for all.
    for (const auto& [id, value] : values)
        if (auto child = state.getChildWithProperty (idTag, id); child.isValid())
            child.setProperty (valueTag, formatValue (value), nullptr);

    return state.createXml();
}

juce::MemoryBlock encode (const juce::ValueTree& tree, const Attributes& attributes, const ParameterValues& values)
{
    // JUCE's XML writer turns characters such as "^", a tab or any beyond ASCII into references
    // of up to ten bytes, so text that a restore took may save back too long to restore.
    auto bytes = wrap (*write (tree, attributes, values));

    // The result is tested with the reader itself, which catches both excess length and a shape
    // that it refuses.
    if (decode (bytes.getData(), (int) bytes.getSize()) != nullptr)
        return bytes;

    return wrap (*write (withParametersOnly (tree, values), attributes, values));
}

} // namespace pelk::state
