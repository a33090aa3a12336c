#include "ContextCounts.h"
#include "DrumKit.h"
#include "HalcyraModel.h"
#include "InputAnalysis.h"
#include "PhraseDecoding.h"
#include "ShippedList.h"
#include "Training.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace pelk;
using namespace pelk::modelbuilder;
using pelk::songs::SongNote;

namespace
{
    std::vector<std::pair<uint32_t, float>> entriesOf (const modelfile::Node& node)
    {
        std::vector<std::pair<uint32_t, float>> entries;
        for (const auto& entry : node.entries)
            entries.emplace_back (entry.value, entry.weight);
        return entries;
    }

    const modelfile::Node* childAt (const modelfile::Node& root, const std::vector<uint32_t>& path)
    {
        const auto* node = &root;
        for (const auto symbol : path)
        {
            const auto found = std::find_if (node->children.begin(), node->children.end(),
                                             [symbol] (const auto& child) { return child.symbol == symbol; });
            if (found == node->children.end())
                return nullptr;
            node = &*found;
        }
        return node;
    }

    std::vector<std::vector<InputNote>> eventsOf (const std::vector<InputNoteList>& lists)
    {
        std::vector<std::vector<InputNote>> events;
        for (const auto& list : lists)
            events.emplace_back (list.begin(), list.end());
        return events;
    }
}

//==============================================================================
TEST (ContextCounts, CountsEveryDepthOfTheNewestSymbolsAndPrunesRareContexts)
{
    ContextCounts counts;
    counts.count ({ 7, 1, 2 }, 3, 100, 16);   // contexts 2, 2-1, 2-1-7
    counts.count ({ 1, 2 }, 2, 100, 16);
    counts.count ({ 3, 2 }, 2, 200, 16);
    counts.count ({ 3, 2, 9 }, 2, 200, 16);   // only the first two symbols are history
    counts.count ({ 5, 6, 4 }, 3, 300, 1);    // depth 1 only

    const struct { uint32_t minCount; std::vector<uint32_t> path; bool kept; std::vector<std::pair<uint32_t, float>> entries; } cases[] = {
        { 1, { 2 }, true, { { 100, 0.5f }, { 200, 0.5f } } },
        { 1, { 2, 1 }, true, { { 100, 1.0f } } },
        { 1, { 2, 1, 7 }, true, { { 100, 1.0f } } },
        { 1, { 2, 3 }, true, { { 200, 1.0f } } },
        { 1, { 4 }, true, { { 300, 1.0f } } },
        { 1, { 4, 6 }, false, {} },
        { 1, { 9 }, false, {} },
        { 2, { 2, 1 }, true, { { 100, 1.0f } } },
        { 2, { 2, 1, 7 }, false, {} },            // seen once: dropped
        { 2, { 4 }, false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "min count " << c.minCount << ", path of " << c.path.size());
        const auto trie = counts.toTrie ({ c.minCount, 63 });
        const auto* node = childAt (trie, c.path);
        ASSERT_EQ (node != nullptr, c.kept);
        if (node != nullptr)
        {
            EXPECT_EQ (entriesOf (*node), c.entries);
        }
        EXPECT_TRUE (trie.entries.empty());
    }

    const auto trie = counts.toTrie ({ 1, 63 });
    std::vector<uint32_t> symbols;
    for (const auto& child : trie.children)
        symbols.push_back (child.symbol);
    EXPECT_EQ (symbols, (std::vector<uint32_t> { 2, 4 }));
}

TEST (ContextCounts, KeepsTheHeaviestOutcomesFirstWithTiesToTheLowerToken)
{
    // 70 tokens: token t seen (t % 5) + 1 times, so many ties at each count.
    ContextCounts counts;
    for (uint32_t token = 0; token < 70; ++token)
        for (uint32_t time = 0; time <= token % 5; ++time)
            counts.count ({ 1 }, 1, 1000 - token, 1);

    const auto trie = counts.toTrie ({ 1, 63 });
    const auto& entries = trie.children.at (0).entries;
    ASSERT_EQ (entries.size(), 63u);

    // Every token seen 5, 4, 3 or 2 times (56) is kept; of the 14 seen once, the 7 lowest.
    std::vector<uint32_t> expected;
    for (int times = 5; times >= 1; --times)
    {
        std::vector<uint32_t> tied;
        for (uint32_t token = 0; token < 70; ++token)
            if ((int) (token % 5) + 1 == times)
                tied.push_back (1000 - token);
        std::sort (tied.begin(), tied.end());
        expected.insert (expected.end(), tied.begin(), tied.end());
    }
    expected.resize (63);

    std::vector<uint32_t> values;
    float sum = 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        values.push_back (entries[i].value);
        sum += entries[i].weight;
        if (i > 0)
        {
            EXPECT_LE (entries[i].weight, entries[i - 1].weight) << i;
        }
    }
    EXPECT_EQ (values, expected);
    EXPECT_NEAR (sum, 1.0f, 1e-5f);   // weighted by their share of what is kept
    EXPECT_FLOAT_EQ (entries[0].weight, 5.0f / (14 * (5 + 4 + 3 + 2) + 7));

    EXPECT_NO_THROW (modelfile::writeTrie (trie));
}

