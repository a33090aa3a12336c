// JUCE's X11 layer, for its display connection: hints written on another connection could be
// overtaken by JUCE's own, still queued on its connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WindowSizeHints.h"

namespace pelk
{

void setFixedWindowSize (juce::ComponentPeer& peer, int width, int height)
{
    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (window == 0 || display == nullptr)
        return;

    const auto scale = peer.getPlatformScaleFactor();
    const auto physicalWidth = juce::roundToInt (width * scale);
    const auto physicalHeight = juce::roundToInt (height * scale);

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x11 = juce::X11Symbols::getInstance();

    if (auto* hints = x11->xAllocSizeHints())
    {
        hints->flags = PMinSize | PMaxSize | PBaseSize;
        hints->min_width = hints->max_width = hints->base_width = physicalWidth;
        hints->min_height = hints->max_height = hints->base_height = physicalHeight;
        x11->xSetWMNormalHints (display, window, hints);
        x11->xFree (hints);
        x11->xFlush (display);
    }
}

} // namespace pelk
