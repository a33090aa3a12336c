#pragma once

#include "WebViewComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace pelk::web
{

/** The reply of a native function that can fail: "success", then "error" only when success
    is false (even when the text is empty). Any thread; allocates. */
juce::var makeResult (bool success, const juce::String& error);

/** The MIME type of a served file from the extension after the last "." (the whole text
    when there is none), letter case ignored; "application/octet-stream" when unlisted.
    Any thread; the table is built once on first use. */
juce::String getMimeType (const juce::String& fileNameOrPath);

/** What the save dialog's closing means for a source file: "User cancelled" for an empty
    choice; otherwise the choice gets the extension (unless its name already ends in it,
    letter case ignored), the source is copied there unless it is the chosen file itself,
    and the reply carries "filePath". The copy goes to a temporary file beside the target
    that then replaces it, so a failed copy leaves an existing file in place.
    Message thread; allocates, writes files. */
juce::var completeSaveAs (const juce::File& chosen, const juce::File& source, const juce::String& extension);

/** Opens the save dialog held by dialogOwner (creating it on the first call: the title,
    the user's music folder and "*.extension"; later calls reuse it unchanged) and returns
    at once. When the dialog closes, completion gets the reply of completeSaveAs, exactly
    once; a dialog destroyed while open drops it without a reply.
    Message thread; allocates. */
void saveFileAs (std::unique_ptr<juce::FileChooser>& dialogOwner,
                 const juce::File& source,
                 const juce::String& title,
                 const juce::String& extension,
                 std::function<void (const juce::var&)> completion);

/** The address a page's link may open: an http or https address with a host, or one plain
    mail address ("mailto:", or a text with "@" and no ":", which gets "mailto:" in front; no
    query fields, no second address, nothing starting with "-"). Anything else, local files
    and programs included, and any text with white space or control characters, gives
    nothing. Pure; allocates. */
std::optional<juce::String> toOpenableLink (const juce::String& text);

/** Hands an openable link to the desktop's default handler (xdg-open, started with exec
    and its own argument list, so the text never reaches a shell). True when the handler
    was started. Message thread; allocates, starts a process. */
bool openLink (const juce::String& text);

/** Posts a drag of file out of the page (a copy, never a move) to the message loop. The web
    view's helper holds the pointer while the page's button is down, so the drag is its to
    start; done learns whether one started. A source deleted first drops the drag and done.
    Message thread; allocates. */
void dragFileOut (const juce::File& file, WebViewComponent& source, std::function<void (bool started)> done);

} // namespace pelk::web
