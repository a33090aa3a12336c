#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace pelk
{

/** Tells the host that the editor's window is now exactly width x height: its minimum,
    maximum and natural (base) size in the window's size hints. A host embedding the window
    with GTK sizes it by those hints; JUCE's own hints name only the minimum it had, so such a
    host's window could grow with the editor but never shrink back. Message thread. */
void setFixedWindowSize (juce::ComponentPeer& peer, int width, int height);

} // namespace pelk