TEST (ContextCounts, CountsFromAGivenDepthAndOverridesOnlyWhatDiffers)
{
    ContextCounts counts;
    counts.count ({ 3, 2, 1 }, 3, 10, 16);
    counts.count ({ 4, 2, 1 }, 3, 20, 16, 3);   // the walk passes 1 and 1-2 without counting

    const auto trie = counts.toTrie ({ 1, 63 });
    EXPECT_EQ (entriesOf (*childAt (trie, { 1 })), (std::vector<std::pair<uint32_t, float>> { { 10, 1.0f } }));
    EXPECT_EQ (entriesOf (*childAt (trie, { 1, 2, 4 })), (std::vector<std::pair<uint32_t, float>> { { 20, 1.0f } }));

    ContextCounts style;
    style.count ({ 3, 2, 1 }, 3, 10, 16);       // 1-2-3 as in the trie: no override
    style.count ({ 5, 2, 1 }, 3, 30, 16);       // 1 and 1-2 differ now; 1-2-5 is not in the trie
    style.count ({ 9 }, 1, 30, 16);             // not in the trie

    const auto overrides = style.overridesOf (trie, { 1, 63 });
    std::vector<std::vector<uint32_t>> paths;
    for (const auto& entry : overrides)
        paths.push_back (entry.path);
    EXPECT_EQ (paths, (std::vector<std::vector<uint32_t>> { { 1 }, { 1, 2 } }));
    EXPECT_EQ (overrides[0].entries.size(), 2u);

    EXPECT_TRUE (style.overridesOf (trie, { 3, 63 }).empty());   // too little evidence
    EXPECT_NO_THROW (modelfile::writeVersion2 (trie, { { "4/4", overrides } }));
}

TEST (ContextCounts, AgainstThePositionAContextKeepsWhereOtherSourcesBearItOut)
{
    // The position nodes know the beat: a note (0x100) at step 0, a rest (0) at step 4.
    // Context 1 is met on both beats and pools them; context 2 foretells a rest at step 0 in
    // every source; context 3 does so in one source alone; context 4 pools the beats, but
    // beneath it 4-9 is met at step 4 alone; context 5 plays other notes than the position
    // node on its beat, and that does not count against it.
    ContextCounts counts;
    for (int source = 0; source < 3; ++source)
    {
        counts.startSource (source);
        for (int i = 0; i < 4; ++i)
        {
            counts.count ({ positionSymbol (0) }, 1, 0x100, 1, 1, 0);
            counts.count ({ positionSymbol (4) }, 1, 0, 1, 1, 4);
            counts.count ({ 1 }, 1, 0x100, 1, 1, 0);
            counts.count ({ 1 }, 1, 0, 1, 1, 4);
            counts.count ({ 2 }, 1, 0, 1, 1, 0);
            counts.count ({ 4 }, 1, 0x100, 1, 1, 0);
            counts.count ({ 4 }, 1, 0, 1, 1, 4);
            counts.count ({ 9, 4 }, 2, 0, 2, 2, 4);   // counted beneath 4 alone
            counts.count ({ 5 }, 1, 0x30C, 1, 1, 0);
            if (source == 0)
                counts.count ({ 3 }, 1, 0, 1, 1, 0);
        }
    }

    Pruning pruning { 1, 63 };
    pruning.againstPosition = true;
    const auto trie = counts.toTrie (pruning);

    const struct { std::vector<uint32_t> path; bool written; size_t entries; } cases[] = {
        { { 1 }, false, 0 },   // pooling the beats foretells less than each beat's own node
        { { 2 }, true, 1 },    // borne out by every other source
        { { 3 }, false, 0 },   // one source's habit
        { { 4 }, true, 0 },    // written on the way to a deeper context, without outcomes
        { { 4, 9 }, true, 1 },
        { { 5 }, true, 1 },    // as sure of a note as its beat's node, and never wrong
        { { positionSymbol (4) }, true, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "path of " << c.path.size() << " from " << c.path[0]);
        const auto* node = childAt (trie, c.path);
        ASSERT_EQ (node != nullptr, c.written);
        if (node != nullptr)
        {
            EXPECT_EQ (node->entries.size(), c.entries);
        }
    }

    // Without the test every context is written.
    EXPECT_NE (childAt (counts.toTrie ({ 1, 63 }), { 1 }), nullptr);
}

