#pragma once

#include <functional>
#include <juce_events/juce_events.h>

namespace testsupport
{

/** Runs the message loop for `milliseconds`. */
void runLoop (int milliseconds);

/** Runs the message loop until `done` holds or `timeoutMs` passes; returns done(). */
bool runLoopUntil (const std::function<bool()>& done, int timeoutMs);

/** Runs the loop until every message queued so far (and what they post in turn,
    to a bounded depth) has been delivered. */
void drainMessages();

} // namespace testsupport
