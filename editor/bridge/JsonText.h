#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string_view>

/** JSON from outside (settings files, the page's messages with their native-call arguments),
    checked before JUCE's parser sees it.

    JUCE 7's JSON parser recurses once per level of nesting, overflows on long integers and
    exponents, adds each member of an object by searching the ones before it, and cannot hold
    a NUL in a string. None of the JSON this system reads comes near such shapes, so text that
    could lead there is refused whole. */
namespace pelk::json
{

struct Limits
{
    size_t maxBytes;
    int maxDepth;
};

/** Arrays and objects inside each other. The page's messages nest 4 deep, a settings file 1
    deep, each plus the depth of a stored value. */
inline constexpr int maxDepth = 32;

/** The deepest nesting a Limits may ask for. */
inline constexpr int deepestLimit = 64;

/** Members of one object: the settings files hold a handful of keys. */
inline constexpr int maxMembers = 1024;

/** The digits before a number's point, which JUCE reads into a 64-bit integer first (sign
    apart), and those of its exponent, which it reads into an int. */
inline constexpr std::string_view largestIntegerPart = "9223372036854775807";
inline constexpr int maxExponentDigits = 4;

enum class Shape
{
    refused,
    value,           // one JSON value within the limits
    valueWithNul     // the same, with a "\u0000" escape in a string
};

/** Whether text is one JSON value (RFC 8259's grammar, UTF-8, and the escapes \a and \' that JUCE
    writes and reads) of at most limits.maxBytes, with
    arrays and objects nested at most limits.maxDepth deep (no more than deepestLimit), at most
    maxMembers members per object, and numbers whose part before the point is at most
    largestIntegerPart and whose exponent has at most maxExponentDigits digits.
    Linear in the text; never allocates; any thread. */
Shape screen (std::string_view text, const Limits& limits) noexcept;

/** The array or object of text as JUCE's parser reads it, once screen has accepted the text;
    nothing otherwise, or when it is neither array nor object. JUCE's strings end at a NUL, so
    a "\u0000" escape cannot be read: without nulReplaced such text is refused; with it, each
    one reads as U+FFFD and *nulReplaced tells whether any did. Any thread; allocates. */
std::optional<juce::var> parse (std::string_view text, const Limits& limits, bool* nulReplaced = nullptr);

} // namespace pelk::json
