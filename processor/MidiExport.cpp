/*
 * Turns the last bars of a NoteCapture into a MIDI file on disk. exportCapture() leads: the
 * earliest start and the current position give window() its span, the notes of that span become
 * ticks in makeTrack() by way of exportNote(), and the finished bytes are written in one go. Times
 * are in steps until stepsToTicks(), and a failure on the way ends in an empty string.
 */
#include "MidiExport.h"

#include "AtomicFile.h"
#include "PrivateFolder.h"

#include <algorithm>
#include <cmath>

namespace pelk::midiexport
{

namespace
{
    constexpr double stepsPerBar = 16.0;
    constexpr int highestBarsIndex = 4;
}

int barCount (int choiceIndex) noexcept
{
    return 1 << juce::jlimit (0, highestBarsIndex, choiceIndex);
}

ExportWindow window (double earliestStart, double now, int bars) noexcept
{
    const double last = std::max (earliestStart, now);
    // A position right on a bar line counts as inside the bar it opens. With an earliest start of
    // 5, now at 70 and 4 bars, end is 80 and start is max (0, 16) = 16.
    const double end = stepsPerBar * (std::floor (last / stepsPerBar) + 1.0);
    const double start = std::max (stepsPerBar * std::floor (earliestStart / stepsPerBar), end - stepsPerBar * bars);
    return { start, end };
}

int stepsToTicks (double steps) noexcept
{
    // Limited so that the conversion stays defined; a window never comes near it.
    constexpr double limit = 1.0e9;
    return (int) std::round (juce::jlimit (-limit, limit, steps * ticksPerStep));
}

std::optional<ExportedNote> exportNote (const CapturedNote& note, const ExportWindow& exportWindow) noexcept
{
    // The negated form turns a NaN start away too, as its comparisons are then false.
    if (! (note.start >= exportWindow.start && note.start < exportWindow.end))
        return std::nullopt;

    const double end = note.length < 0.0 ? exportWindow.end : std::min (note.start + note.length, exportWindow.end);
    const int onTick = stepsToTicks (note.start - exportWindow.start);

    // A length of 0.002 steps rounds to no ticks, so the end is pushed to onTick + 1. Velocity
    // stays at 1 or more because MIDI reads a note-on of velocity 0 as a note-off.
    return ExportedNote { onTick,
                          std::max (stepsToTicks (end - exportWindow.start), onTick + 1),
                          juce::jlimit (1, 16, note.channel),
                          note.note & 0x7F,
                          juce::jlimit (1, 127, note.velocity) };
}

juce::MidiMessageSequence makeTrack (const std::vector<CapturedNote>& notes, const ExportWindow& exportWindow)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::textMetaEvent (3, trackName).withTimeStamp (0.0));

    for (const auto& captured : notes)
    {
        if (const auto exported = exportNote (captured, exportWindow))
        {
            track.addEvent (juce::MidiMessage::noteOn (exported->channel, exported->note, (juce::uint8) exported->velocity)
                                .withTimeStamp (exported->onTick));
            track.addEvent (juce::MidiMessage::noteOff (exported->channel, exported->note, (juce::uint8) 0)
                                .withTimeStamp (exported->offTick));
        }
    }

    track.updateMatchedPairs();
    return track;
}

juce::String exportCapture (const NoteCapture& capture, int exportBarsIndex, const juce::File& temporaryRoot)
{
    const auto earliest = capture.getEarliestStart();
    if (! earliest.has_value())
        return {};

    const auto exportWindow = window (*earliest, capture.getNow(), barCount (exportBarsIndex));

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    // getNotes() also returns notes that began before the window and sound into it; exportNote()
    // drops them, so they do not appear at its start.
    file.addTrack (makeTrack (capture.getNotes (exportWindow.start, exportWindow.end), exportWindow));

    const auto folder = privateFolder (temporaryRoot);
    if (folder == juce::File())
        return {};

    // MidiFile::writeTo ignores its stream's results: the bytes are made in memory and
    // written with every result checked.
    juce::MemoryOutputStream bytes;
    if (! file.writeTo (bytes, 1))
        return {};

    const auto target = folder.getChildFile (fileName);
    return writeFileAtomically (target, bytes.getData(), bytes.getDataSize()) ? target.getFullPathName() : juce::String();
}

} // namespace pelk::midiexport