//==============================================================================
TEST (SongSteps, EventsGoToTheNearestStepWithOffsBeforeOns)
{
    const std::vector<SongNote> notes {
        { 0.4, 1.0, 60, 90 },    // on in step 0, off at 1.4: step 1
        { 1.5, 2.0, 62, 80 },    // on at a half step: step 2; off at 3.5: step 4
        { 3.5, 0.2, 64, 70 },    // too short to span a boundary: its off goes to the step after its on
        { 4.0, 1.0, 67, 60 },    // on in step 4 after the off of 62 at 3.5 and of 64 at 3.7
        { 5.6, 4.0, 69, 50 },    // off past the last step: left out
    };
    const auto events = eventsOf (stepEvents (notes, 7));

    const std::vector<std::vector<std::tuple<int, int>>> expected {   // (on, note) per step
        { { 1, 60 } },
        { { 0, 60 } },
        { { 1, 62 } },
        {},
        { { 0, 62 }, { 1, 64 }, { 1, 67 } },
        { { 0, 64 }, { 0, 67 } },
        { { 1, 69 } },
    };
    ASSERT_EQ (events.size(), expected.size());
    for (size_t step = 0; step < events.size(); ++step)
    {
        std::vector<std::tuple<int, int>> got;
        for (const auto& event : events[step])
            got.emplace_back (event.on, event.note);
        EXPECT_EQ (got, expected[step]) << "step " << step;
    }
    EXPECT_EQ (events[0][0].velocity, 90);
}

