#pragma once

#include "Blending.h"
#include "ModelInfo.h"

#include <array>
#include <optional>

/* Reweighting a step's candidate list before the draw: a drum kit's hits locked to the
   input's onsets, and a pitched voice repeating what it played a bar or two before.
   Audio thread; nothing here allocates. */
namespace pelk
{

/** What a generated pitched step drew and played, remembered for the repeats. */
struct RepeatEntry
{
    int64_t step = -1;   // the step it was written for; -1 empty
    int32_t value = 0;   // the drawn token
    int32_t pitch = -1;  // the note it gave; -1 for a rest
};

/** Indexed by step number & 31: the last two bars. */
using RepeatHistory = std::array<RepeatEntry, 32>;

/** The kit lanes that follow the input: sd, toms, rs, cp and cb under a melody input,
    else bd (any level). */
uint32_t lockLaneMask (Voice inputVoice) noexcept;

/** The list with the entries that hit a lane of laneMask weighted by 2^(5 lock), lock
    clamped to -1..1, sorted heaviest first and normalised. The list is returned as it is
    when lock is 0 or the previous bar had no onset at this step. */
TrieDistribution lockToInput (TrieDistribution list, float lock, bool onsetInPreviousBar, uint32_t laneMask,
                              CandidateList& result) noexcept;

/** The share of the weight a remembered token gets for an output voice over an input
    voice, with "repeat" clamped to -1..1: 0 at -1, 0.8 at 1, the pair's own base at 0. */
float repeatShare (Voice outputVoice, Voice inputVoice, float repeat) noexcept;

/** The token to repeat at stepNumber: what was played two bars before, else one bar
    before, as an interval from anchor with its length; a remembered rest as a rest. A
    note more than an octave from the anchor is not repeated. */
std::optional<uint32_t> rememberedToken (const RepeatHistory& history, int64_t stepNumber, int anchor) noexcept;

/** The list scaled to 1 - share with share added to token (appended, or replacing the
    63rd entry of a full list, when it is not listed), sorted heaviest first. Returned as
    it is when share is not above 0 or the weights do not sum above 0. */
TrieDistribution repeatPhrase (TrieDistribution list, float share, uint32_t token, CandidateList& result) noexcept;

/** The note a step's intervals count from: the last anchor, or before any, the scale
    root's note at or below the middle of the note range. */
int stepAnchor (int anchorNote, int minNote, int maxNote, int scaleRoot, int scaleMask) noexcept;

} // namespace pelk
