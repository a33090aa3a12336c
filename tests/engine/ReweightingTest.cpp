/*
 * Checks the steps that reshape a weighted token list: pulling kit hits towards or away from the
 * input's onsets, mixing in a remembered token, finding that token in the history, and choosing a
 * first anchor pitch. The list functions take a view of the caller's entries plus a CandidateList
 * as working space. With nothing to change they hand back the caller's own array, which the tests
 * detect by comparing pointers. Changed lists are compared entry by entry, so order counts as well
 * as weight.
 */
#include "Reweighting.h"

#include <gtest/gtest.h>

using namespace pelk;

namespace
{
    // Copies the entries out, so later comparisons don't depend on the buffer behind the view.
    std::vector<TrieEntry> entriesOf (TrieDistribution d) { return { d.entries, d.entries + d.count }; }

    void expectEntries (const std::vector<TrieEntry>& actual, const std::vector<TrieEntry>& expected)
    {
        // A fatal assertion returns from this helper only, but that is enough to keep the loop
        // from reading past the end of a shorter list.
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (actual[i].value, expected[i].value);
            EXPECT_NEAR (actual[i].weight, expected[i].weight, 1e-5f);
        }
    }

    // The view holds a bare pointer, so the vector must outlive it and must not reallocate while
    // it is in use.
    TrieDistribution view (const std::vector<TrieEntry>& entries) { return { entries.data(), (int) entries.size() }; }
}

