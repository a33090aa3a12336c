#pragma once

#include "InputNotes.h"
#include "Song.h"

#include <array>
#include <cstdint>
#include <vector>

/* A song's channels seen step by step, as the engine sees a voice: every event belongs to the
   sixteenth step nearest to it, halves rounding up, as the block loop files a live event. */
namespace pelk::modelbuilder
{

/** The notes of the given channels merged and ordered by start. */
std::vector<songs::SongNote> notesOf (const songs::Song& song, const std::vector<int>& channels);

/** Every note's on and off event filed into the step nearest to it, over steps steps; in
    each step the events in time order, an off before an on at the same time. A note too
    short to span a step boundary ends in the step after its start, so it never both starts
    and ends in one step. Events past the last step are left out, and so are events past
    a step's 32 (as the engine drops them). */
std::vector<InputNoteList> stepEvents (const std::vector<songs::SongNote>& notes, int steps);

/** One step at which the engine draws a token, and the token that reproduces the song. */
struct DrawnStep
{
    int step = 0;
    uint32_t token = 0;
};

/** The pitched tokens of a voice over steps steps. A step where a note starts draws it:
    the interval from the note drawn before (the first from the tonic's note at or below
    it), folded into an octave, and its length in steps, cut short by the next start. The
    steps it then holds draw nothing; a step without a start draws a rest (0). When several
    notes start in a step, the lowest is taken for a bass, else the highest. */
std::vector<DrawnStep> pitchedTokens (const std::vector<songs::SongNote>& notes, int steps, int tonic, bool takeLowest);

/** The output lane (drumOutputIds order) of a General MIDI drum note, -1 for none. */
int drumOutputLane (int note) noexcept;

/** The kit value of every step: each lane hit in it at the level nearest its loudest hit. */
std::vector<uint32_t> kitValues (const std::vector<songs::SongNote>& notes, int steps);

/** The model drum token of a kit value: its lanes, with the toms on mt, rim shot and clap
    on sd and the cowbell left out, since the model token has bits for six lanes only. */
uint32_t modelDrumTokenOf (uint32_t kitValue) noexcept;

} // namespace pelk::modelbuilder
