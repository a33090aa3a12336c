#pragma once

#include "ModelWriter.h"
#include "Trie.h"

#include <vector>

namespace pelk::test
{

/** A trie for a drum input in which every context of one or two input keys (no hit or a
    bass drum, any position class, or a start) has entriesPerNode outcomes, and every step
    of the bar has a position node. The values are pitched tokens of length 1 to 4 (which
    also read as model drum hits) with unequal weights. Allocates; for tests only. */
inline modelfile::Node drumInputTrie (int entriesPerNode)
{
    std::vector<uint32_t> symbols { startSymbol };
    for (uint32_t positionClass = 0; positionClass < 4; ++positionClass)
        for (uint32_t value : { 0u, 1u })
            symbols.push_back (value | (positionClass << 6));

    auto entries = [entriesPerNode] (uint32_t salt)
    {
        std::vector<modelfile::Entry> list;
        for (int i = 0; i < entriesPerNode; ++i)
            list.push_back ({ 1.0f + (float) ((i * 7 + (int) salt) % entriesPerNode),
                              0x100u * (1 + (uint32_t) i % 4) + (uint32_t) i });
        return list;
    };

    modelfile::Node root;

    for (uint32_t newest : symbols)
    {
        auto& node = root.child (newest);
        node.entries = entries (newest);

        for (uint32_t older : symbols)
            node.child (older).entries = entries (newest ^ older);
    }

    for (int step = 0; step < 16; ++step)
        root.child (positionSymbol (step)).entries = entries (100 + (uint32_t) step);

    return root;
}

/** A drum kit whose every own-voice key (bass drum or nothing, any position class, or a
    start) leads to the given kit values; by default hits on the bass drum, snare and hats,
    or none. */
inline modelfile::Node drumKitTrie (const std::vector<modelfile::Entry>& hits = { { 0.4f, 0x3 }, { 0.3f, 0xC }, { 0.2f, 0x30 }, { 0.1f, 0 } })
{
    std::vector<uint32_t> symbols { startSymbol };
    for (uint32_t positionClass = 0; positionClass < 4; ++positionClass)
        for (uint32_t value : { 0u, 0x2u, 0x3u })
            symbols.push_back (value | (positionClass << 22));

    modelfile::Node root;
    for (uint32_t newest : symbols)
        root.child (newest).entries = hits;

    for (int step = 0; step < 16; ++step)
        root.child (positionSymbol (step)).entries = hits;

    return root;
}

} // namespace pelk::test
