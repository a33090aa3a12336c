/*
 * Draws one token from a weighted candidate list, after a temperature, an optional ban on rests
 * and a top-p cut. seededDraw depends on its arguments alone, so equal input gives an equal token,
 * while freshDraw takes a new random number from the generator. Both add up probability in list
 * order until the cut, so the list should come heaviest first. reseedStep decides by chance
 * whether a step's stored seed is replaced.
 */
#include "Sampling.h"
#include "Groove.h"
#include "Scales.h"

#include <algorithm>
#include <cmath>

namespace pelk
{

uint64_t splitMix (uint64_t x) noexcept
{
    constexpr uint64_t golden = 0x9E3779B97F4A7C15ull;

    // The SplitMix64 mixer; unsigned overflow wraps and is part of the method. Neighbouring
    // inputs, such as seed + key for adjacent keys, come out unrelated.
    uint64_t z = x * golden + golden;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double unitInterval (uint64_t mixed) noexcept
{
    // Takes the top 53 bits, as many as a double holds. The added half keeps the result above 0,
    // so its logarithm in seededDraw is finite.
    return ((double) (mixed >> 11) + 0.5) * 0x1.0p-53;
}

uint32_t DegreeKey::keyOf (uint32_t value) const noexcept
{
    const auto length = (value >> 8) & 0xF;
    // The token goes through range and scale fitting first, so tokens of equal length that end on
    // the same degree get the same key and hence the same random number.
    const int note = scale::fitToRange (anchor + (int) (value & 0xFF) - 12, minNote, maxNote);
    const int pitch = scale::toScale (note, scaleMask, minNote, maxNote);
    const int degree = scaleMask == scale::chromatic ? pitch : scale::degreeOf (pitch, scaleRoot, scaleMask);

    // The mask folds a negative offset into ten bits, -1 becoming 0x3FF, so it can't spill into
    // the length above.
    return ((length << 10) | ((uint32_t) (degree - base) & 0x3FF)) ^ 0x100200u;
}

namespace
{
    struct Tempered
    {
        TrieDistribution list;
        double inverseTemperature;
        const DrawSettings& settings;

        bool counts (int i) const noexcept
        {
            return ! (settings.noRest && isRest (list.entries[i].value, settings.path));
        }

        double weight (int i) const noexcept
        {
            return std::pow ((double) list.entries[i].weight, inverseTemperature);
        }

        double sum() const noexcept
        {
            double total = 0.0;
            for (int i = 0; i < list.count; ++i)
                if (counts (i))
                    total += weight (i);
            return total;
        }
    };

    Tempered temper (TrieDistribution list, const DrawSettings& settings) noexcept
    {
        list.count = std::clamp (list.count, 0, maxCandidates);
        // The lower bound keeps the division finite. At 0.5 the exponent is 2, so weights 0.8 and
        // 0.2 become 0.64 and 0.04, about 94 and 6 percent.
        const double temperature = (double) std::clamp (settings.temperature, 0.1f, 2.0f);
        return { list, 1.0 / temperature, settings };
    }

    double nucleus (const DrawSettings& settings) noexcept
    {
        return (double) std::clamp (settings.topP, 0.1f, 1.0f);
    }
}

std::optional<uint32_t> seededDraw (TrieDistribution list, uint64_t seed, const DrawSettings& settings,
                                    const DegreeKey* degreeKey) noexcept
{
    const auto tempered = temper (list, settings);
    const double sum = tempered.sum();

    // Reached with an empty list, or when only rests are left and noRest bans them.
    if (! (sum > 0.0))
        return std::nullopt;

    const double topP = nucleus (settings);
    double cumulative = 0.0;
    std::optional<uint32_t> best;
    double bestScore = 0.0;

    for (int i = 0; i < tempered.list.count; ++i)
    {
        if (tempered.counts (i))
        {
            const uint32_t value = tempered.list.entries[i].value;
            const double q = tempered.weight (i) / sum;
            cumulative += q;

            const bool degreeKeyed = degreeKey != nullptr && ((value >> 8) & 0xF) != 0;
            const uint32_t key = degreeKeyed ? degreeKey->keyOf (value) : value;
            const double u = unitInterval (splitMix (seed + key));
            // Gumbel-max sampling: with independent noise, the highest log(q) plus noise wins with
            // probability q. The noise hangs on seed and key alone, so slightly changed weights
            // often keep the same winner.
            const double score = std::log (q) - std::log (-std::log (u));

            if (! best.has_value() || score > bestScore)
            {
                best = value;
                bestScore = score;
            }
        }

        // Tested after scoring, so the entry that crosses topP still takes part.
        if (cumulative >= topP)
            break;
    }

    return best;
}

std::optional<uint32_t> freshDraw (TrieDistribution list, const DrawSettings& settings, juce::Random& random) noexcept
{
    const auto tempered = temper (list, settings);
    const double sum = tempered.sum();

    if (! (sum > 0.0))
        return std::nullopt;

    const double topP = nucleus (settings);
    double mass = 0.0;
    int size = tempered.list.count;

    for (int i = 0; i < tempered.list.count; ++i)
    {
        if (! tempered.counts (i))
            continue;

        mass += tempered.weight (i) / sum;

        if (mass >= topP)
        {
            size = i + 1;
            break;
        }
    }

    // Scaling by mass spares a second normalisation. Probabilities 0.5, 0.3 and 0.2 with topP 0.7
    // keep two entries and mass 0.8; a random 0.75 gives 0.6, which picks the second.
    double target = mass * random.nextDouble();
    std::optional<uint32_t> last;

    for (int i = 0; i < size; ++i)
    {
        if (! tempered.counts (i))
            continue;

        last = tempered.list.entries[i].value;
        target -= tempered.weight (i) / sum;

        if (target <= 0.0)
            return last;
    }

    // Rounding can leave target a trace above 0 after the last entry, which is then the answer.
    return last;
}

bool reseedStep (float variation, juce::Random& random, juce::uint64& stepSeed) noexcept
{
    // Returns before the generator is used, so its sequence doesn't advance.
    if (variation >= 1.0f)
        return false;

    const float u = random.nextFloat();

    // The cube makes low settings rare: 0.5 reseeds about one time in eight, and 0 or less never
    // does.
    if (! (variation * variation * variation > u))
        return false;

    stepSeed = nextInt64 (random);
    return true;
}

} // namespace pelk
