/*
 * Checks how distributions from several trie contexts are weighed into one candidate list, and how
 * those contexts are chosen. The blending cases go through Blender, which hands lists to
 * blendContexts and copies the result out for comparison with weights worked out by hand. The
 * other cases write a small trie to memory and search it, so the block of bytes must outlive the
 * node pointers.
 */
#include "Blending.h"
#include "ModelWriter.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace pelk;

namespace
{
    struct Blender
    {
        Blender() { buffer.reserve (maxBlendEntries); }

        // Lists go in deepest first, since the index decides how far a list is decayed. Nothing
        // checks the bounds: there must be no more lists than StepDistributions has slots.
        std::vector<TrieEntry> blend (const std::vector<std::vector<TrieEntry>>& lists, float continuity)
        {
            StepDistributions distributions {};
            for (size_t i = 0; i < lists.size(); ++i)
                distributions[i] = { lists[i].data(), (int) lists[i].size() };

            const auto result = blendContexts (distributions.data(), (int) lists.size(), continuity, buffer, candidates);
            return { result.entries, result.entries + result.count };
        }

        std::vector<TrieEntry> buffer;
        CandidateList candidates {};
    };

    void expectEntries (const std::vector<TrieEntry>& actual, const std::vector<TrieEntry>& expected)
    {
        // A size mismatch returns before the loop can index past the end of actual. It leaves only
        // this helper, so the calling test carries on.
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (actual[i].value, expected[i].value);
            EXPECT_NEAR (actual[i].weight, expected[i].weight, 1e-4f);
        }
    }

    constexpr uint32_t X = 0x101, Y = 0x102, Z = 0x103;
}

TEST (Blending, ContinuityWeighsDeeperContexts)
{
    const std::vector<std::vector<TrieEntry>> deepThenShallow { { { 0.6f, X }, { 0.4f, Y } }, { { 0.5f, X }, { 0.5f, Z } } };

    // Each list is scaled by (1 - continuity) to the power of its index, equal values are added
    // and the sum is normalised. At 0.5, X gets 0.6 + 0.25 = 0.85 out of a total of 1.5. At 0, Z
    // overtakes Y, so the expected order changes as well. At 1 the shallower list counts for
    // nothing, yet Z stays in the result with weight 0.
    const struct { const char* name; float continuity; std::vector<TrieEntry> expected; } cases[] = {
        { "0.5 halves the shallower context", 0.5f, { { 0.85f / 1.5f, X }, { 0.4f / 1.5f, Y }, { 0.25f / 1.5f, Z } } },
        { "0 weighs both the same", 0.0f, { { 0.55f, X }, { 0.25f, Z }, { 0.2f, Y } } },
        { "below 0 acts as 0", -3.0f, { { 0.55f, X }, { 0.25f, Z }, { 0.2f, Y } } },
        { "0.9 leaves the shallower a tenth", 0.9f, { { 0.65f / 1.1f, X }, { 0.4f / 1.1f, Y }, { 0.05f / 1.1f, Z } } },
        { "1 leaves only the deepest", 1.0f, { { 0.6f, X }, { 0.4f, Y }, { 0.0f, Z } } },
    };

    Blender blender;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectEntries (blender.blend (deepThenShallow, c.continuity), c.expected);
    }
}

TEST (Blending, WeightsFallByPowersOfTheDecay)
{
    // Three contexts and a position node, each a single distinct value of weight 1.
    const std::vector<std::vector<TrieEntry>> lists { { { 1.0f, 4 } }, { { 1.0f, 3 } }, { { 1.0f, 2 } }, { { 1.0f, 1 } } };
    // Continuity 0.9 leaves a decay of 0.1 per list, and the position node takes the next power
    // like one more context.
    const float total = 1.0f + 0.1f + 0.01f + 0.001f;

    Blender blender;
    expectEntries (blender.blend (lists, 0.9f), { { 1.0f / total, 4 }, { 0.1f / total, 3 }, { 0.01f / total, 2 }, { 0.001f / total, 1 } });
}

