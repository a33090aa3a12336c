/*
 * Reduces each ended step's notes to a few numbers and keeps the running state built from them.
 * Pitched and drum input both end up as a StepInput, which BarInput records into the bar's tokens
 * and hash. record must run before takeDeparture for the same position, and startBar turns the
 * current bar into the one compared against. KeyHistory keeps trie keys within a fixed
 * reservation.
 */
#include "InputAnalysis.h"

#include <algorithm>

namespace pelk
{

uint64_t hashStep (uint64_t hash, int hashInput) noexcept
{
    // hashInput + 1 as a signed 32-bit value, widened with its sign.
    const auto widened = (uint64_t) (int64_t) (int32_t) ((uint32_t) hashInput + 1u);
    return (hash ^ widened) * 0x100000001b3ull;
}

int foldInterval (int interval) noexcept
{
    // The added 11 rounds the division up to whole octaves: for 25 below, (25 - 12 + 11) / 12 = 2,
    // which leaves 1.
    if (interval < -12)
        interval += 12 * ((-12 - interval + 11) / 12);

    if (interval > 12)
        interval -= 12 * ((interval - 12 + 11) / 12);

    return interval;
}

StepInput PitchedInput::analyse (const InputNoteList& events) noexcept
{
    // Works on a copy, because the set from before the step is still needed to tell which notes
    // were held through.
    auto sounding = heldInputNotes;
    int first = -1;

    for (const auto& event : events)
    {
        if (event.note < 0 || event.note > 127)
            continue;

        if (event.on != 0)
        {
            if (first < 0)
                first = event.note;

            sounding.set ((size_t) event.note);
        }
        else
        {
            sounding.reset ((size_t) event.note);
        }
    }

    const bool heldThrough = (heldInputNotes & sounding).any();
    const bool sounds = first >= 0 || heldThrough;

    heldInputNotes = sounding;
    stepFirstNote = first;

    // A step without a note-on keeps the last interval, so a held note goes on reporting it. The
    // first note ever gives 0.
    if (first >= 0)
    {
        inputInterval = foldInterval (lastInputNote >= 0 ? first - lastInputNote : 0);
        lastInputNote = first;
    }

    StepInput input;
    // Sounding steps give 1..25, leaving 0 for silence. Note 60 after 57 gives value 16, token 62
    // and hash input 2; the hash input uses the pitch class, so octaves hash alike.
    input.value = sounds ? 13 + inputInterval : 0;
    input.token = first >= 0 ? first + 2 : (sounds ? 1 : 0);
    input.hashInput = first >= 0 ? first % 12 + 2 : input.token;
    return input;
}

int drumLaneSet (const InputNoteList& events, const std::array<int, 6>& thresholds) noexcept
{
    int lanes = 0;

    for (const auto& event : events)
    {
        if (event.on == 0)
            continue;

        if (const auto lane = drumNoteLane (event.note))
            if (event.velocity > thresholds[(size_t) *lane])
                lanes |= 1 << *lane;
    }

    return lanes;
}

StepInput drumStepInput (int laneSet) noexcept
{
    // The added bit lies above the six lane bits: lane set 5 gives token 261, and no hit gives 0.
    const int token = laneSet != 0 ? (laneSet | 0x100) : 0;
    return { laneSet, token, token };
}

uint32_t ownVoiceKey (uint32_t ownValue, int64_t step, bool foldLevels) noexcept
{
    // Eleven 2-bit lane levels; anything above them would spill into the position bits.
    uint32_t levels = ownValue & 0x3FFFFF;

    if (foldLevels)
        levels = (levels | (levels << 1)) & 0x2AAAAA;

    return levels | ((uint32_t) (step & 3) << 22);
}

//==============================================================================
void BarInput::record (int position, const StepInput& input) noexcept
{
    barInputTokens[(size_t) (position & 15)] = input.token;
    inputSeen = true;
    inputHash = hashStep (inputHash, input.hashInput);
    lastHashInput = input.hashInput;
}

bool BarInput::takeDeparture (int position) noexcept
{
    const auto p = (size_t) (position & 15);

    // Positions not recorded in a bar hold token 0 and so compare as silence.
    if (! previousBarInputSeen || boundaryInserted || barInputTokens[p] == previousBarInputTokens[p])
        return false;

    boundaryInserted = true;
    return true;
}

void BarInput::startBar (bool continueHash) noexcept
{
    previousBarInputSeen = inputSeen;
    boundaryInserted = false;
    // The tokens must be copied before they are cleared. inputSeen and lastHashInput carry over
    // from bar to bar.
    previousBarInputTokens = barInputTokens;
    barInputTokens.fill (0);
    inputHash = inputHashStart;

    if (continueHash)
        inputHash = hashStep (inputHash, lastHashInput);
}

//==============================================================================
void KeyHistory::restart() noexcept
{
    history.clear();
    history.push_back (startSymbol);
}

void KeyHistory::append (uint32_t key) noexcept
{
    // Dropping before the push keeps appends within 64 keys: a full history goes to 32, then 33.
    if (history.size() >= trimSize)
        dropOldest();

    history.push_back (key);
}

void KeyHistory::insertStartBefore (size_t count) noexcept
{
    // Appends keep it at 64; only insertions without appends in between (bars played
    // without a model) could push it past the reserved room.
    if (history.size() > trimSize)
        dropOldest();

    // Clamped after any drop, since that shortens the history; a larger count would step back past
    // the beginning. Count 2 on keys a, b, c puts the start symbol between a and b.
    count = std::min (count, history.size());
    history.insert (history.end() - (std::ptrdiff_t) count, startSymbol);
}

void KeyHistory::dropOldest() noexcept
{
    // Needs at least 32 keys, which both callers ensure by their size test.
    history.erase (history.begin(), history.begin() + (std::ptrdiff_t) dropCount);
}

} // namespace pelk
