#include "FakeHelper.h"
#include "ParameterFollower.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using pelk::ParameterFollower;
using pelk::test::pumpFor;
using pelk::test::pumpUntil;

namespace
{
    struct Reports
    {
        std::function<void (float)> callback()
        {
            return [this] (float value)
            {
                EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
                values.push_back (value);
            };
        }

        std::vector<float> values;
    };
} // namespace

TEST (ParameterFollower, ReportsEachChangeOnceOnTheMessageThread)
{
    juce::AudioParameterFloat parameter ("p", "P", { 0.0f, 10.0f, 0.5f }, 1.0f);
    Reports reports;
    ParameterFollower follower (parameter, reports.callback());

    // Moved on another thread, as host automation moves it: seen at a tick of the timer, once.
    std::thread ([&] { parameter.setValueNotifyingHost (parameter.convertTo0to1 (3.0f)); }).join();
    ASSERT_TRUE (pumpUntil ([&] { return ! reports.values.empty(); }));
    pumpFor (100);
    EXPECT_EQ (reports.values, (std::vector<float> { 3.0f }));

    // Set through the follower: reported at once as the parameter took it, and not again.
    follower.setValueAsCompleteGesture (4.7f);
    EXPECT_EQ (reports.values.back(), 4.5f);
    pumpFor (100);
    follower.setValueAsPartOfGesture (4.5f);   // held already: nothing
    EXPECT_EQ (reports.values, (std::vector<float> { 3.0f, 4.5f }));

    follower.sendInitialUpdate();
    EXPECT_EQ (reports.values, (std::vector<float> { 3.0f, 4.5f, 4.5f }));
}

TEST (ParameterFollower, FollowersLeftGoOnWhenOthersAreDestroyed)
{
    // Two editors open, one closed: the timer they share serves the other.
    juce::AudioParameterFloat first ("a", "A", { 0.0f, 1.0f }, 0.0f), second ("b", "B", { 0.0f, 1.0f }, 0.0f);
    Reports reports;
    std::optional<ParameterFollower> closed;
    closed.emplace (first, reports.callback());
    const ParameterFollower open (second, reports.callback());
    closed.reset();

    first.setValueNotifyingHost (0.25f);
    second.setValueNotifyingHost (0.75f);
    ASSERT_TRUE (pumpUntil ([&] { return ! reports.values.empty(); }));
    pumpFor (100);
    EXPECT_EQ (reports.values, (std::vector<float> { 0.75f }));
}
