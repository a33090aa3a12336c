#pragma once

#include "MessageThreadMailbox.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace pelk
{

/** Sets a processor's parameters from the audio thread without JUCE's listener locks.

    setValueNotifyingHost would notify the host and every listener there and then, under the
    parameter's listener lock and the listeners' own, which the message thread takes as well.
    Here the audio thread only stores the value, which the engine reads at once, and marks the
    parameter; the message thread later tells the host and the listeners of each marked
    parameter's value then, as one complete gesture, so that hosts record it. */
class AudioParameterSetter
{
public:
    /** The processor's parameters as they stand; the processor and the mailbox must outlive
        the setter. While the owner is built; allocates. */
    AudioParameterSetter (const juce::AudioProcessor& processor, MessageThreadMailbox& mailbox);

    /** Stores the normalised value and has the message thread notify it. Audio thread (or any
        thread); lock-free, never allocates. */
    void set (juce::AudioProcessorParameter& parameter, float normalisedValue) noexcept;

    /** Notifies the host and the listeners of every parameter set since the last call, with
        its current value. Message thread; the mailbox calls it. */
    void notify();

private:
    std::vector<juce::AudioProcessorParameter*> parameters;
    std::unique_ptr<std::atomic<bool>[]> changed;
    MessageThreadMailbox& mailbox;
    int slot;

    JUCE_DECLARE_NON_COPYABLE (AudioParameterSetter)
};

} // namespace pelk
