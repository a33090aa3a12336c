/*
 * Checks a state text by form alone, size prefix first, so that the number is known and bounded
 * before the body's length is measured against it.
 */
#include "Lv2StateString.h"

#include <cstring>
#include <string_view>

namespace pelk::lv2
{

namespace
{
    // JUCE's own alphabet for memory blocks, not RFC 4648's.
    constexpr std::string_view alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
}

bool isDecodableStateString (const char* data, size_t size, size_t maxBytes) noexcept
{
    if (data == nullptr)
        return false;

    const auto* nul = static_cast<const char*> (std::memchr (data, 0, size));
    const std::string_view text (data, nul != nullptr ? (size_t) (nul - data) : size);

    const auto dot = text.find ('.');
    if (dot == std::string_view::npos || dot == 0 || text[0] == '0')
        return false;

    size_t bytes = 0;

    for (const char c : text.substr (0, dot))
    {
        if (c < '0' || c > '9')
            return false;

        bytes = bytes * 10 + (size_t) (c - '0');

        // Checked after each digit, so a long prefix stops here early: with maxBytes 100, "1000"
        // is refused at its fourth digit.
        if (bytes > maxBytes)
            return false;
    }

    const auto body = text.substr (dot + 1);

    // Bits rounded up to whole 6-bit characters: 4 bytes are 32 bits, and 37 / 6 gives 6.
    return body.size() == (bytes * 8 + 5) / 6
        && body.find_first_not_of (alphabet) == std::string_view::npos;
}

} // namespace pelk::lv2
