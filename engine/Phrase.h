#pragma once

#include <array>
#include <cstdint>

namespace pelk
{

/** What one step plays: a drum hit on some lanes, or pitched notes (a chord's melody first). */
struct Phrase
{
    struct Note
    {
        int32_t pitch = 0;      // before the final fitting; 0 in a drum phrase
        int32_t length = 0;     // steps
        int32_t velocity = 0;
        int32_t lanes = 0;      // drum output lanes, drumOutputIds order; 0 when pitched
    };

    static constexpr int maxNotes = 10;

    int32_t length = 0;         // steps before the next draw; 0 for an empty phrase
    int32_t count = 0;
    std::array<Note, maxNotes> notes {};
    bool chord = false;
    int32_t chordRoot = -1;     // scale degree 0..6
    int32_t chordBase = -1;     // the melody note the chord was built on
    int32_t voices = 0;
    int32_t inversion = 0;
    std::array<int32_t, 11> laneVelocity {};   // a kit hit's own velocity; 0 = notes[0].velocity
};

/** A pitched note that outlives its step under chord hold. */
struct HeldVoice
{
    int32_t pitch = 0;
    uint64_t captureId = 0;
    int64_t endStep = 0;
    bool firstNote = false;     // the melody, not a chord tone
};

/** The last chord played; bar -1 once everything was released. */
struct HeldChord
{
    int32_t root = -1;
    int32_t base = -1;
    int32_t bar = -1;
    int32_t voices = 0;
    int64_t endStep = 0;
    std::array<int32_t, Phrase::maxNotes> pitches {};
    int32_t count = 0;
    int32_t inversion = -1;
};

/** An ordinary note of the last pitched phrase, kept so that a replayed bar can cut it. */
struct SoundingNote
{
    uint64_t captureId = 0;
    int64_t endStep = 0;
};

/** What a step of the bar generated and played. */
struct StepRecord
{
    bool valid = false;
    Phrase phrase;
    bool valuePresent = false;
    int32_t value = 0;
    int32_t pitch = -1;
};

} // namespace pelk
