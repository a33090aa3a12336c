/*
 * Builds a drum kit from a binary image, checking the bytes before keeping them whole and reading
 * the trie in place behind a 12-byte header; loadFirst returns the first file that passes.
 */
#include "DrumKit.h"

#include <cstring>
#include <limits>

namespace pelk
{

std::optional<DrumKit> DrumKit::fromData (juce::MemoryBlock bytes)
{
    constexpr uint64_t headerSize = 12;
    const uint64_t fileSize = bytes.getSize();

    // Checked first, so that the header reads below stay inside the block.
    if (fileSize < 20 || fileSize > std::numeric_limits<uint32_t>::max())
        return std::nullopt;

    const auto* raw = static_cast<const unsigned char*> (bytes.getData());
    uint32_t version;
    std::memcpy (&version, raw + 4, sizeof (version));

    if (std::memcmp (raw, "DGT2", 4) != 0 || version != 4 || ! isValidTrie (raw + headerSize, fileSize - headerSize))
        return std::nullopt;

    DrumKit kit;
    kit.foldLevels = (raw[8] & 1) != 0;
    kit.size = fileSize;
    kit.data = std::move (bytes);
    // Taken from kit.data after the move, since the nodes must lie in the block the kit owns.
    kit.trieRoot = reinterpret_cast<const TrieNode*> (static_cast<const unsigned char*> (kit.data.getData()) + headerSize);
    kit.rootChildren = RootChildren (kit.trieRoot);
    return kit;
}

DrumKit DrumKit::loadFirst (const juce::Array<juce::File>& files)
{
    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            continue;

        if (auto kit = fromData (std::move (bytes)))
            return std::move (*kit);
    }

    return {};
}

} // namespace pelk
