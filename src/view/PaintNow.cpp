// JUCE's own X connection and the X headers, for this file alone.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "view/PaintNow.h"

#if JUCE_LINUX || JUCE_BSD
#include <cstdlib>
#include <poll.h>
#endif

namespace view
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
/** Where the window system has the window: whether it is on the screen, and its size. */
XWindowAttributes attributesOf (::Display* display, ::Window window)
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes) == 0)
        attributes.map_state = IsUnmapped;
    return attributes;
}

/** The window manager frames and maps a new window a moment after JUCE asked
    for it, and may map it before it gives it the size JUCE asked for (openbox
    maps the main window at 128 x 128, the size a DocumentWindow starts at, and
    gives it its own size some 20 ms later): the resize throws away what was
    drawn. Between checks this sleeps until the server sends something (its
    notices of the map and the resize among them), a few milliseconds at most.
    True once the window is on the screen at `size`; at the deadline, whether
    it is on the screen at all. */
bool waitUntilShownAtSize (::Display* display, ::Window window, juce::Point<int> size, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    const auto connection = juce::X11Symbols::getInstance()->xConnectionNumber (display);

    for (;;)
    {
        const auto attributes = attributesOf (display, window);
        const auto shown = attributes.map_state == IsViewable;

        // Within a pixel: JUCE rounds the logical size to the display's scale.
        if (shown && std::abs (attributes.width - size.x) <= 1 && std::abs (attributes.height - size.y) <= 1)
            return true;

        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return shown;

        pollfd incoming { connection, POLLIN, 0 };
        poll (&incoming, 1, juce::jlimit (1, 5, (int) left));
    }
}
} // namespace
#endif

bool paintOnScreenNow (juce::Component& window, int timeoutMs)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || ! window.isShowing())
        return false;

#if JUCE_LINUX || JUCE_BSD
    // Without a backing store, X drops what is drawn into a window that is not
    // on the screen yet: painted then, the window would still appear empty.
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto scale = peer->getPlatformScaleFactor();
    const juce::Point<int> size (juce::roundToInt (peer->getBounds().getWidth() * scale), juce::roundToInt (peer->getBounds().getHeight() * scale));
    if (display == nullptr || ! waitUntilShownAtSize (display, (::Window) peer->getNativeHandle(), size, timeoutMs))
        return false;
#else
    juce::ignoreUnused (timeoutMs);
#endif

    window.repaint();
    peer->performAnyPendingRepaintsNow();

#if JUCE_LINUX || JUCE_BSD
    // The picture leaves now, not when the loop next talks to the server.
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xFlush (display);
#endif
    return true;
}

} // namespace view
