#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
#include "support/ProgramProcess.h"
#endif

namespace testsupport
{

void runLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool runLoopUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return done();
}

bool runLoopUntilShown (const juce::Component& window, const std::function<bool()>& done, int timeoutMs)
{
#if JUCE_LINUX
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end)
            return done();

        if (runLoopUntil (done, (int) juce::jmin ((juce::uint32) 500, end - now)))
            return true;

        // JUCE passes by property changes it does not know; reading this one
        // drains what waited in Xlib's queue before it.
        if (auto* peer = window.getPeer())
            runCommand ("xprop -id " + windowIdOf (peer->getNativeHandle())
                        + " -f _FIRMWARE_UPDATER_TEST_NUDGE 32c -set _FIRMWARE_UPDATER_TEST_NUDGE 1 2>/dev/null");
    }
#else
    juce::ignoreUnused (window);
    return runLoopUntil (done, timeoutMs);
#endif
}

void drainMessages()
{
    // The queue is one FIFO: a marker posted now arrives after everything queued
    // before it. Repeating catches what those handlers posted in turn.
    for (int depth = 0; depth < 8; ++depth)
    {
        auto arrived = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([arrived] { *arrived = true; });
        runLoopUntil ([arrived] { return *arrived; }, 5000);
    }
}

} // namespace testsupport
