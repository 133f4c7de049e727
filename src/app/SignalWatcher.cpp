#include "app/SignalWatcher.h"

#include <atomic>
#include <csignal>

namespace app
{

namespace
{
// Written by the handler, read by the message thread: only a lock-free
// atomic is both safe to touch in a handler and seen by another thread.
std::atomic<int> receivedSignal { 0 };
static_assert (std::atomic<int>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

extern "C" void recordSignal (int signalNumber)
{
    receivedSignal.store (signalNumber);
}

// A terminal that goes away sends SIGHUP; Windows has none, and its console
// sends SIGBREAK for Ctrl+Break.
#ifdef SIGHUP
constexpr int platformSignal = SIGHUP;
constexpr const char* platformSignalName = "SIGHUP";
#else
constexpr int platformSignal = SIGBREAK;
constexpr const char* platformSignalName = "SIGBREAK";
#endif

constexpr int watchedSignals[] = { SIGINT, SIGTERM, platformSignal };

#if defined(SIGPIPE) && (defined(__GNUC__) || defined(__clang__))
// Before main, and before every static initialiser without a priority of its
// own, JUCE's included: its debug build writes its version to standard error
// from one (juce_SystemStats.cpp), and on a pipe whose reader has gone that
// first write would end the process by SIGPIPE before main could ignore it.
// Any program that calls ignoreBrokenPipes links this file, and this with it.
__attribute__ ((constructor (101))) void ignoreBrokenPipesFromTheStart()
{
    SignalWatcher::ignoreBrokenPipes();
}
#endif
} // namespace

SignalWatcher::SignalWatcher()
{
    receivedSignal.store (0);

    for (const auto signalNumber : watchedSignals)
        std::signal (signalNumber, recordSignal);

    startTimer (50);
}

SignalWatcher::~SignalWatcher()
{
    stopTimer();

    // A signal from now on ends the process the default way.
    for (const auto signalNumber : watchedSignals)
        std::signal (signalNumber, SIG_DFL);
}

int SignalWatcher::getSignal() noexcept
{
    return receivedSignal.load();
}

juce::String SignalWatcher::signalName (int signalNumber)
{
    switch (signalNumber)
    {
        case 0:
            return {};
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case platformSignal:
            return platformSignalName;
        default:
            return "signal " + juce::String (signalNumber);
    }
}

void SignalWatcher::ignoreBrokenPipes()
{
#ifdef SIGPIPE
    std::signal (SIGPIPE, SIG_IGN);
#endif
}

void SignalWatcher::timerCallback()
{
    if (receivedSignal.load() == 0)
        return;

    stopTimer();
    juce::JUCEApplicationBase::quit();
}

} // namespace app
