// The built VST3 and LV2 binaries in a host of the test suite, timed as real hosts time their
// transport: positions rounded to ticks, tempo ramps, skipped periods, loops without loop
// points and a pre-roll that holds its time. Every step starts once on its sample, and every
// note is whole: a key never starts again while it sounds.
#include "HostTiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace pelk::host;

namespace
{
    constexpr int drumChannel = 10, bassDrum = 36;

    double roundDown (double x) { return std::floor (x); }
    double roundNearest (double x) { return std::round (x); }

    std::string formatName (const testing::TestParamInfo<Format>& info) { return nameOf (info.param); }

    /** The exact sample of each step boundary the transport passes in a block, at its tempo. */
    void addBoundaries (const Transport& transport, int numSamples, std::vector<double>& boundaries)
    {
        const double perStep = transport.samplesPerQuarter() / 4.0;
        for (double step = std::ceil (transport.quarters * 4.0); (step - transport.quarters * 4.0) * perStep < numSamples; step += 1.0)
            boundaries.push_back ((double) transport.time + (step - transport.quarters * 4.0) * perStep);
    }

    /** A bass drum on every beat of a pass of quarterNotes, at the pass's samples. */
    std::vector<MidiEvent> kicksIn (long long passSample, int numSamples, double samplesPerQuarter, int quarterNotes)
    {
        std::vector<MidiEvent> input;
        for (int beat = 0; beat < quarterNotes; ++beat)
        {
            const auto at = (long long) std::llround (beat * samplesPerQuarter) + 10 - passSample;
            if (at >= 0 && at < numSamples)
                input.push_back ({ (int) at, { 0x99, bassDrum, 100 } });
        }
        return input;
    }
}

class HostTiming : public testing::TestWithParam<Format> {};

TEST_P (HostTiming, RoundedPositionsPlaceEveryStepWithinASampleOfTheExactGrid)
{
    // The musical position rounded to 1/1920 of a quarter (down, as a tick count is) and to
    // 1/960 (to the nearest); the time in samples exact.
    const struct { double ticks; double (*round) (double); } roundings[] = { { 1920.0, roundDown }, { 960.0, roundNearest } };
    const auto format = load (GetParam(), everyStepBundles());

    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto instance = format->instantiate (sampleRate);

        for (const auto& rounding : roundings)
            for (const double bpm : { 90.0, 120.0, 174.0 })
                for (const int blockSize : { 64, 512, 4096 })
                {
                    SCOPED_TRACE (testing::Message() << "1/" << rounding.ticks << ", " << sampleRate << " Hz, " << bpm
                                                     << " bpm, blocks of " << blockSize);
                    Transport transport { sampleRate, bpm };
                    transport.ticksPerQuarter = rounding.ticks;
                    transport.round = rounding.round;

                    Player player (*instance);
                    const double perStep = transport.samplesPerQuarter() / 4.0;
                    while ((double) transport.time < 32.0 * perStep)
                        player.play (transport, blockSize);
                    player.stop (transport);

                    const auto starts = noteOnsOf (player.events, drumChannel, bassDrum);
                    ASSERT_GE (starts.size(), 32u);

                    for (size_t step = 0; step < starts.size(); ++step)
                        ASSERT_NEAR ((double) starts[step], (double) step * perStep, 1.0) << "step " << step;

                    const auto keys = checkKeys (player.events);
                    EXPECT_EQ (keys.overlaps, 0);
                    EXPECT_EQ (keys.strayNoteOffs + keys.stillSounding, 0);
                }
    }
}

