/*
 * Checks isStateShapedXml, the test a text must pass before it counts as a saved state. The
 * helpers build texts that sit exactly on the limits for nesting, attributes and size, and the
 * table tries each limit and one step past it. Other rows cover XML features that a state never
 * uses, such as document types and undeclared entities. The last test cuts a valid state at each
 * length and expects a refusal.
 */
#include "StateText.h"

#include <gtest/gtest.h>

#include <string>

using pelk::state::isStateShapedXml;
using pelk::state::maxAttributes;
using pelk::state::maxNesting;
using pelk::state::maxTextBytes;

namespace
{
    const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";

    // levels elements inside each other, the root and the innermost empty one counted.
    std::string nested (int levels)
    {
        // The root and the innermost element count for two, so the loops add levels - 2 elements:
        // nested (5) has three <a> between them. A value below 2 still gives two levels.
        std::string text = "<Halcyra>";
        for (int i = 2; i < levels; ++i)
            text += "<a>";

        text += "<b/>";
        for (int i = 2; i < levels; ++i)
            text += "</a>";

        return text + "</Halcyra>";
    }

    // The names a0, a1 and so on differ, so no row can be refused for a repeated attribute.
    std::string withAttributes (int count)
    {
        std::string text = "<Halcyra";
        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string (i) + "=\"1\"";

        return text + "/>";
    }

    // The two tags take 9 + 10 bytes, so ofSize (100) holds 81 times 'x'. A size below 19 would
    // wrap around in the unsigned subtraction.
    std::string ofSize (size_t size)
    {
        const std::string open = "<Halcyra>", close = "</Halcyra>";
        return open + std::string (size - open.size() - close.size(), 'x') + close;
    }
}

TEST (StateText, AcceptsWhatAStateHoldsAndRefusesWhatItNeverDoes)
{
    // The adjacent raw strings join into one literal before the + is applied.
    const std::string state = declaration
        + R"(<Halcyra stateVersion="3" modelFile="a &amp; b.bin" scaleRoot="2" scaleMask="1709" grooveSeed="-42">)"
          R"(<PARAM id="model" value="1"/><PARAM id="topp" value="0.5"/></Halcyra>)";

    // Numbers are tried on both sides of the Unicode limit: 1114111 is 0x10FFFF and passes,
    // 1114112 does not. The row with many digits stands for just 65, yet is refused, so the length
    // of the number counts and not only its value. In "<!-->" the dashes that open the comment
    // would also have to close it; a parser that allows this sees text after it, while by the XML
    // rules the comment is still open.
    const struct
    {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        { "a saved state", state, true },
        { "without the declaration", R"(<Halcyra grooveSeed="5"/>)", true },
        { "white space and comments around the root", "\n " + declaration + "<!-- a -->\n<Halcyra/> <!-- b -->\n", true },
        { "comments, character data and text inside", R"(<Halcyra><!-- <x> --><![CDATA[<&>]]>text</Halcyra>)", true },
        { "the predefined entities and characters by number",
          R"(<Halcyra a="&lt;&gt;&amp;&quot;&apos;&#65;&#x41;&#1114111;&#x10FFFF;&#9;">&#10;&#xa;</Halcyra>)", true },
        { "'>' and the other quote inside a value", R"(<Halcyra a="x>'y'" b='"'/>)", true },
        { "nesting at the limit", nested (maxNesting), true },
        { "attributes at the limit", withAttributes (maxAttributes), true },
        { "text at the size limit", ofSize (maxTextBytes), true },

        { "an empty text", "", false },
        { "white space only", " \n", false },
        { "a document type with a self-referencing entity",
          R"(<!DOCTYPE Halcyra [<!ENTITY a "x&a;">]><Halcyra grooveSeed="&a;"/>)", false },
        { "a document type without entities", declaration + "<!DOCTYPE Halcyra><Halcyra/>", false },
        { "an external entity", R"(<!DOCTYPE Halcyra [<!ENTITY x SYSTEM "file:///etc/passwd">]><Halcyra a="&x;"/>)", false },
        { "a declaration inside the root", R"(<Halcyra><!ENTITY a "x"></Halcyra>)", false },
        { "an undeclared entity", R"(<Halcyra grooveSeed="&a;"/>)", false },
        { "a predefined entity in capitals", R"(<Halcyra a="&AMP;"/>)", false },
        { "a bare ampersand", R"(<Halcyra a="a & b"/>)", false },
        { "a reference without its semicolon", R"(<Halcyra a="&amp"/>)", false },
        { "character 0", R"(<Halcyra a="&#0;"/>)", false },
        { "a surrogate", R"(<Halcyra a="&#xD800;"/>)", false },
        { "past U+10FFFF", R"(<Halcyra a="&#1114112;"/>)", false },
        { "digits enough to overflow", R"(<Halcyra a="&#000000000065;"/>)", false },
        { "a number without digits", R"(<Halcyra a="&#;&#x;"/>)", false },
        { "a reference in text outside the root", "&amp;<Halcyra/>", false },
        { "a processing instruction past the start", R"(<Halcyra>a<?x?>b</Halcyra>)", false },
        { "a second declaration", declaration + declaration + "<Halcyra/>", false },
        { "nesting past the limit", nested (maxNesting + 1), false },
        { "attributes past the limit", withAttributes (maxAttributes + 1), false },
        { "text past the size limit", ofSize (maxTextBytes + 1), false },
        { "two roots", "<Halcyra/><Halcyra/>", false },
        { "text after the root", "<Halcyra/>x", false },
        { "text before the root", "x<Halcyra/>", false },
        { "a '<' inside a tag", R"(<Halcyra <!-- --> a="1"/>)", false },
        { "a '<' inside a value", R"(<Halcyra a="<"/>)", false },
        { "a comment that closes only in the parser's eyes", "<Halcyra><!-->x</Halcyra>", false },
        { "character data outside the root", "<![CDATA[x]]><Halcyra/>", false },
        { "an end tag with nothing open", "</Halcyra>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (isStateShapedXml (c.text), c.accepted);
    }
}

// JUCE's parser reads a text cut short as far as it goes: a state cut after the root's
// attributes would restore them.
TEST (StateText, EveryCutOfAStateIsRefused)
{
    const std::string state = declaration
        + R"(<Halcyra stateVersion="3" grooveSeed="-42"><PARAM id="model" value="1"/><!-- c --><PARAM id="topp" value="0.5"/></Halcyra>)";

    // The whole text must pass first, or the refusals below would prove nothing about the cuts.
    ASSERT_TRUE (isStateShapedXml (state));

    // Runs from the empty text to the one that lacks only the final '>'. The state must not end in
    // white space, because a cut there would leave a complete root element and be accepted.
    for (size_t length = 0; length < state.size(); ++length)
    {
        SCOPED_TRACE (state.substr (0, length));
        EXPECT_FALSE (isStateShapedXml (std::string_view (state).substr (0, length)));
    }
}
