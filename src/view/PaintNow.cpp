// JUCE's own X connection and the X headers, for this file alone.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "view/PaintNow.h"

#if JUCE_LINUX || JUCE_BSD
#include <poll.h>
#endif

namespace view
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
bool isViewable (::Display* display, ::Window window)
{
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

/** The window manager frames and maps a new window a moment after JUCE asked
    for it. Between checks this sleeps until the server sends something (its
    notices of the map among them), a few milliseconds at most. */
bool waitUntilViewable (::Display* display, ::Window window, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    const auto connection = juce::X11Symbols::getInstance()->xConnectionNumber (display);

    for (;;)
    {
        if (isViewable (display, window))
            return true;

        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return false;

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
    if (display == nullptr || ! waitUntilViewable (display, (::Window) peer->getNativeHandle(), timeoutMs))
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
