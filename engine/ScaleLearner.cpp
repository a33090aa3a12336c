/*
 * Turns note events into edits of the caller's scale, with learnKey carrying the state between
 * notes: in mode 0 it is the first key while held, in mode 1 a value of 0 or more means the root
 * is armed.
 */
#include "ScaleLearner.h"

namespace pelk
{

void ScaleLearner::setMode (int newMode) noexcept
{
    if (newMode != lastMode)
    {
        lastMode = newMode;
        learnKey = -1;
    }
}

ScaleLearner::Outcome ScaleLearner::apply (bool noteOn, int note, Scale& scale) noexcept
{
    const int pitchClass = note % 12;

    if (lastMode == (int) Mode::autoLearn)
    {
        if (! noteOn)
        {
            if (note != learnKey)
                return Outcome::none;

            learnKey = -1;
            return Outcome::finished;
        }

        if (learnKey < 0)
        {
            learnKey = note;
            scale = { pitchClass, 1 << pitchClass };
            return Outcome::changed;
        }

        // Compared by pitch class, so octaves of the first key cannot toggle the root away; the
        // release above must match the exact note.
        if (pitchClass == learnKey % 12)
            return Outcome::none;

        scale.mask ^= 1 << pitchClass;
        return Outcome::changed;
    }

    if (lastMode != (int) Mode::edit || ! noteOn)
        return Outcome::none;

    if (learnKey >= 0)
    {
        scale = { pitchClass, 1 << pitchClass };
        learnKey = -1;
        return Outcome::changed;
    }

    if (pitchClass == scale.root)
    {
        learnKey = note;
        return Outcome::none;
    }

    scale.mask ^= 1 << pitchClass;
    return Outcome::changed;
}

} // namespace pelk
