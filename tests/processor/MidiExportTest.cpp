/*
 * Checks the export of captured notes to a MIDI file, from the choice of bars down to the bytes on
 * disk. Captured times count in steps, 16 to a bar; a window of whole bars is picked from the
 * earliest note and the current position, and notes that begin inside it become ticks, 120 to a
 * step, counted from the window's start. The track is then written to one fixed file name in a
 * private folder, replacing the previous export whole. Failure or an empty capture gives empty
 * text instead of a path and must leave the last export untouched.
 */
#include "FullDisk.h"
#include "MidiExport.h"
#include "PrivateFolder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace midiexport = pelk::midiexport;
using pelk::CapturedNote;
using pelk::ExportedNote;
using pelk::ExportWindow;
using pelk::test::FullDisk;
using pelk::NoteCapture;
using pelk::test::TimedMidi;

namespace
{
    // Start and length are in steps; a length of -1 marks a note still held. The final -1 is the
    // lane, which only drum hits have.
    CapturedNote pitched (double start, double length, int note = 60, int velocity = 100, int channel = 1)
    {
        return { start, length, note, velocity, channel, -1 };
    }

    // Half a step, 60 ticks, on MIDI channel 10, the usual drum channel.
    CapturedNote drumHit (double start, int note, int velocity, int lane)
    {
        return { start, 0.5, note, velocity, 10, lane };
    }

    /** A folder of its own under the temporary folder, removed with everything in it. */
    struct ScratchFolder
    {
        ScratchFolder() { root.createDirectory(); }

        ~ScratchFolder() { root.deleteRecursively(); }

        // Where an export lands as long as the private folder's name is free under root.
        juce::File target() const { return root.getChildFile (pelk::privateFolderName()).getChildFile (midiexport::fileName); }

        // The random name keeps tests that run at the same time out of each other's folder.
        const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("pelk-export-test-" + juce::Uuid().toString());
    };

    // A file that cannot be read gives an empty vector.
    std::vector<juce::uint8> bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        const auto* data = static_cast<const juce::uint8*> (block.getData());
        return { data, data + block.getSize() };
    }

    std::vector<juce::uint8> messageBytes (const juce::MidiMessage& message)
    {
        return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
    }

    // The time field holds ticks here. Two events are equal when tick and raw bytes agree, so a
    // note-off by status 0x80 differs from a note-on with velocity 0.
    TimedMidi timed (int tick, const juce::MidiMessage& message)
    {
        return { tick, messageBytes (message) };
    }

    // Meta event type 3 is the track name.
    const TimedMidi trackNameEvent = timed (0, juce::MidiMessage::textMetaEvent (3, "Pelk Halcyra"));

    // The end-of-track event is dropped so that a track built in memory and one read from a file
    // compare alike.
    std::vector<TimedMidi> eventsOf (const juce::MidiMessageSequence& track)
    {
        std::vector<TimedMidi> events;
        for (const auto* holder : track)
            if (! holder->message.isEndOfTrackMetaEvent())
                events.push_back (timed (juce::roundToInt (holder->message.getTimeStamp()), holder->message));
        return events;
    }

    /** The file as juce::MidiFile reads it back, without adding note-offs of its own. */
    struct ReadBack
    {
        explicit ReadBack (const juce::File& file)
        {
            // False keeps JUCE from adding note-offs: a note left without one in the file would
            // otherwise go unnoticed.
            juce::FileInputStream in (file);
            ok = in.openedOk() && midi.readFrom (in, false, &fileType);
        }

        std::vector<TimedMidi> events() const
        {
            // Anything but exactly one track gives an empty list, which fails the comparisons with
            // expected events.
            return midi.getNumTracks() == 1 ? eventsOf (*midi.getTrack (0)) : std::vector<TimedMidi> {};
        }

        bool ok = false;
        int fileType = -1;
        juce::MidiFile midi;
    };

    // Lists folders and hidden entries too, so a leftover temporary file shows up whatever its
    // name.
    std::vector<juce::File> filesIn (const juce::File& folder)
    {
        std::vector<juce::File> files;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            files.push_back (entry.getFile());
        return files;
    }
}

