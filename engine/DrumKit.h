#pragma once

#include "Trie.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace pelk
{

/** The three kits, in the order of the "drumkit" parameter's choices. */
inline constexpr std::array<const char*, 3> drumKitFiles { "kit_general.bin", "kit_house.bin", "kit_breaks.bin" };

/** One drum-kit trie, read in place from its "DGT2" file. Empty (null trieRoot) when the kit
    has no file. Movable, not copyable: trieRoot and rootChildren point into data. */
struct DrumKit
{
    juce::MemoryBlock data;
    uint64_t size = 0;
    const TrieNode* trieRoot = nullptr;
    RootChildren rootChildren;
    bool foldLevels = false;

    DrumKit() = default;
    DrumKit (DrumKit&&) noexcept = default;
    DrumKit& operator= (DrumKit&&) noexcept = default;
    DrumKit (const DrumKit&) = delete;
    DrumKit& operator= (const DrumKit&) = delete;

    /** The kit of a file's bytes: at least 20 bytes, "DGT2", version 4, and a trie whose
        every reachable node lies inside the file. Nothing for any other bytes.
        Message thread; allocates. */
    static std::optional<DrumKit> fromData (juce::MemoryBlock bytes);

    /** The first of files that reads as a kit; an empty kit when none does.
        Message thread; allocates, reads files. */
    static DrumKit loadFirst (const juce::Array<juce::File>& files);
};

} // namespace pelk
