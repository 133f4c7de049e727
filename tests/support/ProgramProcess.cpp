#include "support/ProgramProcess.h"

#include <cstdlib>

namespace testsupport
{

ProgramProcess::ProgramProcess (const juce::String& executable, const juce::StringArray& arguments, const juce::StringPairArray& environment)
{
    // ChildProcess takes no environment of its own: pass it through env(1).
    juce::StringArray command { "env" };
    for (auto& key : environment.getAllKeys())
        command.add (key + "=" + environment[key]);
    command.add (executable);
    command.addArray (arguments);

    started = process.start (command, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut);
}

ProgramProcess::~ProgramProcess()
{
    if (isRunning())
        process.kill();
}

bool ProgramProcess::isRunning() const
{
    return started && const_cast<juce::ChildProcess&> (process).isRunning();
}

std::optional<int> ProgramProcess::waitForExit (int timeoutMs)
{
    if (! started)
        return std::nullopt;

    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return std::nullopt;
    }

    return (int) (juce::int8) (juce::uint8) process.getExitCode();
}

juce::String ProgramProcess::readOutput()
{
    return process.readAllProcessOutput();
}

juce::String runCommand (const juce::String& command)
{
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { "sh", "-c", command }))
        return {};
    auto out = child.readAllProcessOutput();
    child.waitForProcessToFinish (10000);
    return out;
}

juce::StringArray visibleWindows (const juce::String& title)
{
    auto ids = juce::StringArray::fromLines (runCommand ("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").trim());
    ids.removeEmptyStrings();
    return ids;
}

bool waitForWindows (const juce::String& title, int count, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (visibleWindows (title).size() == count)
            return true;
        juce::Thread::sleep (50);
    }
    return visibleWindows (title).size() == count;
}

void requestClose (const juce::String& title)
{
    // By window id: the title JUCE sets is the one xdotool reads (WM_NAME).
    for (auto& id : visibleWindows (title))
        runCommand ("wmctrl -i -c " + id);
}

} // namespace testsupport
