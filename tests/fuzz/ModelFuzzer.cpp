// Feeds arbitrary bytes to the model and drum-kit loaders and walks whatever they accept,
// so that AddressSanitizer sees any read outside the loaded bytes.

#include "DrumKit.h"
#include "HalcyraModel.h"

#include <unordered_set>

namespace
{
    volatile float sink = 0.0f;

    void touch (pelk::TrieDistribution distribution)
    {
        for (int i = 0; i < distribution.count; ++i)
            sink = sink + distribution.entries[i].weight + (float) distribution.entries[i].value;
    }

    // Visits every reachable node once (links may share nodes), reading its entries, and
    // calls lookup for each.
    template <typename Lookup>
    void walk (const pelk::TrieNode* root, Lookup&& lookup)
    {
        std::vector<const pelk::TrieNode*> pending { root };
        std::unordered_set<const pelk::TrieNode*> seen { root };
        std::vector<uint32_t> history;

        while (! pending.empty())
        {
            const auto* node = pending.back();
            pending.pop_back();

            touch ({ node->entries(), node->entryCount() });
            lookup (node);

            if (history.size() < 64)
                history.push_back (node->symbol());

            const pelk::TrieNode* links[] = { node->firstChild(), node != root ? node->nextSibling() : nullptr };
            for (const auto* link : links)
                if (link != nullptr && seen.insert (link).second)
                    pending.push_back (link);
        }

        std::vector<pelk::TrieContext> contexts;
        for (size_t length = 0; length <= history.size(); ++length)
        {
            pelk::contextPath (root, history, (int) length, 16, contexts);
            for (const auto& context : contexts)
                touch ({ context.node->entries(), context.node->entryCount() });
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // An exactly sized copy, so that a read past the end is caught.
    const juce::MemoryBlock bytes (data, size);

    if (const auto model = HalcyraModel::fromData ({}, bytes))
    {
        const int styles = (int) model->styles.size();

        walk (model->trieRoot, [&] (const pelk::TrieNode* node)
        {
            for (int a = -1; a <= styles; ++a)
                touch (model->distribution (node, a, styles - 1 - a));
        });

        for (const auto& style : model->styles)
            for (uint32_t k = 0; k < style.keyCount; ++k)
                touch ({ style.entries + style.keys[k].firstEntry(), style.keys[k].entryCount() });
    }

    if (const auto kit = pelk::DrumKit::fromData (bytes))
        walk (kit->trieRoot, [] (const pelk::TrieNode*) {});

    juce::MemoryInputStream stream (bytes, false);
    ModelInfo::peekStyleNames (stream);
    return 0;
}