TEST (Reweighting, LockTiesKitHitsToTheInputsOnsets)
{
    // bd alone, sd alone, a closed hat: under a bass input bd follows, under a melody sd.
    const std::vector<TrieEntry> kit { { 0.5f, 0x10 }, { 0.3f, 0x1 }, { 0.2f, 0x4 } };

    // Lock 1 multiplies the matching lane by 32 and lock -1 divides it by 32, then the list is
    // normalised. For bd: 0.3 * 32 = 9.6, and 9.6 + 0.5 + 0.2 = 10.3 is the new total; at -1, 0.3
    // / 32 = 0.009375.
    const struct { const char* name; float lock; bool onset; Voice input; std::vector<TrieEntry> expected; } cases[] = {
        { "lock 1 on bd", 1.0f, true, Voice::Bass, { { 9.6f / 10.3f, 0x1 }, { 0.5f / 10.3f, 0x10 }, { 0.2f / 10.3f, 0x4 } } },
        { "lock 1 on sd under a melody", 1.0f, true, Voice::Melody, { { 0.3f / 7.2f, 0x1 }, { 6.4f / 7.2f, 0x4 }, { 0.5f / 7.2f, 0x10 } } },
        { "lock -1 on bd", -1.0f, true, Voice::Drums, { { 0.5f / 0.709375f, 0x10 }, { 0.2f / 0.709375f, 0x4 }, { 0.009375f / 0.709375f, 0x1 } } },
        { "beyond 1 acts as 1", 5.0f, true, Voice::Bass, { { 9.6f / 10.3f, 0x1 }, { 0.5f / 10.3f, 0x10 }, { 0.2f / 10.3f, 0x4 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CandidateList result {};
        auto actual = entriesOf (lockToInput (view (kit), c.lock, c.onset, lockLaneMask (c.input), result));

        // Sorted heaviest first.
        auto expected = c.expected;
        std::sort (expected.begin(), expected.end(), heavierFirst);
        expectEntries (actual, expected);
    }
}

TEST (Reweighting, LockLeavesTheListWithoutOnsetOrLock)
{
    const std::vector<TrieEntry> kit { { 0.2f, 0x1 }, { 0.5f, 0x10 } };

    for (const auto& [lock, onset] : { std::pair { 0.0f, true }, std::pair { 1.0f, false } })
    {
        SCOPED_TRACE (testing::Message() << "lock " << lock << " onset " << onset);
        CandidateList result {};
        // Equal pointers mean the list came back untouched: not copied, scaled or even sorted,
        // since the lighter entry still stands first.
        EXPECT_EQ (lockToInput (view (kit), lock, onset, 0x3, result).entries, kit.data());
    }
}

TEST (Reweighting, RepeatShareByVoicePair)
{
    // Repeat 0 gives the pair's base share. Negative values scale it down to 0 at -1, so 0.4
    // becomes 0.2 at -0.5; positive ones raise it towards 0.8, which also caps repeat 2.
    const struct { Voice output, input; float repeat, share; } cases[] = {
        { Voice::Melody, Voice::Bass, 0.0f, 0.4f },
        { Voice::Melody, Voice::Bass, -1.0f, 0.0f },
        { Voice::Melody, Voice::Bass, -0.5f, 0.2f },
        { Voice::Melody, Voice::FX, 0.0f, 0.25f },
        { Voice::Bass, Voice::Drums, 0.0f, 0.0f },
        { Voice::Bass, Voice::Drums, 0.5f, 0.4f },
        { Voice::Bass, Voice::Melody, 1.0f, 0.8f },
        { Voice::FX, Voice::Melody, 1.0f, 0.8f },
        { Voice::FX, Voice::Drums, 2.0f, 0.8f },
        { Voice::FX, Voice::Bass, 0.0f, 0.15f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (int) c.output << " over " << (int) c.input << " repeat " << c.repeat);
        EXPECT_NEAR (repeatShare (c.output, c.input, c.repeat), c.share, 1e-6f);
    }
}

TEST (Reweighting, RepeatFavoursTheRememberedToken)
{
    constexpr uint32_t X = 0x10C, Y = 0x20E, Z = 0x110, W = 0x405;
    const std::vector<TrieEntry> list { { 0.5f, X }, { 0.3f, Y }, { 0.2f, Z } };

    // At share 0.4 the old weights keep 0.6 of their size and the token gains 0.4: Y becomes 0.3 *
    // 0.6 + 0.4 = 0.58. W has no old weight, so it enters at 0.4. Either way the total stays 1.
    const struct { const char* name; uint32_t token; std::vector<TrieEntry> expected; } cases[] = {
        { "listed", Y, { { 0.58f, Y }, { 0.3f, X }, { 0.12f, Z } } },
        { "not listed", W, { { 0.4f, W }, { 0.3f, X }, { 0.18f, Y }, { 0.12f, Z } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CandidateList result {};
        expectEntries (entriesOf (repeatPhrase (view (list), 0.4f, c.token, result)), c.expected);
    }

    CandidateList result {};
    EXPECT_EQ (repeatPhrase (view (list), 0.0f, W, result).entries, list.data()) << "no share";

    const std::vector<TrieEntry> zeros { { 0.0f, X } };
    EXPECT_EQ (repeatPhrase (view (zeros), 0.4f, W, result).entries, zeros.data()) << "no weight";
}

TEST (Reweighting, AFullListLosesItsLastEntryToTheRememberedToken)
{
    // 63 entries fill the list. Their weights sum to 63, not 1, so the 0.8 expected below also
    // shows that the share is taken of a normalised total.
    std::vector<TrieEntry> list;
    for (uint32_t v = 0; v < 63; ++v)
        list.push_back ({ 1.0f, 0x100 + v });

    CandidateList result {};
    const auto repeated = entriesOf (repeatPhrase (view (list), 0.8f, 0x500, result));

    ASSERT_EQ (repeated.size(), 63u);
    EXPECT_EQ (repeated[0].value, 0x500u);
    EXPECT_NEAR (repeated[0].weight, 0.8f, 1e-6f);
    EXPECT_TRUE (std::none_of (repeated.begin(), repeated.end(), [] (const TrieEntry& e) { return e.value == 0x100 + 62; }));
}

TEST (Reweighting, RememberedTokensLookTwoBarsBackThenOne)
{
    const int anchor = 60;

    // Each entry holds a step, a token and the note that sounded. The token's low byte is rebuilt
    // from that note as note - anchor + 12: note 72 over anchor 60 gives 24, so 0x2FF comes back
    // as 0x218. Notes more than 12 from the anchor are passed over, and note -1 marks a rest,
    // returned unchanged.
    const struct { const char* name; RepeatEntry twoBars, oneBar; std::optional<uint32_t> token; } cases[] = {
        { "two bars back", { 32, 0x312, 66 }, { 48, 0x20C, 60 }, 0x312 },
        { "an octave is near enough", { 32, 0x2FF, 72 }, {}, 0x218 },
        { "too far: one bar back", { 32, 0x20C, 73 }, { 48, 0x10C, 50 }, 0x102 },
        { "a rest repeats as a rest", { 32, 0x0CC, -1 }, { 48, 0x20C, 60 }, 0x0CC },
        { "stale entries are not used", { 0, 0x20C, 60 }, { 16, 0x20C, 60 }, std::nullopt },
        { "nothing near", { 32, 0x20C, 40 }, { 48, 0x20C, 90 }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RepeatHistory history {};
        // The history is a ring of 32 steps, so steps 0 and 32 share slot 0, and 16 and 48 share
        // slot 16. Only the stored step tells a current entry from a stale one.
        history[32 & 31] = c.twoBars;
        history[48 & 31] = c.oneBar;
        EXPECT_EQ (rememberedToken (history, 64, anchor), c.token);
    }

    RepeatHistory history {};
    history[0] = { 0, 0x20C, 60 };
    EXPECT_EQ (rememberedToken (history, 16, anchor), 0x20Cu) << "one bar back only from step 16";
    EXPECT_EQ (rememberedToken (history, 15, anchor), std::nullopt);
}

TEST (Reweighting, FirstAnchorIsTheRootBelowTheMiddleOfTheRange)
{
    // Without an anchor the result is the nearest root at or below the middle. For 48 to 72 the
    // middle is 60: root 0 gives 60 itself, root 2 gives 50. For 0 to 6 the middle is 3 and root 9
    // would land on -3, so 3 is used.
    const struct { int anchor, lo, hi, root, mask, expected; } cases[] = {
        { 67, 48, 72, 0, 0xAB5, 67 },     // the last anchor stands
        { -1, 48, 72, 0, 0xAB5, 60 },
        { -1, 48, 72, 2, 0x6AD, 50 },
        { -1, 48, 72, 0, 0xFFF, 60 },
        { -1, 72, 48, 2, 0xAB5, 50 },     // bounds in either order
        { -1, 0, 6, 9, 0xAB5, 3 },        // the root below is negative: the middle
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "anchor " << c.anchor << " root " << c.root);
        EXPECT_EQ (stepAnchor (c.anchor, c.lo, c.hi, c.root, c.mask), c.expected);
    }
}
