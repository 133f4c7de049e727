#include "support/ProgramProcess.h"

#include "support/ChildOutputReader.h"
#include "support/SingleInstanceLocks.h"

#include <csignal>
#include <iostream>
#include <sys/types.h>

namespace testsupport
{

namespace
{
constexpr const char* pidPrefix = "program-pid:";
}

/** The child's output as it comes (ChildOutputReader), less the line with
    the process id that the shell in front writes first. */
class ProgramProcess::Reader final
{
public:
    explicit Reader (juce::ChildProcess& processToRead) : reader (processToRead) {}

    /** What the program wrote, without the shell's line with the id. */
    juce::String text() const
    {
        const auto all = reader.output();
        return all.startsWith (pidPrefix) ? all.fromFirstOccurrenceOf ("\n", false, false) : all;
    }

    int pid() const
    {
        const auto all = reader.output();
        return all.startsWith (pidPrefix) ? all.fromFirstOccurrenceOf (pidPrefix, false, false).upToFirstOccurrenceOf ("\n", false, false).getIntValue() : 0;
    }

    bool finished() const { return reader.finished(); }

private:
    ChildOutputReader reader;
};

ProgramProcess::ProgramProcess (const juce::String& executable, const juce::StringArray& arguments, const juce::StringPairArray& environment)
{
    // ChildProcess takes no environment of its own: pass it through env(1).
    // The shell in front tells the process id first, then becomes env, which
    // becomes the program, so that id is the program's.
    juce::StringArray command { "sh", "-c", "echo \"" + juce::String (pidPrefix) + "$$\"; exec \"$0\" \"$@\"", "env" };
    for (auto& key : environment.getAllKeys())
        command.add (key + "=" + environment[key]);
    command.add (executable);
    command.addArray (arguments);

    started = process.start (command, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut);

    if (started)
        reader = std::make_unique<Reader> (process);
}

ProgramProcess::~ProgramProcess()
{
    if (isRunning())
        process.kill();

    reader.reset();
}

bool ProgramProcess::isRunning() const
{
    return ! const_cast<ProgramProcess*> (this)->hasEnded (0);
}

std::optional<int> ProgramProcess::waitForExit (int timeoutMs)
{
    if (! started)
        return std::nullopt;

    if (! hasEnded (timeoutMs))
    {
        // Where it hangs, for whoever reads the failure.
        if (const auto pid = reader != nullptr ? reader->pid() : 0; pid > 0)
            std::cerr << "the program did not end in time; its threads:\n"
                      << runCommand ("gdb -p " + juce::String (pid) + " -batch -ex 'thread apply all bt' 2>&1 | grep -E '^(Thread|#)' | head -120")
                      << std::endl;

        process.kill();
        return std::nullopt;
    }

    return exitCode;
}

bool ProgramProcess::hasEnded (int timeoutMs)
{
    if (! started || exitCode.has_value())
        return true;

    if (! process.waitForProcessToFinish (timeoutMs))
        return false;

    // Read once: JUCE reaps the child when it first sees it ended, and asked
    // again afterwards it reports 0.
    exitCode = (int) (juce::int8) (juce::uint8) process.getExitCode();
    return true;
}

bool ProgramProcess::waitForOutput (const juce::String& text, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (reader != nullptr && ! reader->text().contains (text) && ! reader->finished()
           && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (20);

    return reader != nullptr && reader->text().contains (text);
}

juce::String ProgramProcess::readOutput()
{
    if (reader == nullptr)
        return {};

    // Once the process has ended, wait for the rest of the pipe.
    if (! isRunning())
        for (int i = 0; i < 500 && ! reader->finished(); ++i)
            juce::Thread::sleep (10);

    return reader->text();
}

bool ProgramProcess::sendSignal (int signalNumber)
{
    for (int i = 0; i < 500 && reader != nullptr && reader->pid() == 0 && isRunning(); ++i)
        juce::Thread::sleep (10);

    const auto pid = reader != nullptr ? reader->pid() : 0;
    return pid > 0 && ::kill ((pid_t) pid, signalNumber) == 0;
}

bool singleInstanceLockIsFree()
{
    // Both locks a running copy holds: JUCE's, and the program's own, which
    // a copy of another user holds too.
    const HeldSingleInstanceLocks locks;
    return locks.juceLockEntered && ! locks.ownLock.isTakenElsewhere();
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

namespace
{
bool isFramed (const juce::String& windowId)
{
    // The window manager sets the frame's extents once it has framed the window.
    return runCommand ("xprop -id " + windowId + " _NET_FRAME_EXTENTS 2>/dev/null").contains ("=");
}

juce::uint64 parseWindowId (const juce::String& text)
{
    const auto t = text.trim();
    return t.startsWithIgnoreCase ("0x") ? (juce::uint64) t.substring (2).getHexValue64() : (juce::uint64) t.getLargeIntValue();
}
} // namespace

juce::String windowIdOf (void* nativeHandle)
{
    return juce::String ((juce::uint64) (juce::pointer_sized_uint) nativeHandle);
}

bool isManagedByWindowManager (const juce::String& windowId)
{
    // "_NET_CLIENT_LIST(WINDOW): window id # 0x40000a, 0x600008"
    const auto list = runCommand ("xprop -root _NET_CLIENT_LIST 2>/dev/null").fromFirstOccurrenceOf ("#", false, false);
    const auto wanted = parseWindowId (windowId);

    for (auto& id : juce::StringArray::fromTokens (list, ",", {}))
        if (id.trim().isNotEmpty() && parseWindowId (id) == wanted)
            return true;

    return false;
}

bool waitForWindows (const juce::String& title, int count, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        const auto ids = visibleWindows (title);
        bool ready = ids.size() == count;

        for (auto& id : ids)
            ready = ready && isFramed (id) && isManagedByWindowManager (id);

        if (ready)
            return true;

        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::Thread::sleep (50);
    }
}

std::optional<int> closeAndWaitForExit (ProgramProcess& program, const juce::String& title, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (int request = 1; juce::Time::getMillisecondCounter() + 3000 < end; ++request)
    {
        requestClose (title);

        if (program.hasEnded (3000))
        {
            if (request > 1)
                std::cerr << "the program ended after " << request << " close requests" << std::endl;
            return program.waitForExit (1000);
        }
    }

    requestClose (title);
    return program.waitForExit ((int) juce::jmax ((juce::int64) 1, (juce::int64) end - (juce::int64) juce::Time::getMillisecondCounter()));
}

void requestClose (const juce::String& title)
{
    // By window id: the title JUCE sets is the one xdotool reads (WM_NAME).
    for (auto& id : visibleWindows (title))
        runCommand ("wmctrl -i -c " + id);
}

} // namespace testsupport