TEST (Blending, KeepsTheSixtyThreeHeaviestOfMore)
{
    std::vector<std::vector<TrieEntry>> lists (2);
    for (uint32_t v = 0; v < 63; ++v)
    {
        lists[0].push_back ({ 1.0f + (float) v, v });
        lists[1].push_back ({ 1.0f + (float) v, 1000 + v });   // 126 distinct values in all
    }

    Blender blender;
    const auto result = blender.blend (lists, 0.0f);

    ASSERT_EQ (result.size(), 63u);
    // The sum is 1 over the kept entries alone. Their raw weights add up to 3008 of 4032, so
    // normalising before the cut would give about 0.75.
    const float sum = std::accumulate (result.begin(), result.end(), 0.0f, [] (float s, const TrieEntry& e) { return s + e.weight; });
    EXPECT_NEAR (sum, 1.0f, 1e-5f);

    // Weights 63 down to 32 from both lists, the lower value first on equal weights.
    EXPECT_EQ (result[0].value, 62u);
    EXPECT_EQ (result[1].value, 1062u);
    // Each weight fills two places, so index 62 is the first of the pair at weight 32; its twin,
    // 1031, is the one cut.
    EXPECT_EQ (result[62].value, 31u);
    for (size_t i = 1; i < result.size(); ++i)
        EXPECT_TRUE (! heavierFirst (result[i], result[i - 1]));
}

TEST (Blending, WeightsThatSumToNothingStayZero)
{
    Blender blender;
    // Dividing by the total of 0 would turn both weights into NaN.
    const auto result = blender.blend ({ { { 0.0f, X } }, { { 0.0f, Y } } }, 0.0f);
    ASSERT_EQ (result.size(), 2u);
    EXPECT_EQ (result[0].weight, 0.0f);
    EXPECT_EQ (result[1].weight, 0.0f);
}

TEST (Blending, NanWeightsNeitherCrashNorLeadTheList)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<TrieEntry> list;
    for (uint32_t v = 0; v < 40; ++v)
        list.push_back ({ v % 3 == 0 ? nan : 1.0f, v });

    // NaN ranks below even a zero weight. A plain comparison with NaN is false both ways, which
    // breaks the strict weak ordering that standard sorting relies on and makes the sort
    // undefined.
    EXPECT_TRUE (heavierFirst ({ 0.0f, 9 }, { nan, 1 }));
    EXPECT_FALSE (heavierFirst ({ nan, 1 }, { 0.0f, 9 }));

    Blender blender;
    const auto result = blender.blend ({ list, list }, 0.0f);
    EXPECT_EQ (result.size(), 40u);
}

TEST (Blending, RestsDependOnThePath)
{
    // The same bits mean different things per path. modelDrums needs a lane in the low six bits
    // and a length above the low byte, as in 0x0120. For modelPitched the part above the low byte
    // decides, so 0x00C rests and 0x10C sounds.
    const struct { uint32_t value; TokenPath path; bool rest; } cases[] = {
        { 0, TokenPath::drumKit, true },
        { 0x1, TokenPath::drumKit, false },
        { 0x0100, TokenPath::modelDrums, true },     // a length but no lane
        { 0x0001, TokenPath::modelDrums, true },     // a lane but no length
        { 0x0140, TokenPath::modelDrums, true },     // bit 6 is no lane
        { 0x0120, TokenPath::modelDrums, false },
        { 0x000C, TokenPath::modelPitched, true },
        { 0x010C, TokenPath::modelPitched, false },
        { 0xF00, TokenPath::modelPitched, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << std::hex << c.value << " path " << (int) c.path);
        EXPECT_EQ (isRest (c.value, c.path), c.rest);
    }
}

