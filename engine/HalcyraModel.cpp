/*
 * Turns a model file's bytes into a checked trie that is read in place, and answers lookups on it.
 * A first word of zero leads to the legacy path, which rewrites the nodes into a new block;
 * otherwise the header selects a bare trie or a trie followed by named styles. The bytes must
 * reach their final place in data before trieRoot and the style pointers are taken from them.
 * Lookups then turn a node pointer back into its offset from trieRoot, which is how styles refer
 * to nodes.
 */
#include "HalcyraModel.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
    // Copies through memcpy because the offset may be unaligned; the files are little-endian, so
    // only big-endian hosts swap.
    uint32_t readU32 (const unsigned char* bytes) noexcept
    {
        uint32_t value;
        std::memcpy (&value, bytes, sizeof (value));
        return juce::ByteOrder::swapIfBigEndian (value);
    }

    uint16_t readU16 (const unsigned char* bytes) noexcept
    {
        uint16_t value;
        std::memcpy (&value, bytes, sizeof (value));
        return juce::ByteOrder::swapIfBigEndian (value);
    }

    void writeU32 (unsigned char* bytes, uint32_t value) noexcept
    {
        value = juce::ByteOrder::swapIfBigEndian (value);
        std::memcpy (bytes, &value, sizeof (value));
    }

    const unsigned char* bytesOf (const juce::MemoryBlock& block) noexcept
    {
        return static_cast<const unsigned char*> (block.getData());
    }

    // A node's entry count occupies the top 6 bits of its info word, so 63 is the most it can
    // state.
    constexpr uint64_t maxEntriesPerNode = 63;
    // 16 name bytes, then the 32-bit key count and the 32-bit entry count.
    constexpr uint64_t styleHeaderSize = 24;
}

//==============================================================================
uint32_t HalcyraModel::zuzevaKey (int value, int64_t step) const noexcept
{
    static constexpr uint32_t legacyPositionClasses[] = { 0, 1, 2, 1, 0, 1, 2, 3 };

    // Value 5 at step 3 gives 5 | (3 << 6) = 197, but 5 | (1 << 6) = 69 in a legacy model, whose
    // table gives that step class 1.
    const uint32_t positionClass = legacy ? legacyPositionClasses[step & 7] : (uint32_t) (step & 3);
    return ((uint32_t) value & 0x3F) | (positionClass << 6);
}

std::unique_ptr<HalcyraModel> HalcyraModel::fromData (ModelInfo modelInfo, juce::MemoryBlock bytes)
{
    auto model = readData (std::move (modelInfo), std::move (bytes));

    // Done here, once trieRoot is set, so that each successful return of readData gets its root
    // children.
    if (model != nullptr)
        model->rootChildren = pelk::RootChildren (model->trieRoot);

    return model;
}

std::unique_ptr<HalcyraModel> HalcyraModel::readData (ModelInfo modelInfo, juce::MemoryBlock bytes)
{
    const uint64_t size = bytes.getSize();

    // Trie offsets are 32-bit: a larger file could not be addressed by its own links.
    if (size < 8 || size > std::numeric_limits<uint32_t>::max())
        return nullptr;

    auto model = std::make_unique<HalcyraModel> (std::move (modelInfo));
    const auto* raw = bytesOf (bytes);

    // In a legacy file the first word is the root's sibling link, which is zero; the other
    // versions start with "PKHL" there.
    if (readU32 (raw) == 0)
    {
        // Conversion checks that the nodes tile the file and that links land on nodes; isValidTrie
        // then checks the converted result. The original bytes are not kept.
        if (! convertLegacy (bytes, model->data) || ! pelk::isValidTrie (model->data.getData(), model->data.getSize()))
            return nullptr;

        model->trieRoot = static_cast<const pelk::TrieNode*> (model->data.getData());
        model->legacy = true;
        return model;
    }

    if (size < 12 || std::memcmp (raw, "PKHL", 4) != 0)
        return nullptr;

    const auto version = readU32 (raw + 4);

    if (version == 1)
    {
        // A 12-byte header and at least one 8-byte node.
        if (size < 20)
            return nullptr;

        // raw belongs to bytes, so the trie pointer is taken afresh from the block the model now
        // owns.
        model->data = std::move (bytes);
        const auto* trie = bytesOf (model->data) + 12;

        if (! pelk::isValidTrie (trie, size - 12))
            return nullptr;

        model->trieRoot = reinterpret_cast<const pelk::TrieNode*> (trie);
        return model;
    }

    if (version == 2)
    {
        if (size < 24)
            return nullptr;

        // Read before bytes is moved away. Held in 64 bits, so that adding the 16-byte header
        // below cannot wrap.
        const uint64_t trieLength = readU32 (raw + 12);
        if (trieLength < 8 || 16 + trieLength > size)
            return nullptr;

        model->data = std::move (bytes);
        const auto* trie = bytesOf (model->data) + 16;

        if (! pelk::isValidTrie (trie, trieLength))
            return nullptr;

        model->trieRoot = reinterpret_cast<const pelk::TrieNode*> (trie);

        // The section is whatever follows the trie. It needs at least its 4-byte style count, even
        // when that count is zero.
        if (! model->readStyles (trie + trieLength, size - 16 - trieLength, trieLength))
            return nullptr;

        // Looked up only after the styles are read; a missing name leaves -1, which distribution
        // takes as no style.
        model->fourFourStyleIndex = model->findStyle ("4/4");
        model->acidStyleIndex = model->findStyle ("acid");
        return model;
    }

    return nullptr;
}

