#pragma once

#include <functional>
#include <juce_events/juce_events.h>

namespace juce
{
class Component;
}

namespace testsupport
{

/** Runs the message loop for `milliseconds`. */
void runLoop (int milliseconds);

/** Runs the message loop until `done` holds or `timeoutMs` passes; returns done(). */
bool runLoopUntil (const std::function<bool()>& done, int timeoutMs);

/** runLoopUntil for a condition that waits on the window system: a window
    framed, moved or activated by the window manager. On X, JUCE reads events
    when new bytes arrive on its connection; an event that Xlib has already
    read ahead (during a paint's round trip, say) waits in Xlib's queue until
    more X traffic comes. While the condition does not hold, a property change
    on the window, made from another connection, brings that traffic every
    half second. Elsewhere it is runLoopUntil. */
bool runLoopUntilShown (const juce::Component& window, const std::function<bool()>& done, int timeoutMs);

/** Runs the loop until every message queued so far (and what they post in turn,
    to a bounded depth) has been delivered. */
void drainMessages();

} // namespace testsupport
