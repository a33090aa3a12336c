/*
 * Exercises the fixed-size ring of captured notes: which notes a time window returns, what is
 * overwritten when the ring is full, and how ids and the version counter behave. A note with
 * negative length is open, and its end then comes from the time given to setNow. add returns an id
 * that setLength uses later, by which time the note may have been overwritten or reset, so stale
 * ids must have no effect.
 */
#include "NoteCapture.h"

#include <gtest/gtest.h>

using pelk::CapturedNote;
using pelk::NoteCapture;

namespace
{
    // The length -1 makes an open note. The last three values are the same for each note, because
    // these tests look only at time and number.
    CapturedNote note (double start, double length, int number = 60)
    {
        return { start, length, number, 100, 1, -1 };
    }

    std::vector<int> numbersOf (const std::vector<CapturedNote>& notes)
    {
        std::vector<int> numbers;
        for (const auto& n : notes)
            numbers.push_back (n.note);
        return numbers;
    }
}

TEST (NoteCapture, WindowOverlap)
{
    struct Case
    {
        const char* name;
        CapturedNote note;
        double now;
        bool returned;
    };

    // The window is 16 to 32, with its end excluded. A note must end after 16, so 12 + 4 = 16
    // misses and 12 + 5 = 17 is in, but a zero-length note at 16 counts. An open note ends at now
    // or at its own start, whichever is later: start 20 with now 10 is in, start 12 with now 10 is
    // out.
    const Case cases[] = {
        { "starts at the window's end", note (32, 1), 0, false },
        { "ends at the window's start", note (12, 4), 0, false },
        { "reaches into the window", note (12, 5), 0, true },
        { "zero length at the window's start", note (16, 0), 0, true },
        { "zero length before the window", note (15, 0), 0, false },
        { "open, now inside the window", note (12, -1), 17, true },
        { "open, now at the window's start", note (12, -1), 16, false },
        { "open, starting after now", note (20, -1), 10, true },
        { "open before the window, now before its start", note (12, -1), 10, false },
        { "starts at the window's start", note (16, 1), 0, true },
        { "fractional, just inside the end", note (31.75, 4), 0, true },
        { "fractional, reaching just past the start", note (15.5, 0.75), 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NoteCapture capture;
        capture.add (c.note);
        capture.setNow (c.now);
        EXPECT_EQ (capture.getNotes (16, 32).size(), c.returned ? 1u : 0u);
    }
}

TEST (NoteCapture, RingKeepsTheNewestInIdOrder)
{
    NoteCapture capture;
    // The start equals the order of adding, so it shows which notes survive: 5000 adds into 4096
    // slots lose the first 904. The modulo keeps numbers within 0 to 127.
    for (int i = 0; i < 5000; ++i)
        capture.add (note (i, 1, i % 128));

    const auto notes = capture.getNotes (-1.0e9, 1.0e9);
    ASSERT_EQ (notes.size(), 4096u);
    EXPECT_EQ (notes.front().start, 5000 - 4096);
    EXPECT_EQ (notes.back().start, 4999);
    EXPECT_EQ (capture.getEarliestStart(), 5000 - 4096);
}

TEST (NoteCapture, RingBoundaries)
{
    struct Case
    {
        int adds;
        size_t kept;
    };

    // Around the first overwrite and a second lap of the ring.
    const Case cases[] = { { 1, 1 }, { 4095, 4095 }, { 4096, 4096 }, { 4097, 4096 }, { 8192, 4096 }, { 8193, 4096 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.adds);
        NoteCapture capture;
        for (int i = 0; i < c.adds; ++i)
            capture.add (note (i, 1));

        const auto notes = capture.getNotes (-1.0e9, 1.0e9);
        ASSERT_EQ (notes.size(), c.kept);

        // Adds 0 to adds - 1 went in and the last kept ones remain. For 4097 adds the first
        // survivor is 1, for 8193 it is 4097.
        const auto firstKept = (double) (c.adds - (int) c.kept);
        for (size_t i = 0; i < notes.size(); ++i)
            ASSERT_EQ (notes[i].start, firstKept + (double) i) << "position " << i;

        EXPECT_EQ (capture.getEarliestStart(), firstKept);
    }
}

TEST (NoteCapture, SetLengthOnlyTouchesTheNoteItNames)
{
    NoteCapture capture;
    const auto first = capture.add (note (10, -1, 1));
    const int version = capture.getVersion();

    // The second argument is an end time: 4 - 10 would be -6, which is also how an open note
    // looks, so it has to be clamped to 0.
    capture.setLength (first, 4);
    EXPECT_EQ (capture.getNotes (0, 100)[0].length, 0.0);   // an end before the start gives length 0
    EXPECT_EQ (capture.getVersion(), version + 1);

    // A full lap of the ring, so the slot of the first note now belongs to a newer one.
    for (int i = 0; i < NoteCapture::numSlots; ++i)
        capture.add (note (20, 1, 2));

    // Read after the adds, so a change from here on could only come from the two calls below,
    // whose ids name no note.
    const int before = capture.getVersion();
    capture.setLength (first, 50);   // overwritten
    capture.setLength (0, 50);
    EXPECT_EQ (capture.getVersion(), before);
    EXPECT_EQ (numbersOf (capture.getNotes (0, 100)), std::vector<int> (NoteCapture::numSlots, 2));
}

TEST (NoteCapture, ResetEmptiesButIdsKeepCounting)
{
    NoteCapture capture;
    capture.add (note (1, 1));
    const auto last = capture.add (note (2, 1));
    capture.setNow (9);

    capture.reset();
    EXPECT_TRUE (capture.getNotes (-100, 100).empty());
    EXPECT_FALSE (capture.getEarliestStart().has_value());
    EXPECT_EQ (capture.getNow(), 0.0);

    // The old id must not bring the note back. Because numbering goes on, it cannot match a note
    // added after the reset either.
    capture.setLength (last, 5);
    EXPECT_TRUE (capture.getNotes (-100, 100).empty());
    EXPECT_EQ (capture.add (note (3, 1)), last + 1);
}
