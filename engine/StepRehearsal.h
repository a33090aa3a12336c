#pragma once

#include "DrumKit.h"
#include "HalcyraModel.h"

namespace pelk
{

/** A step's work done once ahead, on lists of its own: the step clock's arithmetic, the walk
    down the trie from the start of a history, blending, both reweightings, both draws, the
    decoding of a token and a chord; and one read of every page of the trie's bytes.

    The first step after loading otherwise pays, on the audio thread, for everything it is the
    first to touch: the engine's code and the maths library's pages, the tables they use, the
    trie's pages. A rehearsal pays for them where waiting costs nothing. It changes no state.
    Any thread but the audio thread; allocates. */
void rehearseStep (const HalcyraModel& model);

/** The same for a drum kit's trie. */
void rehearseStep (const DrumKit& kit);

} // namespace pelk
