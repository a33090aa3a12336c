/*
 * Keeps one running weight per pitch class and looks for the known scale, at any of the twelve
 * roots, that covers those weights best. feed adds the weight of each ended step, decay shrinks
 * all weights at bar starts so that recent playing dominates, and detect compares candidates
 * through score without changing the weights. The missing-note penalty and the hysteresis scale
 * with the total weight, so they count for as much after dense playing as after sparse playing.
 */
#include "ScaleDetector.h"

#include "Scales.h"

namespace scale
{

namespace
{
    constexpr double heldWeight = 0.5;
    // Decay never brings a weight to exactly zero, so a pitch class counts as unheard from here
    // down: a single 0.5 gets there after 14 bars.
    constexpr double activeAbove = 0.01;
    constexpr int minimumActive = 3;
    constexpr double minimumTotal = 8.0;
    constexpr double outsidePenalty = 2.0;
    constexpr double missingPenalty = 0.05;   // per scale note not heard, times the total
    constexpr double rootBonus = 0.3;
    constexpr double hysteresis = 0.05;       // times the total
    constexpr double barDecay = 0.75;
}

void Detector::feed (const std::bitset<128>& soundingBefore, const std::bitset<128>& soundingAfter,
                     const pelk::InputNoteList& events, int64_t stepNumber) noexcept
{
    const auto heldThrough = soundingBefore & soundingAfter;

    for (int note = 0; note < 128; ++note)
        if (heldThrough.test ((size_t) note))
            weights[(size_t) (note % 12)] += heldWeight;

    const double strength = metricalStrength[(size_t) (stepNumber & 15)];

    for (const auto& event : events)
        if (event.on != 0)
            weights[(size_t) pitchClass (event.note)] += strength;
}

double Detector::score (int root, int mask, double total) const noexcept
{
    double in = 0.0, out = 0.0;
    int missing = 0;

    for (int pc = 0; pc < 12; ++pc)
    {
        const double weight = weights[(size_t) pc];

        if (((mask >> pc) & 1) == 0)
        {
            out += weight;
            continue;
        }

        in += weight;
        missing += weight <= activeAbove ? 1 : 0;
    }

    // Relative keys share one mask, so C major and A minor differ here only by the root bonus,
    // which favours the root heard more. With a total of 20, each scale note not heard costs 1.
    return in - outsidePenalty * out - missingPenalty * total * missing + rootBonus * weights[(size_t) pitchClass (root)];
}

bool Detector::detect (int root, int mask, int& outRoot, int& outMask) const noexcept
{
    double total = 0.0;
    int active = 0;

    for (const double weight : weights)
    {
        total += weight;
        active += weight > activeAbove ? 1 : 0;
    }

    // The count of pitch classes is needed beside the total, since two note-ons on downbeats
    // already reach 4 + 4 = 8.
    if (active < minimumActive || total < minimumTotal)
        return false;

    double best = -1.0e9;
    int bestRoot = 0, bestMask = chromatic;

    // "Chromatic", the first row, is never a candidate; on equal scores the lower root,
    // then the earlier row, stays.
    for (int r = 0; r < 12; ++r)
    {
        for (size_t i = 1; i < known.size(); ++i)
        {
            const int candidate = rotateLeft (known[i].mask, r);

            if (const double s = score (r, candidate, total); s > best)
            {
                best = s;
                bestRoot = r;
                bestMask = candidate;
            }
        }
    }

    // A scale in force stays unless another fits clearly better; "Chromatic" always goes.
    if (mask != chromatic && score (root, mask, total) >= best - hysteresis * total)
        return false;

    if (bestRoot == root && bestMask == mask)
        return false;

    outRoot = bestRoot;
    outMask = bestMask;
    return true;
}

void Detector::decay() noexcept
{
    for (auto& weight : weights)
        weight *= barDecay;
}

} // namespace scale
