#pragma once

#include <functional>

namespace app
{

/** True when this is the Windows build running under Wine rather than on
    Windows: Wine's ntdll.dll exports `wine_get_version`, Windows' does not.
    Always false on other systems. */
[[nodiscard]] bool isRunningUnderWine();

/** The entry point's last step, once JUCE's main has returned (the verdict
    written, the run log's writer done, the application and JUCE's own
    objects gone): returns `exitCode` for the entry point to return, so that
    the process ends as usual, with every DLL's and the C runtime's clean-up.

    Under Wine only, it ends the process here instead, after flushing
    standard output and standard error. Wine 8.0's MIDI driver keeps a thread
    of its own (`winealsa_midi_notify`) waiting inside the driver for as long
    as the process runs; when the process ends, Wine stops that thread there,
    it faults, and the process can die of SIGSEGV instead of ending with its
    verdict's exit code (see docs/windows.md, "Under Wine the program ends
    with TerminateProcess after its verdict"). So the driver is first sent
    DRV_FREE, which asks that thread to end and returns at once; the process
    waits for the thread to leave, at most `wineMidiThreadWaitMs`, and then
    ends with `TerminateProcess (GetCurrentProcess(), exitCode)`. What that skips
    under Wine: the C++ static destructors and `atexit` handlers that would
    run after the entry point returns, and the DLLs' `DLL_PROCESS_DETACH`;
    nothing of the program's is left by then. On Windows itself, and on every
    other system, it does nothing but return `exitCode`. */
int endProcess (int exitCode);

/** How long `endProcess` waits under Wine for Wine's MIDI driver thread to
    leave once asked, before it ends the process all the same. */
constexpr int wineMidiThreadWaitMs = 500;

/** What `askThreadsToEnd` found. */
struct ThreadsAsked
{
    /** Threads of that name, besides the calling one. */
    int found = 0;
    /** Whether all of them had ended by the time the wait was over. */
    bool allEnded = true;
};

/** Windows only: runs `ask`, then waits at most `timeoutMs` for the other
    threads of this process that carried `threadName` (as
    SetThreadDescription names them) when `ask` was called to end. A thread
    that ends meanwhile is counted and waited for too: the threads are held
    from before `ask`. Elsewhere it only runs `ask` and finds none. */
ThreadsAsked askThreadsToEnd (const wchar_t* threadName, const std::function<void()>& ask, int timeoutMs);

} // namespace app
