#pragma once

#include "WebViewOptions.h"

namespace pelk
{

/** The object the front-end library reads as window.__JUCE__.initialisationData: the
    platform, the native function names, the listened event ids and every list added with
    withInitialisationData (relay names by kind among them). Message thread. */
juce::var makeInitialisationData (const WebViewOptions& options);

/** Script that runs before the front-end library: defines window.__JUCE__ with the
    initialisation data and a postMessage that POSTs each message with the session and a
    sequence number, holding them until the event stream is open, and hands every event of
    the stream to the library. rootPath is "/TOKEN/". Any thread. */
juce::String makeInteropPreamble (const juce::String& rootPath, const juce::String& session,
                                  const juce::var& initialisationData);

} // namespace pelk
