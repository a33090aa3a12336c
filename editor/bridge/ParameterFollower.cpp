/*
 * Watches parameters by polling them: a shared timer compares each parameter's normalised value
 * with the one last reported and passes a difference on as a plain value. Values set through a
 * follower take a shorter path, reporting straight after the parameter has been set. Both paths
 * meet in report, which updates the remembered value, so the timer does not repeat what has
 * already been told.
 */
#include "ParameterFollower.h"

#include <vector>

namespace pelk
{

/** The timer all followers share, running while any exists. Often enough for a page, seldom
    enough to cost nothing. */
class ParameterFollower::Clock : private juce::Timer
{
public:
    void add (ParameterFollower& follower)
    {
        followers.push_back (&follower);

        if (! isTimerRunning())
            startTimerHz (30);
    }

    void remove (ParameterFollower& follower)
    {
        std::erase (followers, &follower);

        if (followers.empty())
            stopTimer();
    }

private:
    // If a report removes a follower at or before the current index, the next one moves into its
    // place and is skipped in this tick; its value still differs from the reported one, so the
    // following tick catches it.
    void timerCallback() override
    {
        // By index: a report may add or remove followers.
        for (size_t i = 0; i < followers.size(); ++i)
            followers[i]->reportChange();
    }

    std::vector<ParameterFollower*> followers;
};

ParameterFollower::ParameterFollower (juce::RangedAudioParameter& p, std::function<void (float)> callback,
                                      juce::UndoManager* um)
    : parameter (p), onChange (std::move (callback)), undoManager (um), reported (p.getValue())
{
    clock->add (*this);
}

ParameterFollower::~ParameterFollower()
{
    clock->remove (*this);
}

void ParameterFollower::sendInitialUpdate()
{
    report (parameter.getValue());
}

void ParameterFollower::setValueAsCompleteGesture (float plainValue)
{
    setValue (plainValue, true);
}

void ParameterFollower::setValueAsPartOfGesture (float plainValue)
{
    setValue (plainValue, false);
}

void ParameterFollower::beginGesture()
{
    // Starts a new undo transaction, so that what the gesture changes is undone apart from what
    // came before.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();

    parameter.beginChangeGesture();
}

void ParameterFollower::endGesture()
{
    parameter.endChangeGesture();
}

void ParameterFollower::setValue (float plainValue, bool ownGesture)
{
    const auto value = parameter.convertTo0to1 (plainValue);

    // Compared in normalised form, after the conversion, so a plain value that converts to the one
    // already held opens no gesture and reports nothing.
    if (parameter.getValue() == value)
        return;

    if (ownGesture)
        beginGesture();

    parameter.setValueNotifyingHost (value);
    // Reads the value back instead of reporting the argument, because the parameter may have
    // adjusted it.
    report (parameter.getValue());

    if (ownGesture)
        endGesture();
}

void ParameterFollower::reportChange()
{
    if (const auto value = parameter.getValue(); value != reported)
        report (value);
}

void ParameterFollower::report (float normalisedValue)
{
    reported = normalisedValue;

    if (onChange != nullptr)
        onChange (parameter.convertFrom0to1 (normalisedValue));
}

} // namespace pelk