// The styles keep pointers into section, so it must already lie in the model's own data. After a
// false return styles may be partly filled, and the caller drops the model.
bool HalcyraModel::readStyles (const unsigned char* section, uint64_t length, uint64_t trieLength)
{
    if (length < 4)
        return false;

    const uint64_t count = readU32 (section);
    if (count == 0)
        return true;

    if (length < 4 + styleHeaderSize)
        return false;

    // Keys and entries are read in place; a section after a trie length that is not a
    // multiple of 4 would put them at unaligned addresses.
    if (reinterpret_cast<uintptr_t> (section) % alignof (StyleKey) != 0)
        return false;

    // The count is not yet checked against the bytes present, so the reservation is capped by what
    // could fit: a 100-byte section reserves at most 4 styles, whatever its count says.
    styles.reserve ((size_t) std::min (count, length / styleHeaderSize));
    uint64_t start = 4;

    for (uint64_t i = 0; i < count; ++i)
    {
        const auto* header = section + start;
        const uint64_t keyCount = readU32 (header + 16);
        const uint64_t entryCount = readU32 (header + 20);
        // With start 4, 2 keys and 3 entries this is 4 + 24 + 16 + 24 = 68. The counts come from
        // 32-bit fields, so the 64-bit sum cannot overflow.
        const uint64_t end = start + styleHeaderSize + 8 * keyCount + 8 * entryCount;

        if (end > length)
            return false;

        Style style;
        style.keys = reinterpret_cast<const StyleKey*> (header + styleHeaderSize);
        style.keyCount = (uint32_t) keyCount;
        style.entries = reinterpret_cast<const pelk::TrieEntry*> (header + styleHeaderSize + 8 * keyCount);

        for (uint64_t k = 0; k < keyCount; ++k)
        {
            const auto& key = style.keys[k];

            // The node's 8-byte header must fit in the trie and the packed range in this style's
            // entries. Strictly rising offsets are what the binary search in styleRange relies on;
            // they also rule out duplicates.
            if ((uint64_t) key.nodeOffset + 8 > trieLength
                || (uint64_t) key.firstEntry() + (uint64_t) key.entryCount() > entryCount
                || (k > 0 && key.nodeOffset <= style.keys[k - 1].nodeOffset))
                return false;
        }

        // The name ends at the first zero byte or after 16 bytes, so a full-length name has no
        // terminator.
        for (int c = 0; c < 16 && header[c] != 0; ++c)
            style.name += juce::String::charToString ((juce::juce_wchar) header[c]);

        styles.push_back (std::move (style));

        // Makes sure the next header can be read before the loop reads its counts. The last style
        // may end exactly at the section's end.
        if (i + 1 < count && end + styleHeaderSize > length)
            return false;

        start = end;
    }

    return true;
}

int HalcyraModel::findStyle (const juce::String& name) const
{
    for (size_t i = 0; i < styles.size(); ++i)
        if (styles[i].name == name)
            return (int) i;

    return -1;
}

