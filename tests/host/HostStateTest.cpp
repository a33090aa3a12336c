// States handed back to the built binaries as hosts hand them: every parameter reads back
// exactly its restored value, and a state string the LV2 client could not decode safely is
// refused whole.
#include "HostTiming.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace pelk::host;

namespace
{
    const char* const switches[] = { "barboundary", "keepbars", "chordhold", "norest", "fourfloor", "fourstyle", "acidstyle" };

    std::string stateText (const SavedState& state)
    {
        return std::string (state.data(), strnlen (state.data(), state.size()));
    }

    SavedState lv2StateString (const std::string& text)
    {
        SavedState state (text.begin(), text.end());
        state.push_back (0);
        return state;
    }
}

struct SwitchRestoreCase
{
    Format format;
    bool playing;
};

class HostSwitchRestore : public testing::TestWithParam<SwitchRestoreCase> {};

TEST_P (HostSwitchRestore, EverySwitchReadsBackExactlyItsRestoredValue)
{
    // The host last set each switch to a value that snaps one way; the state restores it
    // to 0 or 1.
    const struct { float hostValue, restored; } rows[] = { { 0.49f, 0.0f }, { 0.51f, 1.0f }, { 0.49f, 1.0f }, { 0.51f, 0.0f } };
    const auto c = GetParam();
    const auto format = load (c.format, everyStepBundles());
    const auto instance = format->instantiate (48000.0);
    Transport transport;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "host " << row.hostValue << ", restored " << row.restored);

        // The state to restore, made while stopped: a VST3 edit controller reaches the
        // processor only then.
        instance->process (transport.block (64, false));
        for (const auto* id : switches)
            instance->setParameterFromHost (id, row.restored);
        instance->process (transport.block (64, false));
        const auto saved = instance->save();

        auto block = transport.block (512, c.playing);
        for (const auto* id : switches)
        {
            if (c.playing)
                block.parameters.emplace_back (id, row.hostValue);
            else
                instance->setParameterFromHost (id, row.hostValue);
        }
        instance->process (block);
        transport.advance (512);

        ASSERT_TRUE (instance->restore (saved));
        instance->process (transport.block (512, c.playing));
        transport.advance (512);

        const auto view = instance->hostView();
        for (const auto* id : switches)
            EXPECT_EQ (view.at (id), row.restored) << id;

        EXPECT_EQ (instance->save(), saved) << "the plug-in holds what it restored";
    }
}

INSTANTIATE_TEST_SUITE_P (FormatsStoppedAndPlaying, HostSwitchRestore,
                          testing::Values (SwitchRestoreCase { Format::vst3, false }, SwitchRestoreCase { Format::vst3, true },
                                           SwitchRestoreCase { Format::lv2, false }, SwitchRestoreCase { Format::lv2, true }),
                          [] (const testing::TestParamInfo<SwitchRestoreCase>& param)
                          { return std::string (nameOf (param.param.format)) + (param.param.playing ? "Playing" : "Stopped"); });

TEST (HostStateLv2, StateStringsTheClientCouldNotDecodeSafelyChangeNothing)
{
    const auto format = load (Format::lv2, everyStepBundles());
    const auto instance = format->instantiate (48000.0);
    instance->setParameterFromHost ("variation", 0.25f);
    instance->process (Transport().block (64, false));
    const auto before = instance->save();

    // JUCE's client allocates whatever the size before the dot says, and writes the body's
    // bits into it unchecked.
    const std::string body24 = "ABCDEFGHIJKLMNOPQRSTUVWX";   // 18 bytes
    const std::string hostile[] = {
        "-1.", "-2147483648.", "4294967295.", "99999999999999999999.",
        "-1." + body24, "4294967295." + body24, "18446744073709551617." + body24,
        "", ".", "18", "." + body24, "+18." + body24, "018." + body24, " 18." + body24, "0.",
        "18." + body24.substr (1), "18." + body24 + "A", "18." + body24.substr (0, 23) + "!", "18." + body24.substr (0, 23) + "=",
        "100000." + std::string (133334, 'A'),   // more than any state the plug-in takes
    };

    for (const auto& text : hostile)
    {
        SCOPED_TRACE (text.substr (0, 40));
        EXPECT_FALSE (instance->restore (lv2StateString (text)));
        EXPECT_EQ (stateText (instance->save()), stateText (before));
        EXPECT_FLOAT_EQ (instance->hostView().at ("variation"), 0.25f);
    }

    // A body followed by bytes past its terminating NUL: the text ends at the NUL.
    auto padded = before;
    padded.insert (padded.end(), { 'x', 'y', 0 });
    EXPECT_TRUE (instance->restore (padded));
    EXPECT_TRUE (instance->restore (before)) << "a state the plug-in saved restores";
    EXPECT_EQ (stateText (instance->save()), stateText (before));
}
