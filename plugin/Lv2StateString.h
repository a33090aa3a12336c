#pragma once

#include <cstddef>

namespace pelk::lv2
{

/** Whether a state string a host hands back can go to JUCE's LV2 client, whose decoder
    allocates whatever size its prefix claims (a negative or huge one ends the host with an
    uncaught exception) and writes the body's bits into it unchecked.

    Accepted: the text (size bytes, or those before the first NUL) is a decimal size N of 1
    to maxBytes with no sign and no leading zero, a ".", and then exactly the (8N + 5) / 6
    characters of JUCE's base64 alphabet that N bytes encode to. This is exactly what the
    client writes when it saves. Pure; any thread; never allocates. */
bool isDecodableStateString (const char* data, size_t size, size_t maxBytes) noexcept;

} // namespace pelk::lv2
