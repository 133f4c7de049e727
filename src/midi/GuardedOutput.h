#pragma once

#include "midi/PortLayer.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace midi
{

/** An output port whose sends cannot hang their caller.

    A MIDI driver may never return from a send: JUCE's Windows backend waits
    for the driver to finish each SysEx with no time limit, and ALSA's blocking
    send waits for a device that has stopped draining. Every send runs on the
    port's own thread; the caller waits for it only up to a time limit. A send
    that misses it leaves the port stalled: every later send fails at once,
    and the port, with the send still running in it, is handed to that thread,
    which closes it if the send ever returns. Any thread may send, one at a
    time (the link never sends from two threads at once).
*/
class GuardedOutput final
{
public:
    explicit GuardedOutput (std::unique_ptr<PortLayer::Output> port);
    /** Closes the port, or leaves a stalled one to its thread. Never waits for
        a stalled send. */
    ~GuardedOutput();

    /** Sends `message`; false when the send had not returned after `timeoutMs`,
        or the port had stalled before. */
    bool send (const juce::MidiMessage& message, int timeoutMs);

    [[nodiscard]] bool hasStalled() const;

private:
    struct Shared
    {
        std::mutex lock;
        std::condition_variable changed;
        std::unique_ptr<PortLayer::Output> port;
        std::optional<juce::MidiMessage> pending;
        bool sending = false;
        bool stalled = false;
        bool quit = false;
    };

    static void sendLoop (std::shared_ptr<Shared> shared);

    // Shared with the thread, which may outlive this object after a stall.
    std::shared_ptr<Shared> shared;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardedOutput)
};

} // namespace midi
