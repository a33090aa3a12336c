#pragma once

#include "ContextCounts.h"
#include "ModelInfo.h"
#include "SongSteps.h"

#include <optional>

/* Songs turned into counted contexts with the engine's own keys, so that what is counted
   here is what the engine walks when it plays. */
namespace pelk::modelbuilder
{

/** The deepest context the engine looks up. */
inline constexpr int contextDepth = 16;

/** The input key of every step, as the engine makes it when the step has ended: the value of
    a pitched input (the interval of its newest start while it sounds) or the lane set of a
    drum input, with the step's position class. */
std::vector<uint32_t> inputKeys (const std::vector<InputNoteList>& events, bool drumInput);

/** The tokens a model with this output voice draws to play the song's output notes. */
std::vector<DrawnStep> outputTokens (const std::vector<songs::SongNote>& output, Voice outputVoice, int steps, int tonic);

/** Counts a song into a model: each drawn output token after the input history that the
    engine holds at that step (a start symbol, then the keys of every ended step) and after
    the position node of its step in the bar. */
void countModelSong (const std::vector<uint32_t>& keys, const std::vector<DrawnStep>& drawn, int source, ContextCounts& counts);

/** Counts a song's drums into a drum kit: every step's kit value after the own-voice history
    that restarts at each bar start (as with the bar boundary on), then after the longer
    contexts that reach back over the bar line (as with it off), and after the position node. */
void countKitSong (const std::vector<uint32_t>& values, ContextCounts& counts);

/** True when a kick (note 35 or 36) starts on every beat of at least nine bars in ten. */
bool kickOnEveryBeat (const std::vector<songs::SongNote>& drums, int bars);

} // namespace pelk::modelbuilder