TEST_P (HostTiming, TempoRampsAndSkippedPeriodsStartEveryStepOnceWithoutOverlaps)
{
    struct Case
    {
        const char* name;
        std::function<double (double)> tempoAt;
        int skipEvery;   // the host skips a period after so many blocks; 0 never
    };

    const Case cases[] = {
        { "100 to 140 bpm over 4 bars", [] (double q) { return 100.0 + 40.0 * std::clamp ((q - 4.0) / 16.0, 0.0, 1.0); }, 0 },
        { "60 to 200 bpm over 4 bars", [] (double q) { return 60.0 + 140.0 * std::clamp ((q - 4.0) / 16.0, 0.0, 1.0); }, 0 },
        { "120 bpm, a period skipped now and then", [] (double) { return 120.0; }, 7 },
        { "100 to 140 bpm, a period skipped now and then", [] (double q) { return 100.0 + 40.0 * std::clamp ((q - 4.0) / 16.0, 0.0, 1.0); }, 5 },
    };

    const auto everyStep = load (GetParam(), everyStepBundles());
    const auto melody = load (GetParam(), melodyBundles());

    for (const auto& c : cases)
        for (const int blockSize : { 512, 4096 })
            for (auto* format : { everyStep.get(), melody.get() })
            {
                SCOPED_TRACE (testing::Message() << c.name << ", blocks of " << blockSize << (format == melody.get() ? ", melody" : ""));
                const auto instance = format->instantiate (48000.0);
                Transport transport;
                transport.tempoAt = c.tempoAt;
                transport.bpm = c.tempoAt (0.0);
                transport.ticksPerQuarter = 1920.0;
                transport.round = roundDown;

                Player player (*instance);
                std::vector<double> boundaries;

                for (int block = 1; transport.quarters < 28.0; ++block)
                {
                    addBoundaries (transport, blockSize, boundaries);
                    player.play (transport, blockSize, kicksIn (transport.time, blockSize, transport.samplesPerQuarter(), 1000));

                    if (c.skipEvery > 0 && block % c.skipEvery == 0)
                    {
                        addBoundaries (transport, blockSize, boundaries);
                        transport.advance (blockSize);
                    }
                }

                player.stop (transport);

                const auto keys = checkKeys (player.events);
                EXPECT_EQ (keys.overlaps, 0) << "same-key overlaps";
                EXPECT_EQ (keys.strayNoteOffs + keys.stillSounding, 0);

                if (format == melody.get())
                {
                    EXPECT_GT (keys.noteOns, 20) << "the melody plays";
                    continue;
                }

                // One start per boundary, in order, each at its place or, when the host skipped
                // the period that held it, at the first sample after the skip.
                const auto starts = noteOnsOf (player.events, drumChannel, bassDrum);
                ASSERT_EQ (starts.size(), boundaries.size());

                for (size_t step = 0; step < starts.size(); ++step)
                    ASSERT_NEAR ((double) starts[step], boundaries[step], c.skipEvery > 0 ? blockSize + 1.0 : 1.0) << "step " << step;
            }
}

TEST_P (HostTiming, TwoBarLoopsWithoutLoopPointsPlayEveryPassAlike)
{
    // The host jumps back at the loop's end without telling it is looping, as every LV2 host
    // and VST3 hosts without cycle information do.
    const auto everyStep = load (GetParam(), everyStepBundles());
    const auto melody = load (GetParam(), melodyBundles());
    const long long passLength = 8 * 24000;

    for (const bool musical : { true, false })
        for (const int blockSize : { 512, 4096 })
            for (auto* format : { everyStep.get(), melody.get() })
            {
                SCOPED_TRACE (testing::Message() << (musical ? "musical position" : "time only") << ", blocks of " << blockSize
                                                 << (format == melody.get() ? ", melody" : ""));
                const auto instance = format->instantiate (48000.0);

                // Passes that replay the same bars alike: no variation.
                instance->setParameterFromHost ("variation", 0.0f);
                instance->process (Transport().block (64, false));

                Transport transport;
                transport.musical = musical;
                Player player (*instance);
                std::vector<std::vector<std::pair<long long, int>>> passes;

                for (int pass = 0; pass < 8; ++pass)
                {
                    const auto first = player.events.size();
                    transport.locate (0.0, 0);

                    for (long long played = 0; played < passLength;)
                    {
                        const int size = (int) std::min<long long> (blockSize, passLength - played);
                        player.play (transport, size, kicksIn (played, size, 24000.0, 8));
                        played += size;
                    }

                    passes.emplace_back();
                    for (auto i = first; i < player.events.size(); ++i)
                        if (player.events[i].isNoteOn())
                            passes.back().emplace_back (player.events[i].sample, player.events[i].pitch);
                }

                player.stop (transport);

                EXPECT_GE (passes[0].size(), 8u) << "the voice plays";

                if (format == everyStep.get())
                {
                    EXPECT_EQ (passes[0].size(), 32u);
                    for (size_t step = 0; step < passes[0].size(); ++step)
                        EXPECT_EQ (passes[0][step].first, (long long) step * 6000) << "step " << step;
                }

                for (size_t pass = 1; pass < passes.size(); ++pass)
                    EXPECT_EQ (passes[pass], passes[0]) << "pass " << pass;

                // The shortest length of either model is a step; a note-off comes 5 samples early.
                const auto keys = checkKeys (player.events);
                EXPECT_EQ (keys.overlaps, 0);
                EXPECT_EQ (keys.strayNoteOffs + keys.stillSounding, 0);
                EXPECT_GE (keys.shortestNote, format == everyStep.get() ? 3000 - 5 : 6000 - 5) << "no stray short note at the wrap";
            }
}

