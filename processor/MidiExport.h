#pragma once

#include "NoteCapture.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

namespace pelk
{

/** The exported span of the step timeline, [start, end), in whole bars of 16 steps. */
struct ExportWindow
{
    double start = 0.0;
    double end = 0.0;
};

/** One captured note as it goes into the file: ticks from the window start. */
struct ExportedNote
{
    int onTick = 0;
    int offTick = 0;
    int channel = 1;
    int note = 0;
    int velocity = 1;
};

namespace midiexport
{
    constexpr int ticksPerQuarterNote = 480;
    constexpr int ticksPerStep = 120;
    constexpr const char* trackName = "Pelk Halcyra";
    constexpr const char* fileName = "pelk_halcyra_export.mid";

    /** 1, 2, 4, 8 or 16 bars for the "exportbars" choice index; below 0 gives 1, above 4 gives 16.
        Any thread; never allocates. */
    int barCount (int choiceIndex) noexcept;

    /** At most `bars` whole bars ending with the bar that holds the later of the earliest
        captured start and now, never starting before the earliest start's bar.
        Any thread; never allocates. */
    ExportWindow window (double earliestStart, double now, int bars) noexcept;

    /** Steps to ticks, rounded to the nearest tick with halves away from zero.
        Any thread; never allocates. */
    int stepsToTicks (double steps) noexcept;

    /** The note's events relative to the window, or nothing when it does not start inside it.
        An open note ends at the window end; every note-off falls at least a tick after its
        note-on. Any thread; never allocates. */
    std::optional<ExportedNote> exportNote (const CapturedNote& note, const ExportWindow& exportWindow) noexcept;

    /** The one track: its name at tick 0, then the notes starting inside the window, in the
        given order, with overlapping notes of one pitch and channel paired by the framework.
        Message thread; allocates. */
    juce::MidiMessageSequence makeTrack (const std::vector<CapturedNote>& notes, const ExportWindow& exportWindow);

    /** The last bars of the capture as a format-1 file, 480 ticks per quarter note, written to
        "pelk_halcyra_export.mid" in this user's private folder inside temporaryRoot (see
        PrivateFolder.h). The new file is written completely beside the old one and then moved
        over it, so a failed export leaves the previous file as it was.
        Returns the file's full path, or empty text when nothing was captured or the file
        could not be written. Message thread; allocates and writes to disk. */
    juce::String exportCapture (const NoteCapture& capture, int exportBarsIndex, const juce::File& temporaryRoot);
}

} // namespace pelk
