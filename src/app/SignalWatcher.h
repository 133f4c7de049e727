#pragma once

#include <juce_events/juce_events.h>

namespace app
{

/** Turns SIGINT, SIGTERM and SIGHUP (on Windows SIGBREAK) into an orderly quit: the message loop ends
    and the application's shutdown fixes the exit code, as for a closed window,
    instead of the process dying with a pedal half written and no verdict.
    The handler only records the signal; the message thread looks every 50 ms.
    One instance at a time; message thread. */
class SignalWatcher final : private juce::Timer
{
public:
    SignalWatcher();
    ~SignalWatcher() override;

    /** The signal that asked the program to end, or 0. */
    [[nodiscard]] static int getSignal() noexcept;

    /** "SIGTERM" and the like; empty for 0. */
    [[nodiscard]] static juce::String signalName (int signalNumber);

    /** From now on, a write to a pipe whose reader has gone (standard error
        piped into `tee` that a Ctrl+C ended first) fails as a write, instead
        of ending the process by SIGPIPE with no verdict and the transfer cut
        wherever it was. For the whole process, from its start; nothing on
        systems without SIGPIPE. A program that calls it has it done once
        more before its static initialisers run (SignalWatcher.cpp), as a
        debug build writes to standard error from one of JUCE's. */
    static void ignoreBrokenPipes();

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalWatcher)
};

} // namespace app
