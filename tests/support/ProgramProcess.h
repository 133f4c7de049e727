#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{

/** One run of an updater executable as a separate process, on the test's display. */
class ProgramProcess
{
public:
    ProgramProcess (const juce::String& executable, const juce::StringArray& arguments = {}, const juce::StringPairArray& environment = {});
    ~ProgramProcess();

    bool isRunning() const;

    /** Waits for the process to end; its exit code as a signed value, or
        nullopt when it did not end in time (it is then killed). */
    std::optional<int> waitForExit (int timeoutMs);

    juce::String readOutput();

private:
    juce::ChildProcess process;
    bool started = false;
};

/** X window ids of visible windows with exactly this title. */
juce::StringArray visibleWindows (const juce::String& title);

/** Waits until `count` visible windows have this title. */
bool waitForWindows (const juce::String& title, int count, int timeoutMs);

/** Asks the window manager to close the window with this title, as the user's
    close button does. */
void requestClose (const juce::String& title);

/** Output of a shell command. */
juce::String runCommand (const juce::String& command);

} // namespace testsupport
