/*
 * Runs one made-up step from end to end and adds what comes out to a shared counter. The model and
 * the kit overload each read through their trie's bytes first, then hand the root, its child index
 * and a way to read a node's distribution to one common template. There each stage works on the
 * list of the stage before: contexts are gathered, blended, reweighted twice and drawn from, and
 * the drawn value is decoded. Clock, random generator and buffers are locals, so apart from the
 * counter nothing outlives the call.
 */
#include "StepRehearsal.h"

#include "Blending.h"
#include "Harmony.h"
#include "PhraseDecoding.h"
#include "Reweighting.h"
#include "Sampling.h"
#include "Scales.h"
#include "StepClock.h"
#include "Velocity.h"

#include <atomic>
#include <vector>

namespace pelk
{
namespace
{
    // Where results go, so that no call is left out as unused.
    std::atomic<uint64_t> sink { 0 };

    // Atomic because rehearsals may run on several threads at once; relaxed is enough since no
    // other data is ordered by the counter.
    void keep (uint64_t value) noexcept { sink.fetch_add (value, std::memory_order_relaxed); }

    // Reads one byte per 4096: a size of 10000 reads offsets 0, 4096 and 8192. A size of 0 reads
    // nothing, so bytes may then be null.
    void touchPages (const void* bytes, size_t size)
    {
        constexpr size_t pageSize = 4096;
        // Volatile obliges the compiler to carry out the reads, whatever becomes of their sum.
        const auto* data = static_cast<const volatile unsigned char*> (bytes);
        uint64_t sum = 0;

        for (size_t offset = 0; offset < size; offset += pageSize)
            sum += data[offset];

        keep (sum);
    }

    void rehearseClock()
    {
        const auto grid = StepGrid::make (48000.0, 120.0);
        if (! grid.has_value())
            return;

        StepClock clock;
        // At 48000 Hz and 120 bpm a step is 6000 samples, so a block of 512 samples from time 5800
        // holds the boundary of step 1, at sample 200. The block must hold a step for timing (0)
        // to describe one. The first locate of a new clock takes the play start path.
        const auto steps = clock.locate (*grid, { int64_t { 5800 }, std::nullopt, std::nullopt, std::nullopt }, 512);
        keep ((uint64_t) steps.timing (0).sampleOffset + (uint64_t) steps.stepPositionOf (100, 0)
              + (uint64_t) roundHalfAwayLimited (grid->samplesPerStep * 0.5, 0, 511));
    }

    void rehearseDecoding (uint32_t value, const TrieDistribution& list)
    {
        const auto kit = decodeKitValue (value, { 40, 80, 120 });
        Phrase phrase = kit;
        // The added bit keeps the lane mask from being empty, whatever the value decodes to.
        setDrumHit (phrase, modelDrumLanes (value) | 1, 100);

        const int note = scale::fitToRange (60 + intervalByte (value) - 12, 36, 96);
        const int pitch = scale::toScale (note, 0xAB5, 36, 96);
        const int mask = harmony::chordScaleMask (0, 0xAB5);
        const int degree = harmony::heptatonicDegree (pitch, 0, mask);
        const auto shape = harmony::chordShape (4, 0);
        const int rotation = harmony::chooseRotation (shape, pitch, 0, 0, mask, 36, 96, nullptr, 0);

        // Each result enters the sum so that its call has a use. A negative degree is replaced by
        // 0 before it serves as an input to the root choice.
        keep ((uint64_t) phrase.count + (uint64_t) clampLength (tokenLength (value), 1, 16) + (uint64_t) degree
              + (uint64_t) harmony::chooseRoot (degree < 0 ? 0 : degree, 7, 0)
              + (uint64_t) harmony::chordTone (shape, 1, pitch, 0, rotation, mask)
              + (uint64_t) Velocity::pickLevel (0.5, 1, 0) + (uint64_t) densityThreshold (0.5f) + (uint64_t) list.count);
    }

    template <typename DistributionOf>
    void rehearseTrie (const TrieNode* root, const RootChildren& rootChildren, DistributionOf&& distributionOf, TokenPath path)
    {
        if (root == nullptr)
            return;

        // With the start symbol as the whole history, the walk goes at most one level down and
        // finds at most one context.
        const std::vector<uint32_t> history { startSymbol };
        std::vector<TrieContext> contexts;
        contexts.reserve ((size_t) maxContexts + 1);
        contextPath (root, history, (int) history.size(), (int) history.size(), contexts, &rootChildren);

        TrieDistribution position;
        if (const auto* node = findPositionNode (rootChildren, 0))
            position = distributionOf (node);

        StepDistributions distributions {};
        int count = gatherDistributions (contexts, distributionOf, false, path, position, false, distributions);

        // Blending wants two lists or more, whatever this trie holds.
        const TrieEntry fallback[] = { { 1.0f, 0x101 }, { 2.0f, 0x10C } };
        // A trie without a match gets the fallback twice, one with a single list gets it once.
        while (count < 2)
            distributions[(size_t) count++] = { fallback, 2 };

        std::vector<TrieEntry> buffer;
        buffer.reserve ((size_t) maxBlendEntries);
        // Each stage has storage of its own, because the list it reads may still lie in the
        // storage of the stage before.
        CandidateList blended {}, locked {}, repeated {};

        auto list = blendContexts (distributions.data(), count, 0.5f, buffer, blended);
        list = lockToInput (list, 0.5f, true, lockLaneMask (Voice::Drums), locked);
        list = repeatPhrase (list, repeatShare (Voice::Melody, Voice::Bass, 0.5f), list.entries[0].value, repeated);

        const DrawSettings settings { 0.9f, 0.9f, false, path };
        const DegreeKey key;
        juce::Random random (1);
        juce::uint64 stepSeed = 1;
        reseedStep (0.5f, random, stepSeed);

        // The draw without a key supplies the value to decode; the draws with a key and from the
        // generator run for their code alone. When nothing is drawn, 0x101 from the fallback list
        // stands in, so decoding runs in any case.
        const auto drawn = seededDraw (list, stepSeed, settings);
        keep (seededDraw (list, stepSeed, settings, &key).value_or (0) + freshDraw (list, settings, random).value_or (0));
        rehearseDecoding (drawn.value_or (0x101), list);
    }
}

void rehearseStep (const HalcyraModel& model)
{
    touchPages (model.data.getData(), model.data.getSize());
    rehearseClock();

    const int styleA = model.acidStyleIndex;
    const int styleB = model.fourFourStyleIndex;
    const auto path = model.info.outputVoice == Voice::Drums ? TokenPath::modelDrums : TokenPath::modelPitched;

    // The lambda holds references to locals, which is sound because it is called only before
    // rehearseTrie returns.
    rehearseTrie (model.trieRoot, model.rootChildren, [&] (const TrieNode* node) { return model.distribution (node, styleA, styleB); }, path);
}

void rehearseStep (const DrumKit& kit)
{
    touchPages (kit.data.getData(), kit.data.getSize());
    // A kit's lists are viewed straight from the node, without the style indices a model needs.
    // The clock is not run here.
    rehearseTrie (kit.trieRoot, kit.rootChildren, [] (const TrieNode* node) { return TrieDistribution { node->entries(), node->entryCount() }; },
                  TokenPath::drumKit);
}

} // namespace pelk
