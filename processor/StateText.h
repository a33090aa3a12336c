#pragma once

#include <cstddef>
#include <string_view>

/** The shape of a saved state's XML text, checked before any XML parser sees it.

    JUCE 7's parser expands entities declared in a document type without limit, recurses
    once per level of nesting (as do ValueTree::fromXml and the destructors), walks a new
    child's descendants on every append (so the cost of nesting grows with its square) and
    reads a text that is cut short as far as it goes. A state holds none of that, so text
    that could lead there is refused whole. Pure; any thread; never allocates. */
namespace pelk::state
{

/** A state holds about 50 parameters in some 3 KB. 64 KiB leaves room for many more in
    later versions and still keeps whatever passes quick to parse and restore. */
inline constexpr size_t maxTextBytes = 64 * 1024;

/** Elements inside each other, the root counted: a state needs 2 (the root and its
    parameters); more would only feed the parser's recursion. */
inline constexpr int maxNesting = 16;

/** Attributes of one element: the root has 5, a parameter 2. */
inline constexpr int maxAttributes = 32;

/** Whether text has a state's shape: at most maxTextBytes; an optional declaration "<?...?>"
    at the start (after white space); then one element, with nothing but white space and
    comments around it; no document type, entity or other "<!" declaration (comments and
    character data sections inside the element pass); no processing instruction past the
    start; references only to the five predefined entities (lt, gt, amp, quot, apos) and to
    characters by number (1 to U+10FFFF, no surrogates); elements nested at most maxNesting
    deep with at most maxAttributes attributes each; no "<" inside a tag; and every tag,
    attribute value, comment and section closed before the text ends. */
bool isStateShapedXml (std::string_view text) noexcept;

} // namespace pelk::state
