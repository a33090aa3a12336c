#pragma once

#include "InputNotes.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace scale
{

/** The weight of a note-on by its position in the bar (step number & 15). */
inline constexpr std::array<double, 16> metricalStrength { 4.0, 1.0, 1.5, 1.0, 2.5, 1.0, 1.5, 1.0,
                                                           3.0, 1.0, 1.5, 1.0, 2.5, 1.0, 1.5, 1.0 };

/** Key detection: weighs the pitch classes of a pitched input step by step, and finds the
    known scale that fits them best, keeping the scale in force unless another fits clearly
    better. The audio thread only; never allocates. */
class Detector
{
public:
    /** All weights back to zero: nothing heard. */
    void reset() noexcept { weights.fill (0.0); }

    /** One ended step: the notes sounding at its start and at its end, and its events.
        A note held through the whole step adds a little; each note-on adds its step's
        metrical strength (a note struck twice counts twice). */
    void feed (const std::bitset<128>& soundingBefore, const std::bitset<128>& soundingAfter,
               const pelk::InputNoteList& events, int64_t stepNumber) noexcept;

    /** Given the scale in force (root and absolute mask), finds the best known scale for the
        weights. Returns true, with its root and absolute mask, when it should replace the
        scale in force; false when too little was heard or the scale in force stays. */
    bool detect (int root, int mask, int& outRoot, int& outMask) const noexcept;

    /** At every bar start: older bars fade. */
    void decay() noexcept;

    const std::array<double, 12>& getWeights() const noexcept { return weights; }

private:
    double score (int root, int mask, double total) const noexcept;

    std::array<double, 12> weights {};
};

} // namespace scale
