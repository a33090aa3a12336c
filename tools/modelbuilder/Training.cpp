/*
 * Turns songs into context counts for two kinds of model. For a voice that answers an input,
 * inputKeys supplies the history and outputTokens the tokens drawn, and countModelSong joins them
 * by step number, so both must start at the same step 0. For a drum kit, countKitSong derives the
 * history from the kit values themselves. kickOnEveryBeat stands apart and only examines the
 * notes.
 */
#include "Training.h"

#include "HalcyraModel.h"
#include "InputAnalysis.h"

#include <cmath>
#include <set>

namespace pelk::modelbuilder
{

std::vector<uint32_t> inputKeys (const std::vector<InputNoteList>& events, bool drumInput)
{
    // Only the key function is used: a model that is not legacy, with no trie.
    const HalcyraModel keyMaker { ModelInfo {} };
    constexpr std::array<int, 6> everyHit {};

    // One analyser goes through the steps in order, so that what it holds from earlier steps, such
    // as a sounding note, reaches the later ones.
    PitchedInput pitched;
    std::vector<uint32_t> keys;
    keys.reserve (events.size());
    for (size_t step = 0; step < events.size(); ++step)
    {
        const auto input = drumInput ? drumStepInput (drumLaneSet (events[step], everyHit)) : pitched.analyse (events[step]);
        keys.push_back (keyMaker.zuzevaKey (input.value, (int64_t) step));
    }
    return keys;
}

std::vector<DrawnStep> outputTokens (const std::vector<songs::SongNote>& output, Voice outputVoice, int steps, int tonic)
{
    if (outputVoice != Voice::Drums)
        return pitchedTokens (output, steps, tonic, outputVoice == Voice::Bass);

    // Drums draw at each step, silent ones included, whereas a pitched voice draws nothing while a
    // note is held.
    std::vector<DrawnStep> drawn;
    const auto values = kitValues (output, steps);
    for (size_t step = 0; step < values.size(); ++step)
        drawn.push_back ({ (int) step, modelDrumTokenOf (values[step]) });
    return drawn;
}

void countModelSong (const std::vector<uint32_t>& keys, const std::vector<DrawnStep>& drawn, int source, ContextCounts& counts)
{
    std::vector<uint32_t> history { startSymbol };
    history.insert (history.end(), keys.begin(), keys.end());

    counts.startSource (source);
    for (const auto& step : drawn)
    {
        if (step.step < 0 || (size_t) step.step > keys.size())
            continue;
        // The start symbol shifts the keys by one, so 1 + step is the length of the history before
        // the step: at step 5 it covers the start symbol and keys 0 to 4, not key 5.
        counts.count (history, 1 + (size_t) step.step, step.token, contextDepth, 1, step.step & 15);
        counts.count ({ positionSymbol (step.step & 15) }, 1, step.token, 1, 1, step.step & 15);
    }
}

void countKitSong (const std::vector<uint32_t>& values, ContextCounts& counts)
{
    std::vector<uint32_t> ownKeys;
    for (size_t step = 0; step < values.size(); ++step)
        ownKeys.push_back (ownVoiceKey (values[step], (int64_t) step, false));

    std::vector<uint32_t> whole { startSymbol };
    whole.insert (whole.end(), ownKeys.begin(), ownKeys.end());

    // At step 20, bar holds the start symbol and keys 16 to 19. The second count therefore begins
    // at depth 5, where key 15 takes the start symbol's place. In the first bar both histories are
    // the same, so a second count would double it.
    for (size_t step = 0; step < values.size(); ++step)
    {
        const auto barStart = step & ~(size_t) 15;
        std::vector<uint32_t> bar { startSymbol };
        bar.insert (bar.end(), ownKeys.begin() + (ptrdiff_t) barStart, ownKeys.begin() + (ptrdiff_t) step);

        const auto stepInBar = (int) step & 15;
        counts.count (bar, bar.size(), values[step], contextDepth, 1, stepInBar);
        // The bar's own keys and the start symbol were counted above; from the start
        // symbol's depth on, the continuing history holds the previous bar's keys instead.
        if (barStart > 0)
            counts.count (whole, 1 + step, values[step], contextDepth, (int) bar.size(), stepInBar);
        counts.count ({ positionSymbol (stepInBar) }, 1, values[step], 1, 1, stepInBar);
    }
}

bool kickOnEveryBeat (const std::vector<songs::SongNote>& drums, int bars)
{
    std::set<int> kickSteps;
    for (const auto& note : drums)
        if (note.note == 35 || note.note == 36)
            kickSteps.insert ((int) std::floor (note.start + 0.5));

    int steady = 0;
    for (int bar = 0; bar < bars; ++bar)
    {
        bool everyBeat = true;
        for (int beat = 0; beat < 4; ++beat)
            everyBeat = everyBeat && kickSteps.count (bar * 16 + beat * 4) > 0;
        steady += everyBeat ? 1 : 0;
    }
    // Whole-number arithmetic avoids rounding: ten bars need nine steady ones, but with nine bars
    // or fewer all must be steady.
    return bars > 0 && steady * 10 >= bars * 9;
}

} // namespace pelk::modelbuilder
