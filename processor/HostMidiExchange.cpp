#include "HostMidiExchange.h"

namespace pelk
{

void HostMidiExchange::reserve (size_t bytes)
{
    taken.ensureSize (juce::jmax (bytes, minimumBytes));
    spare.ensureSize (juce::jmax (bytes, minimumBytes));

    // Storage now with the host that is not one of these counts as the host's own from here on.
    reserved = { taken.data.getRawDataPointer(), spare.data.getRawDataPointer() };
}

void HostMidiExchange::take (juce::MidiBuffer& midi) noexcept
{
    if (! isReserved (taken))
        taken.swapWith (spare);

    taken.clear();
    midi.swapWith (taken);
}

bool HostMidiExchange::isReserved (const juce::MidiBuffer& buffer) const noexcept
{
    const auto* storage = buffer.data.getRawDataPointer();
    return storage == reserved[0] || storage == reserved[1];
}

} // namespace pelk
