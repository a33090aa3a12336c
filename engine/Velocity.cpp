/*
 * Turns a uniform draw into a velocity level by subtracting a table cell's probabilities in turn
 * until nothing is left.
 */
#include "Velocity.h"

#include <algorithm>

namespace Velocity
{

Level pickLevel (double u, int length, int step) noexcept
{
    const auto& p = velocityProbabilities[std::clamp (length, 0, 15)][std::clamp (step, 0, 15)];

    // With 0.2, 0.5 and 0.3, a draw of 0.6 leaves 0.4, then -0.1, and gives mid.
    if ((u -= p[0]) <= 0.0)
        return Level::low;

    if ((u -= p[1]) <= 0.0)
        return Level::mid;

    if ((u -= p[2]) <= 0.0)
        return Level::high;

    return Level::mid;
}

} // namespace Velocity
