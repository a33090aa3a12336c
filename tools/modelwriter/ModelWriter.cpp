/*
 * Serialises a tree of Nodes into the binary trie and wraps it in several file layouts. Child and
 * at build the tree; writeNode then writes it depth first, each node ahead of its children, and
 * the public writers add their headers around the result. Positions of nodes are byte offsets from
 * the start of the trie, not of the file. A value that does not fit its field throws
 * std::invalid_argument, and no block is returned.
 */
#include "ModelWriter.h"

#include <algorithm>
#include <map>
#include <bit>
#include <stdexcept>

namespace pelk::modelfile
{

namespace
{
    // Collects bytes with the lowest byte first whatever the host's byte order: u32 (0x01020304)
    // is stored as 04 03 02 01.
    class ByteWriter
    {
    public:
        void u8 (uint8_t value) { bytes.push_back (value); }
        void u16 (uint16_t value) { for (int i = 0; i < 2; ++i) u8 ((uint8_t) (value >> (8 * i))); }
        void u32 (uint32_t value) { for (int i = 0; i < 4; ++i) u8 ((uint8_t) (value >> (8 * i))); }
        void f32 (float value) { u32 (std::bit_cast<uint32_t> (value)); }
        void tag (const char* fourBytes) { for (int i = 0; i < 4; ++i) u8 ((uint8_t) fourBytes[i]); }
        void append (const juce::MemoryBlock& block)
        {
            const auto* data = static_cast<const uint8_t*> (block.getData());
            bytes.insert (bytes.end(), data, data + block.getSize());
        }

        // Overwrites four bytes already written and never grows the buffer, so offset + 4 must not
        // exceed size().
        void patchU32 (size_t offset, uint32_t value)
        {
            for (int i = 0; i < 4; ++i)
                bytes[offset + (size_t) i] = (uint8_t) (value >> (8 * i));
        }

        size_t size() const { return bytes.size(); }
        juce::MemoryBlock block() const { return { bytes.data(), bytes.size() }; }

    private:
        std::vector<uint8_t> bytes;
    };

    // The entry limit follows from the width of the count: six bits above bit 26 hold up to 63,
    // and the single byte of the legacy layout holds up to 255.
    struct Format
    {
        bool legacy = false;
        size_t maxEntries = 63;
    };

    using Offsets = std::map<const Node*, size_t>;

    void writeNode (ByteWriter& out, const Node& node, const Format& format, Offsets* offsets = nullptr)
    {
        // The key is the node's address, so the map is valid only while the tree stays unchanged
        // and in place.
        if (offsets != nullptr)
            (*offsets)[&node] = out.size();

        if (node.entries.size() > format.maxEntries)
            throw std::invalid_argument ("too many outcomes in one node");

        out.u32 (0);   // the sibling link, patched by the parent once the subtree is written

        if (format.legacy)
        {
            if (node.symbol > 0xFF)
                throw std::invalid_argument ("legacy symbols have 8 bits");

            out.u8 ((uint8_t) node.symbol);
            out.u8 (node.children.empty() ? 0 : 1);
            out.u8 ((uint8_t) node.entries.size());
            out.u8 (0);
        }
        else
        {
            if (node.symbol > TrieNode::symbolMask)
                throw std::invalid_argument ("symbols have 25 bits");

            out.u32 (node.symbol | (node.children.empty() ? 0u : TrieNode::hasChildrenBit)
                     | ((uint32_t) node.entries.size() << 26));
        }

        for (const auto& entry : node.entries)
        {
            out.f32 (entry.weight);

            if (format.legacy)
            {
                if (entry.value > 0xFFFF)
                    throw std::invalid_argument ("legacy values have 16 bits");

                out.u16 ((uint16_t) entry.value);
                out.u16 (0);
            }
            else
            {
                out.u32 (entry.value);
            }
        }

        std::vector<size_t> childStarts;
        for (const auto& child : node.children)
        {
            childStarts.push_back (out.size());
            writeNode (out, child, format, offsets);
        }

        // A link is the distance from a child to its next sibling. If the first child starts at 16
        // and the second at 40, the first gets 24. The last child keeps 0, which marks the end of
        // the list, and so does the root. Writing the condition as i + 1 avoids an unsigned
        // underflow when there are no children.
        for (size_t i = 0; i + 1 < childStarts.size(); ++i)
            out.patchU32 (childStarts[i], (uint32_t) (childStarts[i + 1] - childStarts[i]));
    }

    // Must agree with writeNode: 8 bytes of link and header, then 8 for each entry, in both
    // layouts. If the node format changes, nodeOffset goes wrong unless this changes with it.
    size_t subtreeSize (const Node& node)
    {
        size_t size = 8 + 8 * node.entries.size();
        for (const auto& child : node.children)
            size += subtreeSize (child);
        return size;
    }

