#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

/** The host-saved state: the parameter tree as XML in JUCE's binary wrapper ("VC2!", a
    little-endian u32 text length, the UTF-8 text, a NUL), with the model file, the scale in
    force and the groove seed beside the parameters, and the migration of older versions.

    States come from shared projects and are untrusted: everything here reads them with
    bounds and rejects what does not fit. Pure functions; any thread; they allocate. */
namespace pelk::state
{

inline constexpr int currentVersion = 3;

extern const juce::Identifier stateVersionTag;
extern const juce::Identifier modelFileTag;
extern const juce::Identifier grooveSeedTag;
extern const juce::Identifier scaleRootTag;
extern const juce::Identifier scaleMaskTag;

/** The model names that a model index of a version 1 or 2 state stands for. */
extern const std::array<const char*, 30> modelsBeforeVersion3;

/** Whether length bytes are well-formed UTF-8 (no overlong forms, surrogates or values
    above U+10FFFF). */
bool isValidUtf8 (const char* text, size_t length) noexcept;

/** Whether any element of the tree gives one attribute name twice. */
bool hasRepeatedAttributes (const juce::XmlElement& root);

/** The XML inside the wrapper; nullptr when the data is shorter than 9 bytes, has another
    magic, a zero length, text that is not UTF-8 or has no state's shape (StateText.h), or
    does not parse, or an element that repeats an attribute. The text ends at the length, the
    end of the data or the first NUL, whichever comes first; a text too long for a state is
    refused before it is copied, and the rest is read from a NUL-terminated copy, so no read
    goes past sizeInBytes. */
std::unique_ptr<juce::XmlElement> decode (const void* data, int sizeInBytes);

/** What a state holds beside the parameter tree. */
struct Attributes
{
    juce::String modelFile;   // empty: left out
    int scaleRoot = 0;
    int scaleMask = 0xFFF;
    juce::int64 grooveSeed = 0;
};

/** A parameter's id and its value in its own range. */
using ParameterValues = std::vector<std::pair<juce::String, float>>;

/** The shortest text that the restore reads back as exactly value. Any thread; allocates. */
juce::String formatValue (float value);

/** The state's XML, written canonically so that the same state always gives the same text
    and a restored state saves back as it was: the tree's root with "stateVersion",
    "modelFile" (unless empty), "scaleRoot", "scaleMask" and "grooveSeed" first, in that
    order, then the tree's other attributes in their order; the child of each parameter (the
    first with its "id") holds the parameter's value as formatValue writes it, and every
    other child is written as it is. The tree is not changed. */
std::unique_ptr<juce::XmlElement> write (const juce::ValueTree& tree, const Attributes& attributes,
                                         const ParameterValues& values);

/** The state in the wrapper, as the host keeps it: the text of write() on one line. What is
    saved can always be restored: when the parts of the tree that the state does not know
    (other root attributes, other elements, more attributes and children of a parameter's
    element) would make a text that decode() refuses (longer than a state may be once the
    XML writer has escaped it, or with too many attributes), the state is written without
    them: its own attributes and one element with "id" and "value" per parameter. */
juce::MemoryBlock encode (const juce::ValueTree& tree, const Attributes& attributes, const ParameterValues& values);

/** A signed decimal 64-bit number: leading white space and a sign allowed, reading stops at
    the first other character, no digits give 0, values beyond the range saturate. */
juce::int64 parseSeed (const juce::String& text) noexcept;

/** What a saved state restores besides the tree. */
struct Restored
{
    juce::ValueTree tree;                    // the parameters, ready for the tree's replace-state
    std::optional<juce::int64> grooveSeed;   // absent: the seed and the groove stay
    int scaleRoot = 0;                       // 0..11
    int scaleMask = 0xFFF;                   // absolute, the root's bit set
    std::optional<int> modelIndex;           // the stored "model" index, absent without one
};

/** Migrates and checks the parsed state against the installed model files (names with
    extension, in model-list order). Nothing when the root element is not treeType, in any
    letter case. The tree gets treeType as its type, "scaleroot" and "scale" agree with the
    scale, "model" names the stored model file when it is installed, and a parameter value
    that is not a finite number is dropped, so that the parameter takes its default. */
std::optional<Restored> restore (const juce::XmlElement& xml, const juce::Identifier& treeType,
                                 const juce::StringArray& modelFileNames);

} // namespace pelk::state