TEST (Blending, GatheringTakesUsableContextsDeepestFirst)
{
    modelfile::Node root;
    root.at ({ 1 }).entries = { { 1.0f, 0x10C } };             // shallow: a note
    root.at ({ 1, 2 }).entries = { { 1.0f, 0x00C } };          // only a rest
    root.at ({ 1, 2, 3 }).entries = { { 1.0f, 0x20C } };       // deepest: a note
    const auto bytes = modelfile::writeTrie (root);
    const auto* trie = static_cast<const TrieNode*> (bytes.getData());

    std::vector<TrieContext> contexts;
    contexts.reserve (16);
    // Trie paths start from the newest token while the history ends with it, so the walk begins at
    // the last key, 1, and goes down through 2 to 3.
    contextPath (trie, { 3, 2, 1 }, 3, 3, contexts);
    ASSERT_EQ (contexts.size(), 3u);

    const std::vector<TrieEntry> positionEntries { { 1.0f, 0x30C } };
    const TrieDistribution position { positionEntries.data(), 1 };
    const auto entriesOf = [] (const TrieNode* node) -> TrieDistribution { return { node->entries(), node->entryCount() }; };

    // Each node holds one value, so the first value tells which context a distribution came from.
    // Refusing rests drops node 1.2 whole, as a rest is all it offers. Deepest only leaves out the
    // position node too.
    const struct { const char* name; bool noRest, deepestOnly; TrieDistribution position; std::vector<uint32_t> firstValues; } cases[] = {
        { "all, position last", false, false, position, { 0x20C, 0x00C, 0x10C, 0x30C } },
        { "rests refused", true, false, position, { 0x20C, 0x10C, 0x30C } },
        { "no position", false, false, {}, { 0x20C, 0x00C, 0x10C } },
        { "deepest only", false, true, position, { 0x20C } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StepDistributions out {};
        const int count = gatherDistributions (contexts, entriesOf, c.noRest, TokenPath::modelPitched, c.position, c.deepestOnly, out);

        std::vector<uint32_t> firstValues;
        for (int i = 0; i < count; ++i)
            firstValues.push_back (out[(size_t) i].entries[0].value);

        EXPECT_EQ (firstValues, c.firstValues);
    }

    // Deepest only with no usable context: the position node alone, or nothing.
    StepDistributions out {};
    const std::vector<TrieContext> none;
    EXPECT_EQ (gatherDistributions (none, entriesOf, false, TokenPath::modelPitched, position, true, out), 1);
    EXPECT_EQ (out[0].entries, position.entries);
    EXPECT_EQ (gatherDistributions (none, entriesOf, false, TokenPath::modelPitched, {}, true, out), 0);
}

TEST (Blending, PositionNodesAreRootChildren)
{
    // Step 3 has a position node only below node 7, so a search that went deeper than the root's
    // children would be caught.
    modelfile::Node root;
    root.at ({ 7 }).entries = { { 1.0f, 1 } };
    root.at ({ positionSymbol (0) }).entries = { { 1.0f, 2 } };
    root.at ({ positionSymbol (15) }).entries = { { 1.0f, 3 } };
    root.at ({ 7, positionSymbol (3) }).entries = { { 1.0f, 4 } };   // not a root child
    const auto bytes = modelfile::writeTrie (root);
    const auto* trie = static_cast<const TrieNode*> (bytes.getData());
    const RootChildren children (trie);

    ASSERT_NE (findPositionNode (trie, 0), nullptr);
    EXPECT_EQ (findPositionNode (trie, 0)->entries()[0].value, 2u);
    EXPECT_EQ (findPositionNode (trie, 15)->entries()[0].value, 3u);
    EXPECT_EQ (findPositionNode (trie, 3), nullptr);
    EXPECT_EQ (findPositionNode (nullptr, 0), nullptr);

    // Both lookups must agree for the two steps that have a node and for the fourteen that give
    // null.
    for (int step = 0; step < 16; ++step)
        EXPECT_EQ (findPositionNode (children, step), findPositionNode (trie, step)) << step;

    modelfile::Node bare;
    const auto bareBytes = modelfile::writeTrie (bare);
    EXPECT_EQ (findPositionNode (static_cast<const TrieNode*> (bareBytes.getData()), 0), nullptr);
    EXPECT_EQ (findPositionNode (RootChildren (static_cast<const TrieNode*> (bareBytes.getData())), 0), nullptr);
}
