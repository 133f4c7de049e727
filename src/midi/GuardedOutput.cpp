#include "midi/GuardedOutput.h"

namespace midi
{

GuardedOutput::GuardedOutput (std::unique_ptr<PortLayer::Output> port)
    : shared (std::make_shared<Shared>())
{
    shared->port = std::move (port);
    thread = std::thread (sendLoop, shared);
}

GuardedOutput::~GuardedOutput()
{
    bool stuck = false;
    {
        const std::lock_guard<std::mutex> sl (shared->lock);
        shared->quit = true;
        stuck = shared->sending;
    }
    shared->changed.notify_all();

    // A send that never returns must not hold up the program's close: the
    // thread keeps the port and ends on its own if the send ever comes back.
    if (stuck)
        thread.detach();
    else
        thread.join();
}

bool GuardedOutput::send (const juce::MidiMessage& message, int timeoutMs)
{
    std::unique_lock<std::mutex> sl (shared->lock);

    if (shared->stalled)
        return false;

    shared->pending = message;
    shared->sending = true;
    shared->changed.notify_all();

    const auto done = shared->changed.wait_for (sl, std::chrono::milliseconds (juce::jmax (0, timeoutMs)), [this] { return ! shared->sending; });

    if (! done)
        shared->stalled = true;

    return done;
}

bool GuardedOutput::hasStalled() const
{
    const std::lock_guard<std::mutex> sl (shared->lock);
    return shared->stalled;
}

void GuardedOutput::sendLoop (std::shared_ptr<Shared> shared)
{
    std::unique_lock<std::mutex> sl (shared->lock);

    for (;;)
    {
        shared->changed.wait (sl, [&] { return shared->quit || shared->pending.has_value(); });

        if (shared->quit)
            break;

        // A message whose sender has already given up is not sent late.
        if (shared->stalled)
        {
            shared->pending.reset();
            continue;
        }

        const auto message = std::move (*shared->pending);
        shared->pending.reset();

        sl.unlock();
        shared->port->sendMessageNow (message);
        sl.lock();

        shared->sending = false;
        shared->changed.notify_all();
    }

    // Closed here, on this thread: after a stall nobody else may touch it.
    auto port = std::move (shared->port);
    sl.unlock();
    port.reset();
}

} // namespace midi
