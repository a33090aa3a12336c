#pragma once

#include "AudioParameterSetter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

/** One entry of the MIDI controller map: the parameter a controller drives, or the action
    it triggers on a rising edge through 64. */
struct CcMapping
{
    enum Kind
    {
        Continuous = 0,   // value / 127 as the normalised value
        Switch = 1,       // on from 64
        Trigger = 2       // runs the action when the value rises through 64
    };

    juce::RangedAudioParameter* parameter = nullptr;
    int kind = Continuous;
    std::function<void()> action;
    bool lastOn = false;

    /** Applies one controller value (0..127): the parameter takes it at once, and the host
        hears of it from the message thread. Audio thread; never allocates, takes no lock. */
    void apply (int value, pelk::AudioParameterSetter& setter);
};

namespace pelk
{

/** The controllers that drive something, in table order. Controller 89 has no parameter:
    it requests a new groove. */
struct ControllerAssignment
{
    int controller;
    const char* parameterId;   // nullptr for the trigger
    int kind;
};

extern const std::array<ControllerAssignment, 29> controllerAssignments;

/** The full 128-entry map, with the given action for the trigger. Message thread. */
std::array<CcMapping, 128> makeControllerMap (juce::AudioProcessorValueTreeState& tree, std::function<void()> newGroove);

} // namespace pelk
