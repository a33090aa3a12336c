/*
 * Puts notes with free times onto a grid of whole steps, in the forms that training counts.
 * notesOf merges channels into one sorted list; from such a list stepEvents makes on and off
 * events per step, pitchedTokens a chain of interval and length tokens, and kitValues one set of
 * drum levels per step. modelDrumTokenOf reduces a kit value to the fewer lanes of a model token.
 * The three grid functions share nearestStep, so they agree on the step a start belongs to.
 */
#include "SongSteps.h"

#include "InputAnalysis.h"
#include "PhraseDecoding.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace pelk::modelbuilder
{

namespace
{

int nearestStep (double time) noexcept
{
    return (int) std::floor (time + 0.5);
}

struct TimedEvent
{
    int step;
    double time;
    bool on;
    int note;
    int velocity;
};

} // namespace

std::vector<songs::SongNote> notesOf (const songs::Song& song, const std::vector<int>& channels)
{
    std::vector<songs::SongNote> notes;
    for (const auto channel : channels)
        if (const auto found = song.channels.find (channel); found != song.channels.end())
            notes.insert (notes.end(), found->second.begin(), found->second.end());

    std::stable_sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b)
                      { return a.start != b.start ? a.start < b.start : a.note < b.note; });
    return notes;
}

std::vector<InputNoteList> stepEvents (const std::vector<songs::SongNote>& notes, int steps)
{
    std::vector<TimedEvent> events;
    for (const auto& note : notes)
    {
        const auto onStep = nearestStep (note.start);
        const auto end = note.start + note.length;
        events.push_back ({ onStep, note.start, true, note.note, note.velocity });
        // An off lies at least one step after its on: a note from 3.1 to 3.3 starts at step 3 and
        // ends at 4, though both times round to 3.
        events.push_back ({ std::max (nearestStep (end), onStep + 1), end, false, note.note, 0 });
    }

    // At equal step and time false sorts before true, so a repeated note is released before it is
    // struck again.
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b)
                      { return std::tie (a.step, a.time, a.on) < std::tie (b.step, b.time, b.on); });

    std::vector<InputNoteList> lists ((size_t) std::max (0, steps));
    for (const auto& event : events)
        if (event.step >= 0 && event.step < steps)
            lists[(size_t) event.step].add ({ (uint8_t) (event.on ? 1 : 0), event.note, event.velocity });
    return lists;
}

std::vector<DrawnStep> pitchedTokens (const std::vector<songs::SongNote>& notes, int steps, int tonic, bool takeLowest)
{
    std::map<int, songs::SongNote> starts;   // the note taken at each step with a start
    for (const auto& note : notes)
    {
        const auto step = nearestStep (note.start);
        const auto [place, added] = starts.try_emplace (step, note);
        if (! added && (takeLowest ? note.note < place->second.note : note.note > place->second.note))
            place->second = note;
    }

    std::vector<DrawnStep> drawn;
    int anchor = -1;
    for (int step = 0; step < steps;)
    {
        const auto found = starts.find (step);
        if (found == starts.end())
        {
            drawn.push_back ({ step, 0 });
            ++step;
            continue;
        }

        const auto& note = found->second;
        // Length 0 would read as a rest, hence at least 1. A note of 20 steps is cut to 15, and
        // the steps after it become rests, one token each, until the next start.
        auto length = std::clamp (nearestStep (note.length), 1, 15);
        // Cutting at the next start keeps the jump below from passing over a note: starts at 0 and
        // 2 turn a length of 4 into 2.
        if (const auto next = starts.upper_bound (step); next != starts.end())
            length = std::min (length, next->first - step);

        // The first interval is measured from the tonic at or below the note, so it is 0 to 11:
        // note 64 with tonic 9 gives anchor 57 and interval 7. Later notes are measured from the
        // one before.
        if (anchor < 0)
            anchor = note.note - (((note.note - tonic) % 12) + 12) % 12;

        drawn.push_back ({ step, pitchedToken (foldInterval (note.note - anchor), length) });
        anchor = note.note;
        step += length;
    }
    return drawn;
}

int drumOutputLane (int note) noexcept
{
    enum { bd, sd, ch, oh, lt, mt, ht, rs, cp, cb, cy, none = -1 };
    // Indexed by note - 35, for notes 35..82; hand percussion goes to the nearest kit piece.
    static constexpr int lanes[] = {
        bd, bd, rs, sd, cp, sd, lt, ch, lt, ch, mt, oh, mt, ht,   // 35-48
        cy, ht, cy, cy, cy, ch, cy, cb, cy, none, cy,             // 49-59
        ht, ht, mt, mt, lt, lt, lt, cb, cb, ch, ch,               // 60-70
        none, none, none, none, rs, rs, rs, none, none, ch, ch, ch  // 71-82
    };
    static_assert (sizeof (lanes) / sizeof (lanes[0]) == 48);
    return note < 35 || note > 82 ? none : lanes[note - 35];
}

std::vector<uint32_t> kitValues (const std::vector<songs::SongNote>& notes, int steps)
{
    // The parameters' default level velocities: what a kit level plays back at.
    constexpr std::array<int, 3> levelVelocities { 64, 100, 127 };

    std::vector<std::array<int, 11>> levels ((size_t) std::max (0, steps));
    for (const auto& note : notes)
    {
        const auto step = nearestStep (note.start);
        const auto lane = drumOutputLane (note.note);
        if (step < 0 || step >= steps || lane < 0 || note.velocity <= 0)
            continue;
        auto& level = levels[(size_t) step][(size_t) lane];
        // Several notes can share a lane, as 42 and 44 share ch, and the highest level stays.
        level = std::max (level, nearestKitLevel (note.velocity, levelVelocities));
    }

    std::vector<uint32_t> values;
    values.reserve (levels.size());
    for (const auto& step : levels)
        values.push_back (kitValue (step));
    return values;
}

// Levels are dropped and eleven lanes become six: rs and cp join sd, lt and ht join mt, and cb
// sets no bit. A value with bd and cp sets bits 1 and 2, so lanes is 3.
uint32_t modelDrumTokenOf (uint32_t value) noexcept
{
    enum { bd, sd, ch, oh, lt, mt, ht, rs, cp, cb, cy };
    const auto hits = [value] (int lane) { return kitLevel (value, lane) > 0; };

    int lanes = 0;
    for (const auto lane : { bd, ch, oh, mt, cy })
        if (hits (lane))
            lanes |= 1 << lane;
    if (hits (sd) || hits (rs) || hits (cp))
        lanes |= 1 << sd;
    if (hits (lt) || hits (ht))
        lanes |= 1 << mt;
    return modelDrumToken (lanes);
}

} // namespace pelk::modelbuilder
