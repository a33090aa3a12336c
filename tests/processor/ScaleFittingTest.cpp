/*
 * Checks how the processor fits notes to the range and scale in force, and what a scale change
 * leaves behind for later use. The range comes from two parameters, while the scale is a root and
 * a 12-bit mask held in atomics that the tests write directly. A change goes through scaleMoved,
 * which posts either a shift in pendingTranspose or an old and new scale in pendingScaleMove, or
 * neither. The last test posts shifts from several threads and reads the sum after joining them.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
    // Bit n stands for pitch class n counted from C, whatever the root: 0xAB5 has bits 0, 2, 4, 5,
    // 7, 9 and 11.
    constexpr int cMajor = 0xAB5;
    constexpr int cMinor = 0x5AD;
    constexpr int cDorian = 0x6AD;
    // No packed move can equal this value, since packed roots and masks are never negative here.
    constexpr juce::int64 nothing = -1;

    // The old scale fills the low 16 bits and the new one the next 16, each with its root in 4
    // bits below its mask. C major to C minor gives 0x5AD0AB50. The cast comes before the shift by
    // 16, which could overflow an int.
    constexpr juce::int64 packed (int oldRoot, int oldMask, int newRoot, int newMask)
    {
        return ((juce::int64) (newRoot | newMask << 4) << 16) | (oldRoot | oldMask << 4);
    }

    void setNoteRange (HalcyraAudioProcessor& processor, int minNote, int maxNote)
    {
        for (auto [parameter, note] : { std::pair { processor.params.minnote, minNote },
                                        std::pair { processor.params.maxnote, maxNote } })
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) note));
    }

    struct ScaleChange
    {
        int oldRoot, oldMask, newRoot, newMask;
    };
}

TEST (ScaleFitting, ReadsTheNoteRangeAndTheScaleInForce)
{
    HalcyraAudioProcessor processor;

    // The defaults: 48..72, chromatic.
    EXPECT_EQ (processor.fitToRange (80), 68);
    EXPECT_EQ (processor.toScale (130), 130);
    EXPECT_EQ (processor.degreeOf (64), 64);

    // The bounds are reversed, and neither 66 nor -5 has an octave between 60 and 64, so both land
    // on the midpoint, 62.
    setNoteRange (processor, 64, 60);
    EXPECT_EQ (processor.fitToRange (66), 62);
    EXPECT_EQ (processor.fitToRange (-5), 62);

    processor.scaleRoot.store (2);
    processor.scaleMask.store (0xAD6);   // D major
    EXPECT_EQ (processor.toScale (66), 64);
    EXPECT_EQ (processor.toScale (61), 61);
    EXPECT_EQ (processor.degreeOf (2), 0);
    EXPECT_EQ (processor.degreeOf (14), 7);

    processor.scaleRoot.store (4);
    processor.scaleMask.store (scale::chromatic);
    EXPECT_EQ (processor.degreeOf (64), 64) << "chromatic gives the note, not note minus root";
}

TEST (ScaleFitting, ScaleMovedPostsTranspositionsAndMoves)
{
    struct Case
    {
        const char* what;
        std::vector<ScaleChange> changes;
        int transpose;
        juce::int64 move;
    };

    // C to G expects -5, the shorter way, not 7. Successive moves keep the first old scale and
    // take the last new one. 0x6B5 has seven notes like C major but is no rotation of it by 2, so
    // it is a move; 0xA54 has five and posts nothing.
    const std::vector<Case> cases {
        { "C major to D major", { { 0, cMajor, 2, 0xAD6 } }, 2, nothing },
        { "C major to G major", { { 0, cMajor, 7, 0xAD5 } }, -5, nothing },
        { "two transpositions add up", { { 0, cMajor, 2, 0xAD6 }, { 2, 0xAD6, 5, scale::rotateLeft (cMajor, 5) } }, 5, nothing },
        { "C major to C minor", { { 0, cMajor, 0, cMinor } }, 0, packed (0, cMajor, 0, cMinor) },
        { "C major to C minor to C Dorian",
          { { 0, cMajor, 0, cMinor }, { 0, cMinor, 0, cDorian } }, 0, packed (0, cMajor, 0, cDorian) },
        { "a new root with an unrelated mask of the same size",
          { { 0, cMajor, 2, 0x6B5 } }, 0, packed (0, cMajor, 2, 0x6B5) },
        { "a move and a transposition are kept apart",
          { { 0, cMajor, 0, cMinor }, { 0, cMinor, 2, scale::rotateLeft (cMinor, 2) } },
          2, packed (0, cMajor, 0, cMinor) },
        { "a new root with a mask of another size", { { 0, cMajor, 2, 0xA54 } }, 0, nothing },
        { "a new root on the same pitch set", { { 0, cMajor, 9, cMajor } }, 0, nothing },
        { "from chromatic", { { 0, 0xFFF, 0, cMajor } }, 0, nothing },
        { "to chromatic", { { 0, cMajor, 3, 0xFFF } }, 0, nothing },
    };

    HalcyraAudioProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor.pendingTranspose.store (0);
        processor.pendingScaleMove.store (nothing);

        for (const auto& change : c.changes)
            processor.scaleMoved (change.oldRoot, change.oldMask, change.newRoot, change.newMask);

        EXPECT_EQ (processor.pendingTranspose.load(), c.transpose);
        EXPECT_EQ (processor.pendingScaleMove.load(), c.move);
    }
}

// Writers on several threads at once lose no shift.
TEST (ScaleFitting, TranspositionsFromSeveralThreadsAddUp)
{
    // Each call shifts C major up by 1, so 4 threads of 5000 calls must leave 20000.
    HalcyraAudioProcessor processor;
    constexpr int threads = 4;
    constexpr int posts = 5000;

    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
    {
        writers.emplace_back ([&processor]
        {
            for (int i = 0; i < posts; ++i)
                processor.scaleMoved (0, cMajor, 1, scale::rotateLeft (cMajor, 1));
        });
    }

    for (auto& writer : writers)
        writer.join();

    EXPECT_EQ (processor.pendingTranspose.load(), threads * posts);
    EXPECT_EQ (processor.pendingScaleMove.load(), nothing);
}
