/*
 * Checks how pelk::json treats JSON text before and while it becomes a juce::var. screen only
 * judges a text: a value, a value with an escaped NUL in it, or refused. parse returns the value,
 * or nothing if the text does not qualify. Both take the same Limits on length and nesting, so the
 * tests share one small set and build texts that lie just inside or just outside it.
 */
#include "JsonText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using pelk::json::Shape;

constexpr pelk::json::Limits limits { 1024 * 1024, 8 };

// nested (2, "{\"a\":", "0", "}") gives {"a":{"a":0}}. Objects need an inner value because a key
// must have one, while the innermost array may stay empty.
std::string nested (int depth, const std::string& open = "[", const std::string& inner = "", const std::string& close = "]")
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// objectWithMembers (2) gives {"k0":0,"k1":0}. The names all differ, so the count holds even where
// equal names would be merged.
std::string objectWithMembers (int count)
{
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? "," : "") + ("\"k" + std::to_string (i) + "\":0");
    return text + "}";
}

// Integers pass up to 9223372036854775807 on either side of zero, so the lowest 64-bit value, one
// further down, is refused. Twenty digits before a point are refused too, although the number
// would be read as a fraction. In "an escaped backslash before u0000" the first backslash escapes
// the second, so u0000 is ordinary text and no NUL. The over-long text is maxBytes letters plus 4
// bytes of quotes and brackets.
TEST (JsonText, OnlyJsonWithinTheLimitsPasses)
{
    const struct
    {
        const char* name;
        std::string text;
        Shape shape;
    } cases[] = {
        { "an object", R"({"eventId": "x", "payload": {"a": [1, -2.5e-3, true, false, null, "\u00e9\n"]}})", Shape::value },
        { "white space around", " \t\r\n[1]\n", Shape::value },
        { "a scalar", "42", Shape::value },
        { "JUCE's own escapes", R"(["\a", "\'", "\/"])", Shape::value },
        { "UTF-8 in a string", "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\"]", Shape::value },
        { "nesting at the limit", nested (8), Shape::value },
        { "nesting past the limit", nested (9), Shape::refused },
        { "objects nested at the limit", nested (8, "{\"a\":", "0", "}"), Shape::value },
        { "objects nested past the limit", nested (9, "{\"a\":", "0", "}"), Shape::refused },
        { "100,000 nested arrays", nested (100000), Shape::refused },
        { "more members than an object may have", objectWithMembers (pelk::json::maxMembers + 1), Shape::refused },
        { "an escaped NUL", R"(["a\u0000b"])", Shape::valueWithNul },
        { "an escaped backslash before u0000", R"(["a\\u0000b"])", Shape::value },
        { "a raw NUL", std::string ("[\"a\0b\"]", 7), Shape::refused },
        { "a raw control character", "[\"a\tb\"]", Shape::refused },
        { "an unknown escape", R"(["\x41"])", Shape::refused },
        { "a short unicode escape", R"(["\u12"])", Shape::refused },
        { "a string that never ends", R"(["abc)", Shape::refused },
        { "bytes that are not UTF-8", "[\"\xff\"]", Shape::refused },
        { "single quotes", "['a']", Shape::refused },
        { "a trailing comma", "[1,]", Shape::refused },
        { "something after the value", "[1] [2]", Shape::refused },
        { "a key that is no string", "{a: 1}", Shape::refused },
        { "nothing", "", Shape::refused },
        { "an open array", "[1, 2", Shape::refused },
        { "a closer of the other kind", "[1}", Shape::refused },
        { "the largest 64-bit integer", "[9223372036854775807, -9223372036854775807]", Shape::value },
        { "one more, beyond JUCE's integer reading", "[9223372036854775808]", Shape::refused },
        { "one more, negative", "[-9223372036854775808]", Shape::refused },
        { "20 digits", "[10000000000000000000]", Shape::refused },
        { "20 digits before a point", "[10000000000000000000.5]", Shape::refused },
        { "a four-digit exponent", "[1e9999]", Shape::value },
        { "a five-digit exponent", "[1e99999]", Shape::refused },
        { "a leading zero", "[01]", Shape::refused },
        { "a point without digits", "[1.]", Shape::refused },
        { "a sign alone", "[-]", Shape::refused },
        { "NaN", "[NaN]", Shape::refused },
        { "longer than the limit", "[\"" + std::string (limits.maxBytes, 'x') + "\"]", Shape::refused },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (pelk::json::screen (c.text, limits), c.shape);
    }
}

// parse accepts less than screen does: "42" counts as a value in the table above, yet gives no
// result here.
TEST (JsonText, ParsesWhatPassesAsJuceDoes)
{
    const auto value = pelk::json::parse (R"({"a": [1, 2.5, "x"], "b": {"c": null}})", limits);
    ASSERT_TRUE (value.has_value());
    EXPECT_EQ (juce::JSON::toString (*value, true), R"({"a": [1, 2.5, "x"], "b": {"c": null}})");

    // Only arrays and objects, as JUCE's reader of documents takes.
    EXPECT_FALSE (pelk::json::parse ("42", limits).has_value());
    EXPECT_FALSE (pelk::json::parse (nested (9), limits).has_value());
    EXPECT_FALSE (pelk::json::parse (R"({"": 1})", limits).has_value()) << "JUCE names no property with empty text";
}

// Without the third argument an escaped NUL makes parse return nothing. With it, each one becomes
// U+FFFD, in names as well as in values, and the flag reports that this happened. The text under
// "kept" has an escaped backslash, so it stays as it is.
TEST (JsonText, AnEscapedNulIsRefusedOrReadAsAReplacementCharacterWhenAsked)
{
    const auto text = R"({"key\u0000": "a\u0000b", "kept": "\\u0000"})";
    EXPECT_FALSE (pelk::json::parse (text, limits).has_value());

    auto replaced = false;
    const auto value = pelk::json::parse (text, limits, &replaced);
    ASSERT_TRUE (value.has_value());
    EXPECT_TRUE (replaced);
    // The literal is split before "b" because a hex escape takes in every hex digit that follows,
    // and b is one.
    EXPECT_EQ ((*value)[juce::Identifier (juce::String::fromUTF8 ("key\xef\xbf\xbd"))].toString(), juce::String::fromUTF8 ("a\xef\xbf\xbd" "b"));
    EXPECT_EQ ((*value)["kept"].toString(), "\\u0000");

    // replaced is still true from the call before, so this shows that parse clears the flag and
    // does not merely leave it alone.
    EXPECT_TRUE (pelk::json::parse ("[1]", limits, &replaced).has_value());
    EXPECT_FALSE (replaced);
}

} // namespace
