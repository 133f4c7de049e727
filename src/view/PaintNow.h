#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

/** Paints a window that has just been shown onto the screen at once, rather
    than when the message loop next gets round to it: work that the loop runs
    first (the first pedal search blocks it for 300 ms per port pair) would
    otherwise leave the window empty meanwhile. Waits up to `timeoutMs` for the
    window system to put the window on the screen, since what is drawn into a
    window before that is lost; dispatches no messages. True once painted. */
bool paintOnScreenNow (juce::Component& window, int timeoutMs);

} // namespace view