TEST (SongSteps, PitchedTokensReplayTheNotesFromTheirAnchors)
{
    struct Case
    {
        const char* name;
        std::vector<SongNote> notes;
        int steps;
        int tonic;
        bool lowest;
        std::vector<std::tuple<int, int, int>> drawn;   // step, interval (or rest: 0, 0), length
    };
    const Case cases[] = {
        { "first note from the tonic below it; rests between notes",
          { { 0, 2, 64, 90 }, { 3, 1, 62, 90 } }, 5, 0, false,
          { { 0, 4, 2 }, { 2, 0, 0 }, { 3, -2, 1 }, { 4, 0, 0 } } },
        { "tonic above the note in its octave",
          { { 0, 1, 62, 90 } }, 1, 5, false, { { 0, 9, 1 } } },
        { "a long note is cut at the next start; held steps draw nothing",
          { { 0, 8, 48, 90 }, { 3, 20, 55, 90 } }, 20, 0, true,
          { { 0, 0, 3 }, { 3, 7, 15 }, { 18, 0, 0 }, { 19, 0, 0 } } },
        { "a leap past an octave folds into one",
          { { 0, 1, 48, 90 }, { 1, 1, 67, 90 }, { 2, 1, 40, 90 } }, 3, 0, false,
          { { 0, 0, 1 }, { 1, 7, 1 }, { 2, -3, 1 } } },
        { "a chord gives its highest note, or its lowest for a bass",
          { { 0, 1, 60, 90 }, { 0, 1, 64, 90 }, { 0, 1, 67, 90 } }, 1, 0, false, { { 0, 7, 1 } } },
        { "lowest",
          { { 0, 1, 60, 90 }, { 0, 1, 64, 90 }, { 0, 1, 67, 90 } }, 1, 0, true, { { 0, 0, 1 } } },
        { "starts a little early or late belong to the nearest step",
          { { 1.6, 1.9, 60, 90 } }, 4, 0, false, { { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 2 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::tuple<int, int, int>> got;
        for (const auto& step : pitchedTokens (c.notes, c.steps, c.tonic, c.lowest))
        {
            if (tokenLength (step.token) == 0)
            {
                EXPECT_EQ (step.token, 0u);
                got.emplace_back (step.step, 0, 0);
            }
            else
                got.emplace_back (step.step, intervalByte (step.token) - 12, tokenLength (step.token));
        }
        EXPECT_EQ (got, c.drawn);
    }
}

TEST (SongSteps, DrumHitsBecomeKitLevelsAndModelLanes)
{
    const std::vector<SongNote> notes {
        { 0, 0.5, 36, 127 }, { 0, 0.5, 38, 90 }, { 0.1, 0.5, 38, 40 },   // bd high, sd mid (the loudest)
        { 1, 0.5, 42, 64 }, { 1, 0.5, 39, 100 },                          // ch low, cp mid
        { 2, 0.5, 45, 100 }, { 2, 0.5, 56, 100 },                         // mt, cb
        { 3, 0.5, 34, 100 }, { 3, 0.5, 83, 100 },                         // no lane
        { 4, 0.5, 50, 100 }, { 4, 0.5, 49, 127 },                         // ht, cy
    };
    const auto values = kitValues (notes, 5);
    ASSERT_EQ (values.size(), 5u);

    const struct { std::vector<std::pair<int, int>> levels; int modelLanes; } expected[] = {
        { { { 0, 3 }, { 1, 2 } }, 0x3 },
        { { { 2, 1 }, { 8, 2 } }, 0x6 },       // the clap plays on sd in a model token
        { { { 5, 2 }, { 9, 2 } }, 0x20 },      // the cowbell has no model lane
        { {}, 0 },
        { { { 6, 2 }, { 10, 3 } }, 0x420 },    // the high tom plays on mt
    };
    for (size_t step = 0; step < values.size(); ++step)
    {
        SCOPED_TRACE (testing::Message() << "step " << step);
        std::array<int, 11> levels {};
        for (const auto& [lane, level] : expected[step].levels)
            levels[(size_t) lane] = level;
        for (int lane = 0; lane < 11; ++lane)
            EXPECT_EQ (kitLevel (values[step], lane), levels[(size_t) lane]) << "lane " << lane;
        EXPECT_EQ (modelDrumLanes (modelDrumTokenOf (values[step])), expected[step].modelLanes);
    }

    const struct { int note, lane; } lanes[] = { { 35, 0 }, { 36, 0 }, { 40, 1 }, { 37, 7 }, { 46, 3 }, { 43, 4 }, { 51, 10 }, { 58, -1 }, { 82, 2 } };
    for (const auto& c : lanes)
        EXPECT_EQ (drumOutputLane (c.note), c.lane) << "note " << c.note;
}

//==============================================================================
TEST (Training, InputKeysAreTheEnginesValuesAndPositionClasses)
{
    // A held note: its start gives 13 + interval and keeps it while it sounds, then 0.
    const std::vector<SongNote> pitched { { 1, 1, 48, 90 }, { 3, 3, 60, 90 }, { 7, 1, 47, 90 } };
    const auto pitchedKeys = inputKeys (stepEvents (pitched, 9), false);
    const std::vector<uint32_t> expectedPitched {
        0, 1u << 6 | 13, 2u << 6, 3u << 6 | 25, 0u << 6 | 25, 1u << 6 | 25, 2u << 6, 3u << 6 | 12, 0,
    };
    EXPECT_EQ (pitchedKeys, expectedPitched);

    const std::vector<SongNote> drums { { 0, 0.2, 36, 100 }, { 0, 0.2, 42, 100 }, { 1, 0.2, 34, 100 }, { 2, 0.2, 38, 1 } };
    EXPECT_EQ (inputKeys (stepEvents (drums, 3), true), (std::vector<uint32_t> { 0x5, 1u << 6, 2u << 6 | 0x2 }));
}

TEST (Training, AModelFromASongPlaysTheSongBackWhenTheEngineWalksIt)
{
    // A two-bar bass figure over a one-note-per-beat input, the same in both bars.
    std::vector<SongNote> input, output;
    for (int beat = 0; beat < 8; ++beat)
        input.push_back ({ beat * 4.0, 2.0, 60 + (beat % 4) * 2, 90 });
    for (int bar = 0; bar < 2; ++bar)
    {
        output.push_back ({ bar * 16.0, 3.0, 36, 90 });
        output.push_back ({ bar * 16.0 + 6, 2.0, 43, 90 });
        output.push_back ({ bar * 16.0 + 10, 4.0, 31, 90 });
    }
    const int steps = 32;

    const auto keys = inputKeys (stepEvents (input, steps), false);
    const auto drawn = outputTokens (output, Voice::Bass, steps, 0);
    ContextCounts counts;
    countModelSong (keys, drawn, 0, counts);

    auto bytes = modelfile::writeVersion2 (counts.toTrie ({ 1, 63 }), {});
    ModelInfo info;
    info.inputVoice = Voice::Melody;
    info.outputVoice = Voice::Bass;
    const auto model = HalcyraModel::fromData (info, std::move (bytes));
    ASSERT_NE (model, nullptr);

    // The engine's history at each step: a start symbol, then the key of every ended step.
    std::vector<uint32_t> history { startSymbol };
    std::vector<TrieContext> contexts;
    int anchor = 36;   // the tonic's note at or below the first note, as the first draw measured
    std::vector<int> played;
    for (int step = 0; step < steps;)
    {
        SCOPED_TRACE (testing::Message() << "step " << step);
        contextPath (model->trieRoot, history, (int) history.size(), 16, contexts);
        ASSERT_FALSE (contexts.empty());
        const auto list = model->distribution (contexts.back().node, -1, -1);
        ASSERT_GT (list.count, 0);
        const auto token = list.entries[0].value;
        EXPECT_FLOAT_EQ (list.entries[0].weight, 1.0f);   // the deepest context knows the song

        auto length = 1;
        if (tokenLength (token) > 0)
        {
            anchor = anchor + intervalByte (token) - 12;
            played.push_back (anchor);
            length = tokenLength (token);
        }
        for (int i = 0; i < length && step < steps; ++i, ++step)
            history.push_back (keys[(size_t) step]);
    }
    EXPECT_EQ (played, (std::vector<int> { 36, 43, 31, 36, 43, 31 }));

    // Position nodes hold what each step of the bar drew.
    const pelk::TrieNode* position = nullptr;
    for (auto* child = model->trieRoot->firstChild(); child != nullptr; child = child->nextSibling())
        if (child->symbol() == positionSymbol (6))
            position = child;
    ASSERT_NE (position, nullptr);
    ASSERT_EQ (position->entryCount(), 1);
    EXPECT_EQ (position->entries()[0].value, pitchedToken (7, 2));
}

TEST (Training, AKitFromASongKnowsTheBarFromItsStartAndAcrossTheBarLine)
{
    // Two bars: kick on the beats, a snare on step 12 in the first bar only.
    std::vector<SongNote> drums;
    for (int step = 0; step < 32; step += 4)
        drums.push_back ({ (double) step, 0.5, 36, 127 });
    drums.push_back ({ 12, 0.5, 38, 100 });
    const auto values = kitValues (drums, 32);

    ContextCounts counts;
    countKitSong (values, counts);
    auto bytes = modelfile::writeDrumKit (counts.toTrie ({ 1, 63 }), false);
    const auto kit = DrumKit::fromData (std::move (bytes));
    ASSERT_TRUE (kit.has_value());

    const auto key = [&values] (int step) { return ownVoiceKey (values[(size_t) step], step, false); };
    const auto deepest = [&kit] (const std::vector<uint32_t>& history)
    {
        std::vector<TrieContext> contexts;
        contextPath (kit->trieRoot, history, (int) history.size(), 16, contexts);
        return contexts;
    };

    // With the bar boundary on, each bar starts from the start symbol alone.
    std::vector<uint32_t> barHistory { startSymbol };
    for (int step = 16; step < 30; ++step)
        barHistory.push_back (key (step));
    auto contexts = deepest (barHistory);
    ASSERT_FALSE (contexts.empty());
    EXPECT_EQ (contexts.back().depth, 15);   // reaches the start symbol
    EXPECT_EQ (contexts.back().node->entryCount(), 1);
    EXPECT_EQ (contexts.back().node->entries()[0].value, values[30]);

    // With it off, the history runs on over the bar line: steps 2..17 lead to step 18.
    std::vector<uint32_t> longHistory { startSymbol };
    for (int step = 0; step < 18; ++step)
        longHistory.push_back (key (step));
    contexts = deepest (longHistory);
    ASSERT_FALSE (contexts.empty());
    EXPECT_EQ (contexts.back().depth, 16);
    EXPECT_EQ (contexts.back().node->entries()[0].value, values[18]);

    // Both bars begin alike, so step 12 of either bar has one context up to the start:
    // the snare of bar one and the kick alone of bar two, equally often.
    std::vector<uint32_t> beforeSnare { startSymbol };
    for (int step = 0; step < 12; ++step)
        beforeSnare.push_back (key (step));
    contexts = deepest (beforeSnare);
    ASSERT_FALSE (contexts.empty());
    EXPECT_EQ (contexts.back().depth, 13);
    ASSERT_EQ (contexts.back().node->entryCount(), 2);
    EXPECT_EQ (contexts.back().node->entries()[0].value, values[28]);
    EXPECT_EQ (contexts.back().node->entries()[1].value, values[12]);
}

TEST (Training, KickOnEveryBeatNeedsNineBarsInTen)
{
    const auto drumsWithGaps = [] (int bars, int gaps)
    {
        std::vector<SongNote> notes;
        for (int bar = 0; bar < bars; ++bar)
            for (int beat = 0; beat < 4; ++beat)
                if (bar >= gaps || beat != 2)
                    notes.push_back ({ bar * 16.0 + beat * 4 + 0.1, 0.5, beat % 2 == 0 ? 36 : 35, 100 });
        return notes;
    };
    const struct { int bars, gaps; bool steady; } cases[] = {
        { 10, 0, true }, { 10, 1, true }, { 10, 2, false }, { 20, 2, true }, { 0, 0, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kickOnEveryBeat (drumsWithGaps (c.bars, c.gaps), c.bars), c.steady) << c.bars << " bars, " << c.gaps << " gaps";

    EXPECT_FALSE (kickOnEveryBeat ({ { 0, 1, 38, 100 }, { 4, 1, 38, 100 }, { 8, 1, 38, 100 }, { 12, 1, 38, 100 } }, 1));
}

//==============================================================================
TEST (ShippedList, ReadsModelsAndKitsAndRefusesNamesOutsideTheFolder)
{
    const auto list = parseShippedList (R"({ "models": [ { "file": "bass_drums_4otf.bin", "input": ["bass"], "output": ["drums"],
                                                          "styles": ["four-on-the-floor"], "kickOnEveryBeat": true },
                                                        { "file": "melody_fx.bin", "input": ["riff", "arpeggio"], "output": ["pad"], "styles": null,
                                                          "leftOutGrooves": ["Techno", "Rave"] } ],
                                             "kits": [ { "file": "kit_general.bin", "styles": null, "widerGrooves": false } ] })");
    ASSERT_TRUE (list.has_value());
    ASSERT_EQ (list->models.size(), 2u);
    EXPECT_EQ (list->models[0].choice.styles, juce::StringArray ("four-on-the-floor"));
    EXPECT_TRUE (list->models[0].choice.kickOnEveryBeat);
    EXPECT_EQ (list->models[1].input, juce::StringArray ("riff", "arpeggio"));
    EXPECT_TRUE (list->models[1].choice.styles.isEmpty());
    EXPECT_FALSE (list->models[1].choice.kickOnEveryBeat);
    EXPECT_TRUE (list->models[1].choice.widerGrooves);   // unless told otherwise
    EXPECT_TRUE (list->models[0].choice.leftOut.isEmpty());
    EXPECT_EQ (list->models[1].choice.leftOut, juce::StringArray ("Techno", "Rave"));
    ASSERT_EQ (list->kits.size(), 1u);
    EXPECT_EQ (list->kits[0].file, "kit_general.bin");
    EXPECT_FALSE (list->kits[0].choice.widerGrooves);

    const char* refused[] = {
        R"({ "models": [ { "file": "../bass_drums.bin", "input": ["bass"], "output": ["drums"] } ], "kits": [] })",
        R"({ "models": [ { "file": "sub/bass_drums.bin", "input": ["bass"], "output": ["drums"] } ], "kits": [] })",
        R"({ "models": [ { "file": "bass_drums.txt", "input": ["bass"], "output": ["drums"] } ], "kits": [] })",
        R"({ "models": [ { "file": "bass_drums.bin", "input": [], "output": ["drums"] } ], "kits": [] })",
        R"({ "models": [ { "file": "bass_drums.bin", "input": "bass", "output": ["drums"] } ], "kits": [] })",
        R"({ "models": [ { "file": "bass_drums.bin", "input": ["bass"], "output": ["drums"], "leftOutGrooves": "Techno" } ], "kits": [] })",
        R"({ "models": [], "kits": [ { "file": "/tmp/kit.bin" } ] })",
        R"({ "models": [] })",
        "not json",
    };
    for (const auto* text : refused)
        EXPECT_FALSE (parseShippedList (text).has_value()) << text;
}