TEST (MidiExport, BarCountFromChoice)
{
    // The choice is an exponent, held to 0 to 4: index 3 gives 2^3 = 8 bars, and 1000 counts as 4,
    // giving 16.
    const std::pair<int, int> cases[] = { { -5, 1 }, { -1, 1 }, { 0, 1 }, { 1, 2 }, { 2, 4 }, { 3, 8 }, { 4, 16 }, { 5, 16 }, { 1000, 16 } };

    for (const auto& [index, bars] : cases)
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (midiexport::barCount (index), bars);
    }
}

TEST (MidiExport, WindowOfWholeBars)
{
    struct Case
    {
        const char* name;
        double earliest;
        double now;
        int bars;
        ExportWindow expected;
    };

    // The end is the bar line after the later of now and the earliest note; the start lies the
    // asked bars before it, but not before the earliest note's bar. With 70, 300 and 16 bars, the
    // end is 304 and 304 - 256 = 48, which the earliest note's bar raises to 64. Below zero, bars
    // are found by rounding down, not towards zero: -20 lies in the bar that starts at -32.
    const Case cases[] = {
        { "three bars played, four asked", 0, 37, 4, { 0, 48 } },
        { "longer play, the last four bars", 5, 100, 4, { 48, 112 } },
        { "one bar, now at its last step", 0, 31, 1, { 16, 32 } },
        { "now on a bar line opens that bar", 0, 32, 4, { 0, 48 } },
        { "now before the earliest note (after a reset)", 40, 0, 2, { 32, 48 } },
        { "fractional earliest start", 17.5, 20, 16, { 16, 32 } },
        { "sixteen bars cut to the earliest note's bar", 70, 300, 16, { 64, 304 } },
        { "sixteen bars, full length", 0, 300, 16, { 48, 304 } },
        { "before the timeline's start", -20, -3, 4, { -32, 0 } },
        { "across the timeline's start", -1, 1, 2, { -16, 16 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto window = midiexport::window (c.earliest, c.now, c.bars);
        EXPECT_EQ (window.start, c.expected.start);
        EXPECT_EQ (window.end, c.expected.end);
    }
}

TEST (MidiExport, NoteTicks)
{
    struct Case
    {
        const char* name;
        CapturedNote note;
        std::optional<ExportedNote> expected;
    };

    // Four bars, 64 steps or 7680 ticks; a note starting at step 50 is 2 steps in, at tick 240.
    const ExportWindow window { 48, 112 };

    // Velocity is held to 1 to 127 because a note-on with velocity 0 means note-off in MIDI.
    // Channels are held to 1 to 16, while note numbers are masked to seven bits: 200 - 128 = 72.
    // At 48.1875 the tick is 0.1875 * 120 = 22.5, written as 23. A note belongs to the window by
    // its start alone, so one already sounding when the window opens is left out.
    const Case cases[] = {
        { "drum hit of half a step", drumHit (50, 36, 100, 0), ExportedNote { 240, 300, 10, 36, 100 } },
        { "at the window's start", pitched (48, 2), ExportedNote { 0, 240, 1, 60, 100 } },
        { "open note ends at the window's end", pitched (100, -1), ExportedNote { 6240, 7680, 1, 60, 100 } },
        { "long note cut at the window's end", pitched (110, 8), ExportedNote { 7440, 7680, 1, 60, 100 } },
        { "zero length lasts one tick", pitched (60, 0), ExportedNote { 1440, 1441, 1, 60, 100 } },
        { "halves of a tick round away from zero", pitched (48.1875, 1), ExportedNote { 23, 143, 1, 60, 100 } },
        { "velocity 0 is written as 1", pitched (49, 1, 60, 0), ExportedNote { 120, 240, 1, 60, 1 } },
        { "velocity above 127", pitched (49, 1, 60, 300), ExportedNote { 120, 240, 1, 60, 127 } },
        { "channel below 1", pitched (49, 1, 60, 100, 0), ExportedNote { 120, 240, 1, 60, 100 } },
        { "channel above 16", pitched (49, 1, 60, 100, 17), ExportedNote { 120, 240, 16, 60, 100 } },
        { "note number above 127 keeps its low bits", pitched (49, 1, 200), ExportedNote { 120, 240, 1, 72, 100 } },
        { "negative note number keeps its low bits", pitched (49, 1, -1), ExportedNote { 120, 240, 1, 127, 100 } },
        { "begins before the window, sounds into it", pitched (47, 10), std::nullopt },
        { "open, begins before the window", pitched (40, -1), std::nullopt },
        { "at the window's end", pitched (112, 1), std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto exported = midiexport::exportNote (c.note, window);
        // Fatal on a mismatch, because the fields of both sides are read below.
        ASSERT_EQ (exported.has_value(), c.expected.has_value());

        if (exported.has_value())
        {
            EXPECT_EQ (exported->onTick, c.expected->onTick);
            EXPECT_EQ (exported->offTick, c.expected->offTick);
            EXPECT_EQ (exported->channel, c.expected->channel);
            EXPECT_EQ (exported->note, c.expected->note);
            EXPECT_EQ (exported->velocity, c.expected->velocity);
        }
    }
}

TEST (MidiExport, TrackKeepsItsNameFirstAndPairsOverlaps)
{
    using M = juce::MidiMessage;

    // Two overlapping notes of one pitch: the first ends where the second begins, and its
    // own later note-off stays in the track.
    const std::vector<CapturedNote> notes { pitched (0, 4, 60, 90), pitched (2, 4, 60, 80), pitched (1, 1, 64, 70), pitched (-1, 4, 62) };
    // The note starting at -1 lies before the window and must not appear.
    const auto track = midiexport::makeTrack (notes, { 0, 16 });

    const std::vector<TimedMidi> expected {
        trackNameEvent,
        timed (0, M::noteOn (1, 60, (juce::uint8) 90)),
        timed (120, M::noteOn (1, 64, (juce::uint8) 70)),
        timed (240, M::noteOff (1, 60, (juce::uint8) 0)),   // added by the pairing
        timed (240, M::noteOn (1, 60, (juce::uint8) 80)),
        timed (240, M::noteOff (1, 64, (juce::uint8) 0)),
        timed (480, M::noteOff (1, 60, (juce::uint8) 0)),
        timed (720, M::noteOff (1, 60, (juce::uint8) 0)),
    };
    EXPECT_EQ (eventsOf (track), expected);

    ASSERT_NE (track.getEventPointer (1)->noteOffObject, nullptr);
    // Pairing goes by the next note-off of the same pitch. The first note gets the added one at
    // tick 240, and the second gets the one at 480, which came from the first; the one at 720 is
    // paired with nothing.
    EXPECT_EQ (track.getEventPointer (1)->noteOffObject, track.getEventPointer (3));
    EXPECT_EQ (track.getEventPointer (4)->noteOffObject, track.getEventPointer (6));
}

TEST (MidiExport, WritesTheFileByteForByte)
{
    ScratchFolder scratch;
    NoteCapture capture;
    capture.add (pitched (5, 1));                   // earliest, outside the window
    capture.add (drumHit (50, 36, 100, 0));
    capture.add (drumHit (50, 42, 80, 2));
    capture.setNow (100);

    // The 2 is the index of the bar choice, so four bars: with now at 100 the window is [48, 112),
    // and step 50 falls on tick 240.
    const auto path = midiexport::exportCapture (capture, 2, scratch.root);
    ASSERT_EQ (path, scratch.target().getFullPathName());

    // 0x01E0 is 480 ticks per quarter. Delta times use seven bits a byte: 0x81 0x70 is 128 + 112 =
    // 240, and 0x3C is 60. The track's 35 bytes are 16 for the name, 8 for the note-ons, 7 for the
    // note-offs and 4 for the end of track. An event with the same status byte as the one before
    // leaves it out.
    const std::vector<juce::uint8> expected {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x01, 0xE0,
        'M', 'T', 'r', 'k', 0, 0, 0, 35,
        0x00, 0xFF, 0x03, 12, 'P', 'e', 'l', 'k', ' ', 'H', 'a', 'l', 'c', 'y', 'r', 'a',
        0x81, 0x70, 0x99, 36, 100,      // tick 240
        0x00, 42, 80,                   // running status
        0x3C, 0x89, 36, 0,              // tick 300
        0x00, 42, 0,
        0x00, 0xFF, 0x2F, 0x00,
    };
    EXPECT_EQ (bytesOf (scratch.target()), expected);
}

TEST (MidiExport, ReadsBackAsFormatOneAt480TicksPerQuarter)
{
    using M = juce::MidiMessage;

    ScratchFolder scratch;
    NoteCapture capture;
    capture.add (pitched (0, 2, 60, 100));
    capture.add (drumHit (17, 36, 0, 0));
    capture.add (pitched (36, -1, 67, 90));
    const auto ended = capture.add (pitched (32, -1, 64, 80));
    // The value is the step where the note ends, not its duration: begun at 32 and ended at 34, it
    // gets its note-off at tick 34 * 120 = 4080.
    capture.setLength (ended, 34);
    capture.setNow (37);

    const auto path = midiexport::exportCapture (capture, 2, scratch.root);
    ASSERT_FALSE (path.isEmpty());

    const ReadBack file { juce::File (path) };
    ASSERT_TRUE (file.ok);
    EXPECT_EQ (file.fileType, 1);
    EXPECT_EQ (file.midi.getTimeFormat(), 480);
    ASSERT_EQ (file.midi.getNumTracks(), 1);

    // Window [0, 48): the held note ends at the window's end.
    const std::vector<TimedMidi> expected {
        trackNameEvent,
        timed (0, M::noteOn (1, 60, (juce::uint8) 100)),
        timed (240, M::noteOff (1, 60, (juce::uint8) 0)),
        timed (2040, M::noteOn (10, 36, (juce::uint8) 1)),
        timed (2100, M::noteOff (10, 36, (juce::uint8) 0)),
        timed (3840, M::noteOn (1, 64, (juce::uint8) 80)),
        timed (4080, M::noteOff (1, 64, (juce::uint8) 0)),
        timed (4320, M::noteOn (1, 67, (juce::uint8) 90)),
        timed (5760, M::noteOff (1, 67, (juce::uint8) 0)),
    };
    EXPECT_EQ (file.events(), expected);
}

TEST (MidiExport, NothingCapturedTouchesNoFile)
{
    ScratchFolder scratch;
    NoteCapture capture;
    EXPECT_TRUE (midiexport::exportCapture (capture, 2, scratch.root).isEmpty());
    // Not even the private folder is created for an empty capture.
    EXPECT_FALSE (scratch.target().getParentDirectory().exists());

    capture.add (pitched (3, 1));
    capture.setNow (5);
    ASSERT_FALSE (midiexport::exportCapture (capture, 2, scratch.root).isEmpty());
    const auto previous = bytesOf (scratch.target());

    // A transport restart empties the capture; the last export stays as it was.
    capture.reset();
    EXPECT_TRUE (midiexport::exportCapture (capture, 2, scratch.root).isEmpty());
    EXPECT_EQ (bytesOf (scratch.target()), previous);
}

// An empty capture gives no file, but a capture whose notes all miss the window gives one with
// just the track name. Here choice 0 is one bar and the window is [16, 32); the notes begin at 0
// and 12.
TEST (MidiExport, NoNoteInsideTheWindowStillGivesAFile)
{
    ScratchFolder scratch;
    NoteCapture capture;
    capture.add (pitched (0, 4));
    capture.add (pitched (12, 8));   // sounds into the window, begins before it
    capture.setNow (31);

    const auto path = midiexport::exportCapture (capture, 0, scratch.root);
    ASSERT_FALSE (path.isEmpty());

    const ReadBack file { juce::File (path) };
    ASSERT_TRUE (file.ok);
    EXPECT_EQ (file.events(), std::vector<TimedMidi> { trackNameEvent });
}

TEST (MidiExport, EachExportReplacesTheLastFileWhole)
{
    ScratchFolder scratch;
    // create() also makes the missing parent folder, so the export finds its target in place.
    ASSERT_TRUE (juce::File (scratch.target()).create().wasOk());

    // Longer than any export: an export that appended or wrote over it in place would leave
    // this behind.
    juce::MemoryBlock junk (100000, true);
    ASSERT_TRUE (scratch.target().replaceWithData (junk.getData(), junk.getSize()));

    NoteCapture capture;
    capture.add (pitched (0, 1, 60));
    capture.setNow (3);
    const auto first = midiexport::exportCapture (capture, 2, scratch.root);
    ASSERT_FALSE (first.isEmpty());
    const auto firstBytes = bytesOf (scratch.target());
    EXPECT_LT (firstBytes.size(), 100u);

    capture.add (pitched (1, 1, 72));
    const auto second = midiexport::exportCapture (capture, 2, scratch.root);
    EXPECT_EQ (second, first);

    const ReadBack file { juce::File (second) };
    ASSERT_TRUE (file.ok);
    EXPECT_EQ (file.events().size(), 5u);
    // The second note costs 8 bytes: a one-byte delta and three message bytes for its start, and
    // as many for its end. No status byte is saved, since the first note's off comes before the
    // second's on at tick 120 and the two kinds alternate.
    EXPECT_EQ (bytesOf (scratch.target()).size(), firstBytes.size() + 8);

    // Nothing but the export itself is left in the folder.
    EXPECT_EQ (filesIn (scratch.target().getParentDirectory()), std::vector<juce::File> { scratch.target() });
}

TEST (MidiExport, UnwritableTargetGivesEmptyTextAndLeavesNothing)
{
    ScratchFolder scratch;
    const auto target = scratch.target();
    // A file inside makes the target a folder that is not empty, which a rename cannot replace.
    ASSERT_TRUE (target.getChildFile ("occupied").create().wasOk());   // the name is taken by a folder

    NoteCapture capture;
    capture.add (pitched (0, 1));

    EXPECT_TRUE (midiexport::exportCapture (capture, 2, scratch.root).isEmpty());
    EXPECT_TRUE (target.isDirectory());
    EXPECT_EQ (filesIn (target.getParentDirectory()), std::vector<juce::File> { target });
}

namespace
{
    /** Sets the file's append-only attribute, which forbids removing or replacing it (root,
        on a file system that has it), and clears it again on destruction. */
    struct AppendOnly
    {
        explicit AppendOnly (const juce::File& f) : file (f) { set = change (true); }

        // Clears the attribute only if it was set here. An instance must be declared after the
        // ScratchFolder it works in, so that it is destroyed first and the folder can be deleted.
        ~AppendOnly()
        {
            if (set)
                change (false);
        }

        bool change (bool on) const
        {
            // Opened for reading, since an append-only file refuses a plain open for writing, and
            // the flag calls work on such a descriptor.
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
            if (fd < 0)
                return false;

            int flags = 0;
            // The current flags are read first and a single bit is changed, so the file's other
            // attributes are kept.
            bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;

            if (done)
            {
                flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
                done = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
            }

            ::close (fd);
            return done;
        }

        juce::File file;
        bool set = false;
    };
}

// A previous file that cannot be replaced: the export reports failure and leaves that file
// as it was, with no temporary file beside it.
TEST (MidiExport, PreviousFileThatCannotBeReplacedFailsTheExport)
{
    ScratchFolder scratch;
    NoteCapture capture;
    capture.add (pitched (0, 1, 60));
    ASSERT_FALSE (midiexport::exportCapture (capture, 2, scratch.root).isEmpty());
    const auto previous = bytesOf (scratch.target());

    const AppendOnly appendOnly (scratch.target());
    // Without the attribute the export would simply succeed, so there is nothing to check.
    if (! appendOnly.set)
        GTEST_SKIP() << "the append-only attribute needs root on a file system that has it";

    capture.add (pitched (1, 1, 72));
    EXPECT_TRUE (midiexport::exportCapture (capture, 2, scratch.root).isEmpty());
    EXPECT_EQ (bytesOf (scratch.target()), previous);
    EXPECT_EQ (filesIn (scratch.target().getParentDirectory()), std::vector<juce::File> { scratch.target() });
}

// Runs once for each kind of full disk; the parameter tells FullDisk which to set up.
class MidiExportOnAFullDisk : public testing::TestWithParam<FullDisk::Kind>
{
};

// JUCE's streams report a short write as success: the cut-short file must never replace
// the last export, nor its path be returned.
TEST_P (MidiExportOnAFullDisk, FailsAndKeepsTheLastExport)
{
    const FullDisk disk (GetParam());
    if (! disk.available())
        GTEST_SKIP() << "a tmpfs cannot be mounted here";

    NoteCapture capture;
    capture.add (pitched (0, 1));
    // Choice 4 asks for 16 bars, so now at 255 gives the window [0, 256). The last note added
    // below starts at 249.75, which keeps all of them in the export.
    capture.setNow (255);
    // Written while the disk still has room: this is the file that the failed export has to leave
    // alone.
    const juce::File last (midiexport::exportCapture (capture, 4, disk.get()));
    ASSERT_TRUE (last.existsAsFile());
    const auto previous = bytesOf (last);

    // Notes enough to outgrow the room left on the disk.
    for (int i = 1; i < 1000; ++i)
        capture.add (pitched (i * 0.25, 0.25, 40 + i % 40));

    // The callback turns the returned path into a success flag; false means the export gave empty
    // text.
    EXPECT_FALSE (disk.writeWhenFull ([&] { return midiexport::exportCapture (capture, 4, disk.get()).isNotEmpty(); }));
    EXPECT_EQ (bytesOf (last), previous);
    EXPECT_EQ (filesIn (last.getParentDirectory()), std::vector<juce::File> { last });

    // The same export goes through where there is room: it was the disk that failed.
    const ScratchFolder roomy;
    const juce::File whole (midiexport::exportCapture (capture, 4, roomy.root));
    // The complete file is larger than the room the full disk offered, so no correct export could
    // have fitted there.
    EXPECT_GT (whole.getSize(), (juce::int64) FullDisk::room);
}

INSTANTIATE_TEST_SUITE_P (FullDisks, MidiExportOnAFullDisk,
                          pelk::test::fullDisks(), pelk::test::fullDiskName);

TEST (MidiExport, GoesElsewhereWhenThePrivateFolderNameIsTaken)
{
    ScratchFolder scratch;
    const auto folder = scratch.root.getChildFile (pelk::privateFolderName());
    ASSERT_TRUE (folder.create().wasOk());   // a plain file where the folder should be

    NoteCapture capture;
    capture.add (pitched (0, 1));

    const juce::File written (midiexport::exportCapture (capture, 2, scratch.root));
    EXPECT_TRUE (written.existsAsFile());
    EXPECT_EQ (written.getFileName(), midiexport::fileName);
    // privateFolder() is asked again after the export and must name the same substitute folder, or
    // later exports would scatter. ScratchFolder::target() is no use here, as it goes through the
    // taken name.
    EXPECT_EQ (written.getParentDirectory(), pelk::privateFolder (scratch.root));
    EXPECT_TRUE (folder.existsAsFile());
    // The file in the way is neither replaced nor written to.
    EXPECT_EQ (folder.getSize(), 0);
}

TEST (MidiExport, GivesEmptyTextWithoutAFolderToWriteIn)
{
    NoteCapture capture;
    capture.add (pitched (0, 1));
    // The root itself is missing, so the export has to report failure rather than create it.
    EXPECT_TRUE (midiexport::exportCapture (capture, 2, juce::File ("/nonexistent-pelk-folder")).isEmpty());
}

TEST (MidiExport, ProcessorExportsItsOutputCaptureOnly)
{
    using M = juce::MidiMessage;

    HalcyraAudioProcessor processor;
    auto* bars = processor.params.exportbars;
    // Index 1 of the choice; the parameter takes a normalised value, hence the conversion.
    bars->setValueNotifyingHost (bars->convertTo0to1 (1.0f));   // "2"

    // Both captures are still empty, so no path comes back.
    EXPECT_TRUE (processor.exportMidiFile().isEmpty());

    processor.outputCapture.add (pitched (16, 1, 48));
    processor.outputCapture.add (pitched (40, 2, 50));
    processor.outputCapture.add (pitched (70, 1, 52));
    processor.outputCapture.setNow (70);
    // Lies at the same step as the exported note but with another pitch, so it would show up in
    // the events if the input were mixed in.
    processor.inputCapture.add (pitched (70, 1, 80));

    const auto path = processor.exportMidiFile();
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // The processor is given no folder, so this export goes to the system's temporary folder, not
    // to a scratch one.
    EXPECT_EQ (path, pelk::privateFolder (temporary).getChildFile ("pelk_halcyra_export.mid").getFullPathName());

    struct stat info {};
    ASSERT_EQ (::stat (juce::File (path).getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits; 0700 lets the owner alone list or enter the folder.
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // Window [48, 80): two bars; the input capture's note is not exported.
    const ReadBack file { juce::File (path) };
    ASSERT_TRUE (file.ok);
    // With now at 70 the window ends at 80 and starts two bars earlier. Step 70 is 22 steps in, 22
    // * 120 = 2640, while the notes at 16 and 40 begin too early.
    const std::vector<TimedMidi> expected {
        trackNameEvent,
        timed (2640, M::noteOn (1, 52, (juce::uint8) 100)),
        timed (2760, M::noteOff (1, 52, (juce::uint8) 0)),
    };
    EXPECT_EQ (file.events(), expected);
}
