#pragma once

#include "WebViewOptions.h"

namespace pelk
{

/** The object the front-end library reads as window.__JUCE__.initialisationData: the
    platform, the native function names, the listened event ids and every list added with
    withInitialisationData (relay names by kind among them). Message thread. */
juce::var makeInitialisationData (const WebViewOptions& options);

} // namespace pelk