bool HalcyraModel::styleRange (int index, uint32_t nodeOffset, pelk::TrieDistribution& result) const noexcept
{
    if (index < 0 || index >= (int) styles.size())
        return false;

    const auto& style = styles[(size_t) index];
    const auto* end = style.keys + style.keyCount;
    // Finds the first key not below nodeOffset; that key may belong to a later node, hence the
    // equality test after it.
    const auto* key = std::lower_bound (style.keys, end, nodeOffset,
                                        [] (const StyleKey& k, uint32_t offset) { return k.nodeOffset < offset; });

    if (key == end || key->nodeOffset != nodeOffset)
        return false;

    result = { style.entries + key->firstEntry(), key->entryCount() };
    return true;
}

pelk::TrieDistribution HalcyraModel::distribution (const pelk::TrieNode* node, int styleA, int styleB) const noexcept
{
    // node must belong to this model's trie. The offset fits 32 bits because readData refuses
    // larger files.
    const auto nodeOffset = (uint32_t) (reinterpret_cast<const unsigned char*> (node)
                                        - reinterpret_cast<const unsigned char*> (trieRoot));
    pelk::TrieDistribution result;

    // The order gives styleA priority. A failed lookup leaves result untouched, so styleB starts
    // clean.
    if (styleRange (styleA, nodeOffset, result) || styleRange (styleB, nodeOffset, result))
        return result;

    return { node->entries(), node->entryCount() };
}

//==============================================================================
bool HalcyraModel::convertLegacy (const juce::MemoryBlock& legacyFile, juce::MemoryBlock& converted)
{
    const uint64_t size = legacyFile.getSize();
    const auto* raw = bytesOf (legacyFile);

    std::vector<uint64_t> legacyOffsets, newOffsets;
    uint64_t legacyOffset = 0, newOffset = 0;

    // The first pass records where each node starts in both layouts. A node of 70 entries takes 8
    // + 560 = 568 bytes in the legacy file but 8 + 504 = 512 converted, as entries past the 63rd
    // are dropped.
    while (legacyOffset < size)
    {
        if (size - legacyOffset < 8)
            return false;

        const uint64_t count = raw[legacyOffset + 6];
        legacyOffsets.push_back (legacyOffset);
        newOffsets.push_back (newOffset);

        legacyOffset += 8 + 8 * count;
        newOffset += 8 + 8 * std::min (count, maxEntriesPerNode);

        if (legacyOffset > size)
            return false;
    }

    converted.setSize ((size_t) newOffset, true);
    auto* out = static_cast<unsigned char*> (converted.getData());

    for (size_t k = 0; k < legacyOffsets.size(); ++k)
    {
        const auto* node = raw + legacyOffsets[k];
        auto* target = out + newOffsets[k];

        const uint64_t next = readU32 (node);
        uint32_t newNext = 0;

        if (next != 0)
        {
            // Links count from the node that holds them. The recorded offsets are ascending, so a
            // binary search tells whether the link lands on a node start.
            const uint64_t sibling = legacyOffsets[k] + next;
            const auto found = std::lower_bound (legacyOffsets.begin(), legacyOffsets.end(), sibling);

            if (found == legacyOffsets.end() || *found != sibling)
                return false;

            // Shortened nodes pull later ones forward, so the distance is measured again: a link
            // of 568 over a 70-entry node becomes 512.
            newNext = (uint32_t) (newOffsets[(size_t) (found - legacyOffsets.begin())] - newOffsets[k]);
        }

        const uint64_t count = std::min ((uint64_t) node[6], maxEntriesPerNode);
        // Byte 4 goes into the low 8 bits, a non-zero byte 5 becomes the children flag, and the
        // count goes into bits 26-31.
        const uint32_t info = (uint32_t) node[4] | (node[5] != 0 ? pelk::TrieNode::hasChildrenBit : 0u)
                            | (uint32_t) (count << 26);

        writeU32 (target, newNext);
        writeU32 (target + 4, info);

        for (uint64_t e = 0; e < count; ++e)
        {
            std::memcpy (target + 8 + 8 * e, node + 8 + 8 * e, 4);
            // The 16-bit number at entry offset 4 is widened to 32 bits; the entry's last two
            // legacy bytes are not used.
            writeU32 (target + 12 + 8 * e, readU16 (node + 12 + 8 * e));
        }
    }

    return true;
}