    juce::MemoryBlock writeFormat (const Node& root, const Format& format)
    {
        ByteWriter out;
        writeNode (out, root, format);
        return out.block();
    }
}

//==============================================================================
Node& Node::child (uint32_t childSymbol)
{
    // Reusing the node that has this symbol keeps symbols unique among siblings, which the lookups
    // by path rely on because they stop at the first match.
    for (auto& existing : children)
        if (existing.symbol == childSymbol)
            return existing;

    children.push_back ({ childSymbol, {}, {} });
    return children.back();
}

// Creates whatever is absent along the path, unlike nodeOffset, which throws. An empty path gives
// the node itself.
Node& Node::at (const std::vector<uint32_t>& path)
{
    Node* node = this;
    for (auto step : path)
        node = &node->child (step);
    return *node;
}

juce::MemoryBlock writeTrie (const Node& root)
{
    return writeFormat (root, {});
}

uint32_t nodeOffset (const Node& root, const std::vector<uint32_t>& path)
{
    const Node* node = &root;
    size_t offset = 0;

    for (auto symbol : path)
    {
        // Follows the order of writing: past the node's own header and entries, then past the
        // whole subtree of each sibling ahead of the wanted one. With one entry in the root, its
        // first child lies at 16. An empty path gives 0, the root.
        offset += 8 + 8 * node->entries.size();
        const Node* found = nullptr;

        for (const auto& child : node->children)
        {
            if (child.symbol == symbol)
            {
                found = &child;
                break;
            }

            offset += subtreeSize (child);
        }

        if (found == nullptr)
            throw std::invalid_argument ("no node at this path");

        node = found;
    }

    return (uint32_t) offset;
}

juce::MemoryBlock writeVersion1 (const Node& root)
{
    ByteWriter out;
    out.tag ("PKHL");
    out.u32 (1);
    out.u32 (0);
    out.append (writeTrie (root));
    return out.block();
}

juce::MemoryBlock writeVersion2 (const Node& root, const std::vector<Style>& styles)
{
    // The trie goes into a buffer of its own, because its size precedes it in the file and the
    // style keys need the offsets recorded while it is written.
    ByteWriter trieOut;
    Offsets offsets;
    writeNode (trieOut, root, {}, &offsets);
    const auto trie = trieOut.block();

    const auto offsetOf = [&root, &offsets] (const std::vector<uint32_t>& path)
    {
        const Node* node = &root;
        for (auto step : path)
        {
            const auto found = std::find_if (node->children.begin(), node->children.end(),
                                             [step] (const Node& child) { return child.symbol == step; });
            if (found == node->children.end())
                throw std::invalid_argument ("no node at this path");

            node = &*found;
        }

        return (uint32_t) offsets.at (node);
    };

    ByteWriter out;
    out.tag ("PKHL");
    out.u32 (2);
    out.u32 (0);
    out.u32 ((uint32_t) trie.getSize());
    out.append (trie);
    out.u32 ((uint32_t) styles.size());

    for (const auto& style : styles)
    {
        if (style.name.size() > 16)
            throw std::invalid_argument ("style names have at most 16 bytes");

        // Shorter names are filled up with zero bytes; a name of exactly 16 bytes has no
        // terminator.
        for (size_t i = 0; i < 16; ++i)
            out.u8 (i < style.name.size() ? (uint8_t) style.name[i] : 0);

        struct Key
        {
            uint32_t offset;
            const StyleOverride* source;
        };

        std::vector<Key> keys;
        for (const auto& o : style.overrides)
            keys.push_back ({ offsetOf (o.path), &o });

        // Keys are stored in ascending offset order, whatever the order of the overrides. The
        // entries are written later from this same sorted list, which is what keeps the indices in
        // first correct.
        std::sort (keys.begin(), keys.end(), [] (const Key& a, const Key& b) { return a.offset < b.offset; });

        size_t entryCount = 0;
        for (const auto& key : keys)
            entryCount += key.source->entries.size();

        out.u32 ((uint32_t) keys.size());
        out.u32 ((uint32_t) entryCount);

        uint32_t first = 0;
        for (const auto& key : keys)
        {
            if (key.source->entries.size() > 63)
                throw std::invalid_argument ("too many outcomes in one style key");

            out.u32 (key.offset);
            // The low 26 bits hold the index of the key's first entry within this style, the upper
            // six the number of entries. Two keys with 3 and 2 entries get the indices 0 and 3.
            out.u32 (first | ((uint32_t) key.source->entries.size() << 26));
            first += (uint32_t) key.source->entries.size();
        }

        for (const auto& key : keys)
        {
            for (const auto& entry : key.source->entries)
            {
                out.f32 (entry.weight);
                out.u32 (entry.value);
            }
        }
    }

    return out.block();
}

juce::MemoryBlock writeLegacy (const Node& root)
{
    // The result is the bare trie, without a tag or version in front.
    return writeFormat (root, { true, 255 });
}

juce::MemoryBlock writeDrumKit (const Node& root, bool foldLevels)
{
    ByteWriter out;
    out.tag ("DGT2");
    out.u32 (4);
    // The flag and three zero bytes fill one 32-bit word, so the trie starts at byte 12.
    out.u8 (foldLevels ? 1 : 0);
    out.u8 (0);
    out.u8 (0);
    out.u8 (0);
    out.append (writeTrie (root));
    return out.block();
}

} // namespace pelk::modelfile
