#include "support/MessageLoop.h"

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
