#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>

namespace pelk::test
{

/** The longest time between two ticks of a fast timer while it lives: how long the message
    thread was held by anything. Message thread. */
class BlockingMeter : private juce::Timer
{
public:
    explicit BlockingMeter (int periodMs = 1) { startTimer (periodMs); }

    double longestMs() const { return longest; }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (last > 0.0)
            longest = std::max (longest, now - last);

        last = now;
    }

    double last = 0.0, longest = 0.0;
};

} // namespace pelk::test