TEST_P (HostTiming, APreRollThatHoldsTheTimeAtZeroStartsStepZeroOnce)
{
    // JUCE's VST3 client gives a negative time as 0; an LV2 host may hold its frame at 0.
    const auto format = load (GetParam(), everyStepBundles());
    const auto instance = format->instantiate (48000.0);
    Player player (*instance);
    Transport transport;
    transport.musical = false;

    for (int block = 8; block > 0; --block)
    {
        auto preRoll = transport.block (4096);
        preRoll.position = GetParam() == Format::vst3 ? -4096LL * block : 0;
        const auto output = instance->process (preRoll);
        for (const auto& event : output)
            player.events.push_back ({ 0, event.bytes[0], event.bytes[1] });
    }

    while (transport.time + 4096 <= 16 * 6000)
        player.play (transport, 4096);
    player.stop (transport);

    const auto starts = noteOnsOf (player.events, drumChannel, bassDrum);
    ASSERT_EQ (starts.size(), 16u) << "steps 0 to 15, each once";

    for (size_t step = 1; step < starts.size(); ++step)
        EXPECT_EQ (starts[step], (long long) step * 6000) << "step " << step;

    EXPECT_EQ (checkKeys (player.events).overlaps, 0);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostTiming, testing::Values (Format::vst3, Format::lv2), formatName);

TEST (HostTimingLv2, PositionsWithBarAndBarBeatButNoBeatKeepTheHostsGridAfterATempoChangeAndARelocation)
{
    // 120 bpm for four bars, then 97 bpm; the transport relocates, while rolling, to quarter
    // note 50.25, past the change. The host's grid: quarter q lies at frame 24000 q up to the
    // change (a block's start), and 16 × 24000 + (q - 16) × 48000 × 60 / 97 after it.
    const auto frameAt = [] (double q) { return q <= 16.0 ? q * 24000.0 : 16.0 * 24000.0 + (q - 16.0) * 48000.0 * 60.0 / 97.0; };
    const auto format = load (Format::lv2, everyStepBundles());

    for (const auto position : { Lv2Position::barAndBeat, Lv2Position::beat })
    {
        SCOPED_TRACE (position == Lv2Position::beat ? "time:beat" : "time:bar and time:barBeat");
        const auto instance = format->instantiate (48000.0);
        Transport transport;
        transport.lv2Position = position;
        transport.tempoAt = [] (double q) { return q < 16.0 - 1.0e-9 ? 120.0 : 97.0; };

        Player player (*instance);
        while (transport.quarters < 24.0)
            player.play (transport, 512);

        const auto before = noteOnsOf (player.events, drumChannel, bassDrum);
        transport.locate (50.25, (long long) std::llround (frameAt (50.25)));
        while (transport.quarters < 58.0)
            player.play (transport, 512);
        player.stop (transport);

        const auto starts = noteOnsOf (player.events, drumChannel, bassDrum);
        ASSERT_GE (before.size(), 96u);
        ASSERT_GE (starts.size(), before.size() + 30);

        // Steps 0, 1, ... before the relocation; 201, 202, ... after it.
        for (size_t i = 0; i < starts.size(); ++i)
        {
            const double step = i < before.size() ? (double) i : 201.0 + (double) (i - before.size());
            EXPECT_NEAR ((double) starts[i], std::round (frameAt (step / 4.0)), 1.0) << "step " << step;
        }
    }
}
