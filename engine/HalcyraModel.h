#pragma once

#include "ModelInfo.h"
#include "Trie.h"

#include <memory>
#include <vector>

/** The model in force: its file's bytes (or the converted legacy trie), read in place.
    Never changes once loaded; replaced as a whole. Not copyable: its pointers point into
    its own bytes. */
class HalcyraModel
{
public:
    /** One style key: the offset of a trie node from the trie start and the packed range of
        its entries in the style (bits 0-25 first entry, bits 26-31 count). */
    struct StyleKey
    {
        uint32_t nodeOffset;
        uint32_t range;

        uint32_t firstEntry() const noexcept { return range & 0x3FFFFFF; }
        int entryCount() const noexcept { return (int) (range >> 26); }
    };

    /** A named style of a version-2 file; the pointers point into data. */
    struct Style
    {
        juce::String name;
        const StyleKey* keys = nullptr;
        uint32_t keyCount = 0;
        const pelk::TrieEntry* entries = nullptr;
    };

    ModelInfo info;
    juce::MemoryBlock data;
    const pelk::TrieNode* trieRoot = nullptr;
    pelk::RootChildren rootChildren;
    std::vector<Style> styles;
    int fourFourStyleIndex = -1;
    int acidStyleIndex = -1;
    bool legacy = false;
    int generation = 0;   // which model put in force this is; a block reads it with the model itself

    explicit HalcyraModel (ModelInfo modelInfo) : info (std::move (modelInfo)) {}

    /** The model of a file's bytes: a legacy, version-1 or version-2 file whose every
        reachable trie node and style key lies inside the file. Nothing for any other bytes.
        Message thread (or any thread off the audio thread); allocates. */
    static std::unique_ptr<HalcyraModel> fromData (ModelInfo info, juce::MemoryBlock bytes);

    /** Parses and checks the styles section (length bytes inside data) of a trie of
        trieLength bytes into styles: every key inside the trie and its style's entries,
        keys strictly increasing, and the section 4-byte aligned when it holds a style.
        False when the file must be rejected. Message thread; allocates. */
    bool readStyles (const unsigned char* section, uint64_t length, uint64_t trieLength);

    /** Index of the first style whose name equals name exactly, else -1. Any thread. */
    int findStyle (const juce::String& name) const;

    /** A node's outcomes under the styles in force: styleA's list where it lists the node,
        else styleB's, else the node's own. -1 or an index past the last style is no style.
        Audio thread; never allocates. */
    pelk::TrieDistribution distribution (const pelk::TrieNode* node, int styleA, int styleB) const noexcept;

    /** The input key of a step with the given input value (its low 6 bits) and step
        number: the value and the step's position class (the step within its beat, or for
        a legacy model its class within two beats). Audio thread; never allocates. */
    uint32_t zuzevaKey (int value, int64_t step) const noexcept;

    /** Converts a legacy file into the node format; false when its nodes do not tile the
        file or a sibling link does not land on a node. Allocates. */
    static bool convertLegacy (const juce::MemoryBlock& legacyFile, juce::MemoryBlock& converted);

private:
    /** The model of a file's bytes as fromData reads it, but for its root's children. */
    static std::unique_ptr<HalcyraModel> readData (ModelInfo info, juce::MemoryBlock bytes);

    bool styleRange (int index, uint32_t nodeOffset, pelk::TrieDistribution& result) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (HalcyraModel)
};
