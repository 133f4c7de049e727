#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace testsupport
{

/** One run of an updater executable as a separate process, on the test's display.
    Its standard output and error are collected as they come, so that a test can
    wait for a line without blocking on the pipe. */
class ProgramProcess
{
public:
    ProgramProcess (const juce::String& executable, const juce::StringArray& arguments = {}, const juce::StringPairArray& environment = {});
    ~ProgramProcess();

    bool isRunning() const;

    /** Waits for the process to end; its exit code as a signed value, or
        nullopt when it did not end in time (it is then killed). */
    std::optional<int> waitForExit (int timeoutMs);

    /** Waits up to `timeoutMs` for the process to end, and leaves it running
        when it does not. */
    bool hasEnded (int timeoutMs);

    /** Waits until the output so far contains `text`. */
    bool waitForOutput (const juce::String& text, int timeoutMs);

    /** Everything the process wrote so far (all of it, once it has ended). */
    juce::String readOutput();

    /** Sends a signal to the process; false when it could not. */
    bool sendSignal (int signalNumber);

private:
    class Reader;

    juce::ChildProcess process;
    bool started = false;
    std::optional<int> exitCode;
    std::unique_ptr<Reader> reader;
};

/** Checks that no copy of the updater or its demo, of any user, holds the
    machine-wide single-instance locks; otherwise a process test would wait in vain for a
    window that the new copy never opens. */
bool singleInstanceLockIsFree();

/** X window ids of visible windows with exactly this title. */
juce::StringArray visibleWindows (const juce::String& title);

/** The X window id, in decimal, of a peer's native handle. */
juce::String windowIdOf (void* nativeHandle);

/** True once the window manager has taken this window (an X id, decimal or
    hex) on: it is in the root window's client list. Only then are close,
    resize and move requests for it handled. Its frame's extents alone come
    earlier: the window manager answers a request for them before it manages
    the window, and a close sent in between is lost. */
bool isManagedByWindowManager (const juce::String& windowId);

/** Waits until `count` visible windows have this title and every one of them
    has been framed and taken on by the window manager (the final window, not
    an early one). */
bool waitForWindows (const juce::String& title, int count, int timeoutMs);

/** Asks the window manager to close the window with this title, as the user's
    close button does. */
void requestClose (const juce::String& title);

/** Closes the program's window through the window manager, as a person does,
    and waits for the program to end; the request is repeated every 3 s while
    the program runs, as a person would click again. The exit code, or nullopt
    when it did not end in time. */
std::optional<int> closeAndWaitForExit (ProgramProcess& program, const juce::String& title, int timeoutMs);

/** Output of a shell command. */
juce::String runCommand (const juce::String& command);

} // namespace testsupport
