#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace pelk
{

/** The transport position of each block for a host that sends it only when it changes, as
    LV2 allows: a block without a position gets the last one given, run on by the samples
    of the blocks since then when it was playing. Only a position from the host says that
    the transport stopped.

    Time in samples and seconds always run on; the musical position (quarter notes, last
    bar start, bar count) runs on at the given tempo and time signature (4/4 when none),
    and is left out where it cannot, rather than kept stale. The speed counts as 1: JUCE's
    LV2 client keeps only whether it is 0.

    Audio thread; never allocates. */
class RunningPosition
{
public:
    using PositionInfo = juce::AudioPlayHead::PositionInfo;

    /** The position of a block of numSamples: the host's when it gave one, else the last
        one run on to this block's start. Empty until the host gives a position. */
    juce::Optional<PositionInfo> follow (const juce::Optional<PositionInfo>& given, int numSamples,
                                         double sampleRate) noexcept;

    /** Forgets the last position: the host prepares or releases the plug-in. */
    void reset() noexcept;

private:
    juce::Optional<PositionInfo> last;   // as given, at the start of its block
    juce::int64 samplesSinceLast = 0;    // from that block's start to the next block's start
};

/** position moved on by samples at its own tempo and time signature (the rules above). Pure. */
juce::AudioPlayHead::PositionInfo runOn (const juce::AudioPlayHead::PositionInfo& position, juce::int64 samples,
                                         double sampleRate) noexcept;

} // namespace pelk
