/*
 * Turns lists of notes into figures on rhythm, drum hits, pitch and consonance. The measuring
 * functions first group notes into a map from onset step to the pitches starting there, dropping
 * onsets outside the bars asked for. A chord is thus one map entry, and a walk over the map runs
 * in time order. Counts taken on that walk become shares of onsets or bars at the end. singleLine
 * stands apart: it thins a list to one note per step and applies no bar limit.
 */
#include "NoteStatistics.h"

#include "Scales.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace pelk::evaluate
{
namespace
{
    constexpr int stepsPerBar = 16;

    // Rounding comes before the range check, so a start of -0.4 counts as step 0, while 15.5
    // becomes step 16 and is dropped when bars is 1.
    std::optional<int> onsetStep (const songs::SongNote& note, int bars)
    {
        const auto step = (long long) std::llround (note.start);

        // Compared as long long, so neither the product nor a far-off step can overflow before the
        // narrowing below.
        if (step < 0 || step >= (long long) bars * stepsPerBar)
            return std::nullopt;

        return (int) step;
    }

    /** The notes of bars 0 .. bars - 1 by onset step, each step's notes in song order. */
    std::map<int, std::vector<int>> notesByStep (const std::vector<songs::SongNote>& notes, int bars)
    {
        std::map<int, std::vector<int>> steps;

        for (const auto& note : notes)
            if (const auto step = onsetStep (note, bars))
                steps[*step].push_back (note.note);

        return steps;
    }

    // A total of zero gives 0 instead of a division by zero, so callers that need "absent" must
    // test the total themselves.
    double share (int count, int total)
    {
        return total > 0 ? (double) count / (double) total : 0.0;
    }

    bool holdsAny (const std::vector<int>& pitches, std::initializer_list<int> wanted)
    {
        for (const auto pitch : pitches)
            for (const auto w : wanted)
                if (pitch == w)
                    return true;

        return false;
    }
}

std::vector<songs::SongNote> singleLine (const std::vector<songs::SongNote>& notes, bool lowest)
{
    std::map<long long, songs::SongNote> taken;

    for (const auto& note : notes)
    {
        // try_emplace leaves an existing entry alone, and the strict comparison then replaces it
        // only for a better pitch, which keeps the first of equal ones. The key is rounded, but
        // the stored note keeps its own start.
        const auto [place, added] = taken.try_emplace (std::llround (note.start), note);
        if (! added && (lowest ? note.note < place->second.note : note.note > place->second.note))
            place->second = note;
    }

    std::vector<songs::SongNote> line;
    for (const auto& [step, note] : taken)
        line.push_back (note);

    return line;
}

RhythmStatistics measureRhythm (const std::vector<songs::SongNote>& notes, int bars)
{
    if (bars <= 0)
        return {};

    const auto steps = notesByStep (notes, bars);
    std::vector<int> onsetsPerBar ((size_t) bars, 0);
    std::vector<bool> downbeat ((size_t) bars, false);
    int noteCount = 0, onBeat = 0, offBeat = 0;

    for (const auto& [step, pitches] : steps)
    {
        const auto stepInBar = step % stepsPerBar;
        noteCount += (int) pitches.size();
        ++onsetsPerBar[(size_t) (step / stepsPerBar)];
        // Steps 0, 4, 8 and 12 are beats and 2, 6, 10 and 14 the eighths between. Odd steps count
        // for neither, so the two shares may add up to less than 1.
        onBeat += stepInBar % 4 == 0 ? 1 : 0;
        offBeat += stepInBar % 4 == 2 ? 1 : 0;

        if (stepInBar == 0)
            downbeat[(size_t) (step / stepsPerBar)] = true;
    }

    int empty = 0, full = 0, withDownbeat = 0;
    for (size_t bar = 0; bar < (size_t) bars; ++bar)
    {
        empty += onsetsPerBar[bar] == 0 ? 1 : 0;
        // Steps are unique in the map, so a count of 16 means that every step of the bar has an
        // onset, however many notes each holds.
        full += onsetsPerBar[bar] == stepsPerBar ? 1 : 0;
        withDownbeat += downbeat[bar] ? 1 : 0;
    }

    const auto onsets = (int) steps.size();
    // The values are positional and must follow the field order of RhythmStatistics.
    return { (double) noteCount / (double) bars, share (onBeat, onsets), share (offBeat, onsets),
             share (withDownbeat, bars), share (empty, bars), share (full, bars) };
}

DrumStatistics measureDrums (const std::vector<songs::SongNote>& notes, int bars)
{
    if (bars <= 0)
        return {};

    int kicks = 0, snares = 0;

    for (const auto& [step, pitches] : notesByStep (notes, bars))
    {
        const auto stepInBar = step % stepsPerBar;

        // A step holding both 35 and 36 still adds one, which keeps the share at 1 or below.
        if (stepInBar == 0 && holdsAny (pitches, { 35, 36 }))
            ++kicks;

        if ((stepInBar == 4 || stepInBar == 12) && holdsAny (pitches, { 38, 40 }))
            ++snares;
    }

    // Each bar offers two snare places: 6 hits in 4 bars give 6 / 8 = 0.75.
    return { share (kicks, bars), share (snares, 2 * bars) };
}

PitchStatistics measurePitches (const std::vector<songs::SongNote>& notes, int bars, int tonic, const juce::String& mode)
{
    PitchStatistics result;
    const auto steps = notesByStep (notes, bars);

    if (const auto mask = songs::keyMask (tonic, mode))
    {
        int inKey = 0, total = 0;

        for (const auto& [step, pitches] : steps)
            for (const auto pitch : pitches)
            {
                ++total;
                // Bit n of the mask stands for pitch class n; shifting it down to bit 0 adds 1 for
                // a note in the key.
                inKey += (*mask >> scale::pitchClass (pitch)) & 1;
            }

        if (total > 0)
            result.inKeyShare = share (inKey, total);
    }

    std::optional<int> previous;
    int intervals = 0, run = 0, longestRun = 0;
    long long sum = 0;

    for (const auto& [step, pitches] : steps)
    {
        // Dereferencing is valid because notesByStep creates a step only when it adds a pitch to
        // it.
        const auto lowest = *std::min_element (pitches.begin(), pitches.end());

        if (previous.has_value())
        {
            sum += std::abs (lowest - *previous);
            ++intervals;
        }

        // An empty previous equals no pitch, so the first onset starts a run of 1. Lowest notes
        // 60, 60, 62 give a longest run of 2 and a mean interval of (0 + 2) / 2 = 1.
        run = previous == lowest ? run + 1 : 1;
        longestRun = std::max (longestRun, run);
        previous = lowest;
    }

    if (intervals > 0)
        result.meanInterval = (double) sum / (double) intervals;

    if (longestRun > 0)
        result.longestRun = longestRun;

    return result;
}

std::optional<double> consonantShare (const std::vector<songs::SongNote>& notes, const std::vector<songs::SongNote>& input,
                                      int bars)
{
    // Interval classes of unisons and octaves, thirds, fourths, fifths and sixths.
    constexpr int consonantClasses = 1 << 0 | 1 << 3 | 1 << 4 | 1 << 5 | 1 << 7 | 1 << 8 | 1 << 9;

    // A note at step 4 with length 4 sounds on steps 4 to 7; with length 0.25 its end rounds back
    // to 4 and is raised to 5.
    const auto sounding = [&input] (int step)
    {
        std::vector<int> pitches;
        for (const auto& note : input)
        {
            const auto start = std::llround (note.start);
            const auto end = std::max (start + 1, std::llround (note.start + note.length));
            if (start <= step && step < end)
                pitches.push_back (note.note);
        }
        return pitches;
    };

    int judged = 0, consonant = 0;

    for (const auto& [step, pitches] : notesByStep (notes, bars))
    {
        const auto heard = sounding (step);
        if (heard.empty())
            continue;

        // One dissonant pair spoils the whole onset: 64 over 60 is class 4 and passes, but adding
        // 62 brings in class 2, which the mask lacks.
        bool allConsonant = true;
        for (const auto pitch : pitches)
            for (const auto other : heard)
                allConsonant = allConsonant && ((consonantClasses >> scale::pitchClass (pitch - other)) & 1) != 0;

        ++judged;
        consonant += allConsonant ? 1 : 0;
    }

    if (judged == 0)
        return std::nullopt;

    return share (consonant, judged);
}

} // namespace pelk::evaluate
