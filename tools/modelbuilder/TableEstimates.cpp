/*
 * Turns training songs into the chord and velocity tables and prints those tables as C++ source.
 * Counting comes first: HarmonyCounts::addSong and VelocityCounts::addVoice place each note on its
 * nearest step and add to cumulative counts, so one object can take in many songs before estimate
 * is called. Each estimate blends sparse counts with a broader distribution, rounds the result to
 * fixed decimals and keeps the cells given as constants here. harmonySource and velocitySource
 * then write a finished table as text, with as many decimals as the estimates round to.
 */
#include "TableEstimates.h"

#include "Scales.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pelk::modelbuilder
{

namespace
{

// Also the index of the eighth row and column, so loops that stop before it visit just the real
// degrees.
constexpr int none = 7;   // the degree of a voice without a note

// Pseudo-counts that pull a sparse row or cell towards its prior.
constexpr double harmonyPrior = 10.0;
// Weights are in notes: a cell with 20 counted notes lies halfway between its own shares and its
// row's, and an empty cell equals its row.
constexpr double velocityCellPrior = 20.0;
constexpr double velocityRowPrior = 20.0;

// The rows of harmony::chord that the design gives.
struct GivenRow
{
    int upper, lower;
    std::array<float, 7> roots;
};

constexpr GivenRow givenChordRows[] = {
    { 0, 0, { 0.8671f, 0.0155f, 0.0145f, 0.0736f, 0.0104f, 0.0154f, 0.0035f } },
    { 0, 7, { 0.5193f, 0.0631f, 0.0287f, 0.2086f, 0.0567f, 0.0987f, 0.0248f } },
    { 7, 0, { 0.8189f, 0.0243f, 0.0275f, 0.0797f, 0.0222f, 0.0199f, 0.0075f } },
    { 2, 4, { 0.4498f, 0.0310f, 0.0815f, 0.0318f, 0.3611f, 0.0197f, 0.0250f } },
    { 2, 7, { 0.5399f, 0.0712f, 0.0897f, 0.0967f, 0.0688f, 0.1092f, 0.0245f } },
    { 7, 7, { 0.4082f, 0.0885f, 0.0656f, 0.1801f, 0.1275f, 0.0873f, 0.0427f } },
};

// The cells of Velocity::velocityProbabilities that the design gives.
struct GivenCell
{
    int length, step;
    std::array<float, 3> levels;
};

// These cells do two jobs: estimate copies them into the table unchanged, and the cells of lengths
// 1 and 2 also set the thresholds by which addVoice sorts velocities into levels.
constexpr GivenCell givenVelocityCells[] = {
    { 1, 0, { 0.030f, 0.562f, 0.409f } }, { 1, 1, { 0.034f, 0.653f, 0.313f } },
    { 1, 2, { 0.050f, 0.579f, 0.371f } }, { 1, 3, { 0.037f, 0.630f, 0.334f } },
    { 2, 0, { 0.059f, 0.530f, 0.411f } }, { 2, 1, { 0.079f, 0.598f, 0.323f } },
    { 2, 2, { 0.031f, 0.424f, 0.545f } }, { 2, 3, { 0.141f, 0.351f, 0.508f } },
    { 15, 0, { 0, 1, 0 } }, { 15, 1, { 0, 1, 0 } }, { 15, 2, { 0, 1, 0 } }, { 15, 3, { 0, 1, 0 } },
};

/** The shares of low and high notes in the given cells of short notes: a voice's notes are
    sorted into the levels in these shares. */
std::pair<double, double> givenShortNoteShares()
{
    // The cells of length 15 are all mid and would pull both shares down, so they stay out. The
    // other eight give about 0.058 low and 0.402 high, which leaves 0.54 for mid.
    double lowShare = 0, highShare = 0;
    int cells = 0;
    for (const auto& cell : givenVelocityCells)
        if (cell.length <= 2)
        {
            lowShare += cell.levels[0];
            highShare += cell.levels[2];
            ++cells;
        }
    return { lowShare / cells, highShare / cells };
}

/** Probabilities rounded to places decimals that sum to exactly 1: the largest takes up
    what the rounding left over. */
template <size_t n>
std::array<float, n> roundedDistribution (const std::array<double, n>& p, int places)
{
    const auto unit = std::pow (10.0, places);
    std::array<long long, n> units {};
    for (size_t i = 0; i < n; ++i)
        units[i] = std::llround (p[i] * unit);

    // The correction is made in whole units, before the division, so no floating-point error
    // enters the sum. Three equal thirds at 3 places become 333 each, 999 in all, and the first of
    // them is raised to 334. Taking the largest value keeps the relative change small.
    const auto largest = (size_t) (std::max_element (p.begin(), p.end()) - p.begin());
    units[largest] += (long long) unit - std::accumulate (units.begin(), units.end(), 0LL);

    std::array<float, n> rounded {};
    for (size_t i = 0; i < n; ++i)
        rounded[i] = (float) ((double) units[i] / unit);
    return rounded;
}

/** (counts + weight × prior) normalised; prior sums to 1. */
template <size_t n>
std::array<double, n> smoothed (const std::array<double, n>& counts, const std::array<double, n>& prior, double weight)
{
    // The positive weight keeps the divisor above zero, so a row without counts comes out as the
    // prior itself. With weight 10, a row of 30 counts is three parts counts and one part prior.
    const auto total = std::accumulate (counts.begin(), counts.end(), 0.0) + weight;
    std::array<double, n> p {};
    for (size_t i = 0; i < n; ++i)
        p[i] = (counts[i] + weight * prior[i]) / total;
    return p;
}

template <size_t n>
std::array<double, n> widened (const std::array<float, n>& p)
{
    std::array<double, n> wide {};
    std::copy (p.begin(), p.end(), wide.begin());
    return wide;
}

template <size_t n>
std::array<double, n> normalised (std::array<double, n> p)
{
    // A total of zero gives an even distribution instead of a division by zero; the velocity
    // estimate relies on this when nothing has been counted.
    const auto total = std::accumulate (p.begin(), p.end(), 0.0);
    for (auto& value : p)
        value = total > 0 ? value / total : 1.0 / n;
    return p;
}

// Halves go up for negative times too: 2.5 becomes 3 and -0.5 becomes 0, where std::round would
// give -1.
int roundedStep (double time) noexcept
{
    return (int) std::floor (time + 0.5);
}

/** The notes sounding at step: from their onset step up to the step nearest their end,
    for one step at least. */
std::vector<int> soundingAt (const std::vector<songs::SongNote>& notes, int step)
{
    std::vector<int> pitches;
    for (const auto& note : notes)
    {
        // The end step is exclusive. A note at 3.0 with length 0.2 ends nearest step 3, so the
        // minimum of start + 1 is what makes it sound at step 3 at all.
        const auto start = roundedStep (note.start);
        if (start <= step && step < std::max (start + 1, roundedStep (note.start + note.length)))
            pitches.push_back (note.note);
    }
    return pitches;
}

juce::String floatLiteral (float value, int places)
{
    // The decimal point that the fixed places produce is needed before the suffix: 0 has to print
    // as 0.000f, since 0f is not a valid literal.
    return juce::String (value, places) + "f";
}

} // namespace

int keyDegree (int note, int tonic, int mask) noexcept
{
    if (scale::countNotes (mask) != 7)
        return -1;
    // The double modulo brings degrees below the tonic into range as well: -1 becomes 6, and 8
    // becomes 1.
    return (scale::degreeOf (scale::snap (note, mask), tonic, mask) % 7 + 7) % 7;
}

//==============================================================================
void HarmonyCounts::add (int upper, int lower, int root)
{
    // One call can raise up to four rows: add (2, 4, 0) counts root 0 in (7, 7), (2, 7), (7, 4)
    // and (2, 4). The tests against none keep a silent voice from counting the same row twice. The
    // degrees are used as indices without a check, so a -1 from keyDegree must not get here.
    const auto r = (size_t) root;
    counts[none][none][r] += 1.0;
    if (upper != none)
        counts[(size_t) upper][none][r] += 1.0;
    if (lower != none)
        counts[none][(size_t) lower][r] += 1.0;
    if (upper != none && lower != none)
        counts[(size_t) upper][(size_t) lower][r] += 1.0;
}

void HarmonyCounts::addSong (const std::vector<songs::SongNote>& upper, const std::vector<songs::SongNote>& lower,
                             const std::vector<std::vector<int>>& barRoots, int tonic, int mask)
{
    // Without this test keyDegree would return -1 below, and add would use it as an index.
    if (scale::countNotes (mask) != 7)
        return;

    // Both voices' onsets are merged and made unique, so a step where both start, or where a chord
    // starts, counts as one moment.
    std::vector<int> onsets;
    for (const auto* voice : { &upper, &lower })
        for (const auto& note : *voice)
            onsets.push_back (roundedStep (note.start));
    std::sort (onsets.begin(), onsets.end());
    onsets.erase (std::unique (onsets.begin(), onsets.end()), onsets.end());

    for (const auto step : onsets)
    {
        const auto bar = step / 16;
        // The test for a negative step is needed besides the bar test, because -1 / 16 is 0 and
        // would pass as the first bar.
        if (step < 0 || bar >= (int) barRoots.size() || barRoots[(size_t) bar].empty())
            continue;

        // The chords of a bar share it equally.
        const auto& roots = barRoots[(size_t) bar];
        // Two chords change at step 8. With three, steps 0 to 5 take the first, 6 to 10 the second
        // and 11 to 15 the third.
        const auto rootClass = roots[(size_t) ((step % 16) * (int) roots.size() / 16)];
        // The root is tested before keyDegree, which would snap a root outside the key to a
        // neighbour and count it under a wrong degree. The voices' notes are not tested this way
        // and do get snapped.
        if (((mask >> scale::pitchClass (rootClass)) & 1) == 0)
            continue;

        const auto upperNotes = soundingAt (upper, step);
        const auto lowerNotes = soundingAt (lower, step);
        const auto degreeOf = [tonic, mask] (int note) { return keyDegree (note, tonic, mask); };

        // At least one voice has a note here, since each step in onsets is the start of a note and
        // a note sounds at its own onset step.
        add (upperNotes.empty() ? none : degreeOf (*std::max_element (upperNotes.begin(), upperNotes.end())),
             lowerNotes.empty() ? none : degreeOf (*std::min_element (lowerNotes.begin(), lowerNotes.end())),
             keyDegree (rootClass, tonic, mask));
    }
}

// The raw count behind a row, before smoothing. total (7, 7) is the number of add calls, because
// each of them raises that row.
double HarmonyCounts::total (int upper, int lower) const noexcept
{
    const auto& row = counts[(size_t) upper][(size_t) lower];
    return std::accumulate (row.begin(), row.end(), 0.0);
}

HarmonyTable HarmonyCounts::estimate() const
{
    HarmonyTable table {};
    std::array<std::array<bool, 8>, 8> given {};
    for (const auto& row : givenChordRows)
    {
        table[(size_t) row.upper][(size_t) row.lower] = row.roots;
        given[(size_t) row.upper][(size_t) row.lower] = true;
    }

    // Given rows are passed over, so counts gathered for them have no effect on the table.
    const auto fill = [&] (int u, int l, const std::array<double, 7>& prior)
    {
        if (! given[(size_t) u][(size_t) l])
            table[(size_t) u][(size_t) l] = roundedDistribution (smoothed (counts[(size_t) u][(size_t) l], prior, harmonyPrior), 4);
    };

    // One voice alone leans on the chords of the whole corpus; two voices on what each
    // suggests alone, taken as independent evidence.
    const auto corpus = widened (table[none][none]);
    // These rows must be finished before the loop over pairs, which reads them for its priors. Row
    // (7, 7) is never filled here and has to come from givenChordRows.
    for (int d = 0; d < none; ++d)
    {
        fill (d, none, corpus);
        fill (none, d, corpus);
    }

    for (int u = 0; u < none; ++u)
        for (int l = 0; l < none; ++l)
        {
            std::array<double, 7> prior {};
            // Dividing by the corpus share keeps it from being counted twice: 0.5 and 0.6 over a
            // corpus share of 0.4 give 0.75 before normalising. The floor of 1e-4 prevents a
            // division by zero.
            for (size_t k = 0; k < 7; ++k)
                prior[k] = (double) table[(size_t) u][none][k] * (double) table[none][(size_t) l][k] / std::max (1e-4, corpus[k]);
            fill (u, l, normalised (prior));
        }

    return table;
}

//==============================================================================
void VelocityCounts::add (int length, int step, Level level)
{
    // Lengths above 15 share the last row, and the mask maps any step to its place in the bar, so
    // step 17 counts at 1.
    counts[(size_t) std::clamp (length, 0, 15)][(size_t) (step & 15)][(size_t) level] += 1.0;
}

void VelocityCounts::addVoice (const std::vector<songs::SongNote>& notes)
{
    if (notes.empty())
        return;

    std::vector<int> velocities;
    std::vector<int> onsets;
    for (const auto& note : notes)
    {
        velocities.push_back (note.velocity);
        onsets.push_back (roundedStep (note.start));
    }
    std::sort (velocities.begin(), velocities.end());
    std::sort (onsets.begin(), onsets.end());
    onsets.erase (std::unique (onsets.begin(), onsets.end()), onsets.end());

    const auto [lowShare, highShare] = givenShortNoteShares();
    const auto count = (double) velocities.size();

    for (const auto& note : notes)
    {
        // Where the note's velocity ranks among the voice's, ties sharing their middle rank.
        const auto below = std::lower_bound (velocities.begin(), velocities.end(), note.velocity) - velocities.begin();
        const auto equal = std::upper_bound (velocities.begin(), velocities.end(), note.velocity) - velocities.begin() - below;
        // In a voice of ten different velocities the ranks run from 0.05 to 0.95, which gives one
        // low, five mid and four high. If all velocities are equal, each note has rank 0.5 and is
        // mid.
        const auto rank = ((double) below + 0.5 * (double) equal) / count;
        const auto level = rank < lowShare ? low : (rank > 1.0 - highShare ? high : mid);

        const auto onset = roundedStep (note.start);
        if (onset < 0)
            continue;
        // The next onset is strictly later, so notes of one chord do not cut each other and the
        // length stays at least 1. A note of 6 steps at step 4 with the next onset at step 8
        // counts as 4.
        auto length = std::max (1, roundedStep (note.length));
        if (const auto next = std::upper_bound (onsets.begin(), onsets.end(), onset); next != onsets.end())
            length = std::min (length, *next - onset);
        add (std::min (length, 15), onset, level);
    }
}

VelocityTable VelocityCounts::estimate() const
{
    std::array<double, 3> everyLength {};
    for (const auto& row : counts)
        for (const auto& cell : row)
            for (size_t i = 0; i < 3; ++i)
                everyLength[i] += cell[i];
    const auto overall = normalised (everyLength);

    VelocityTable table {};
    for (size_t length = 1; length < 16; ++length)
    {
        std::array<double, 3> rowCounts {};
        for (const auto& cell : counts[length])
            for (size_t i = 0; i < 3; ++i)
                rowCounts[i] += cell[i];
        // Smoothing goes down in two stages: the row leans on the levels of all lengths, then each
        // cell leans on its row. A length that never occurred thus ends up with the overall
        // shares.
        const auto row = smoothed (rowCounts, overall, velocityRowPrior);

        for (size_t step = 0; step < 16; ++step)
            table[length][step] = roundedDistribution (smoothed (counts[length][step], row, velocityCellPrior), 3);
    }

    for (const auto& cell : givenVelocityCells)
        table[(size_t) cell.length][(size_t) cell.step] = cell.levels;

    // This copy comes after the given cells are written, so that length 0 receives the given
    // values of length 1 too.
    table[0] = table[1];
    return table;
}

//==============================================================================
juce::String harmonySource (const HarmonyTable& table)
{
    juce::String text;
    text << "// Generated by pelk_model_builder (tools/modelbuilder/build-models.sh) from the training corpus.\n"
         << "// Rows (0, 0), (0, 7), (7, 0), (2, 4), (2, 7) and (7, 7) are the product's own harmony data;\n"
         << "// every other row holds the chord roots of the corpus's charts under the scale degrees of\n"
         << "// its melody and bass voices.\n"
         << "#include \"Harmony.h\"\n\nnamespace harmony\n{\n\nconst float chord[8][8][7] = {\n";

    for (size_t u = 0; u < 8; ++u)
    {
        text << "    {\n";
        for (size_t l = 0; l < 8; ++l)
        {
            juce::StringArray cells;
            for (const auto p : table[u][l])
                cells.add (floatLiteral (p, 4));
            text << "        { " << cells.joinIntoString (", ") << " }" << (l < 7 ? "," : "") << "\n";
        }
        text << "    }" << (u < 7 ? "," : "") << "\n";
    }

    text << "};\n\n} // namespace harmony\n";
    return text;
}

juce::String velocitySource (const VelocityTable& table)
{
    juce::String text;
    text << "// Generated by pelk_model_builder (tools/modelbuilder/build-models.sh) from the training corpus.\n"
         << "// Lengths 1 and 2 at steps 0..3, and length 15 at steps 0..3, are the product's own data;\n"
         << "// every other cell holds the velocity levels of the corpus's pitched notes of that length\n"
         << "// at that step. Length 0 reads as 1.\n"
         << "#include \"Velocity.h\"\n\nnamespace Velocity\n{\n\nconst float velocityProbabilities[16][16][3] = {\n";

    for (size_t length = 0; length < 16; ++length)
    {
        text << "    {";
        for (size_t step = 0; step < 16; ++step)
        {
            juce::StringArray levels;
            for (const auto p : table[length][step])
                levels.add (floatLiteral (p, 3));
            // Four cells go on a line, one line for each beat of the bar.
            text << (step % 4 == 0 ? "\n      " : " ") << "{ " << levels.joinIntoString (", ") << " }" << (step < 15 ? "," : "");
        }
        text << " }" << (length < 15 ? "," : "") << "\n";
    }

    text << "};\n\n} // namespace Velocity\n";
    return text;
}

} // namespace pelk::modelbuilder
