// The demo as a whole Windows program (under Wine here) beside a second copy:
// the single-instance lock turns the second away, at once and saying why,
// while the first updates its simulated pedal, and the first still succeeds.
// The Linux build checks its locks in tests/app (InstanceLockTests,
// RealProgramTests).

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "support/ChildOutputReader.h"

#include <windows.h>

#include <iostream>
#include <memory>
#include <optional>

namespace
{
const juce::String turnedAway = "another instance is already running";
const juce::String erasing = "demo pedal: erasing";

/** One unattended run of the demo with its own environment variables, its
    output read as it comes (ChildOutputReader). */
class DemoRun final
{
public:
    explicit DemoRun (const juce::StringPairArray& environment)
    {
        // A child starts with this process's environment as it is at that moment.
        for (auto& key : environment.getAllKeys())
            SetEnvironmentVariableW (key.toWideCharPointer(), environment[key].toWideCharPointer());

        started = process.start (juce::StringArray { FIRMWARE_UPDATER_DEMO_PATH, "--autoupdate" },
                                 juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);

        for (auto& key : environment.getAllKeys())
            SetEnvironmentVariableW (key.toWideCharPointer(), nullptr);

        if (started)
            reader = std::make_unique<testsupport::ChildOutputReader> (process);
    }

    ~DemoRun()
    {
        if (process.isRunning())
            process.kill();

        reader.reset();
    }

    bool hasStarted() const { return started; }

    /** Waits until the output so far contains `text`, or the demo has ended. */
    bool waitForOutput (const juce::String& text, int timeoutMs) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! output().contains (text) && ! reader->finished() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (20);

        return output().contains (text);
    }

    /** The exit code as the program returned it (-1 for a refusal), or
        nullopt when it did not end in time. */
    std::optional<int> waitForExit (int timeoutMs)
    {
        if (! started || ! process.waitForProcessToFinish (timeoutMs))
            return std::nullopt;

        return (int) (juce::int8) (juce::uint8) process.getExitCode();
    }

    /** Everything the demo wrote so far. */
    juce::String output() const { return reader != nullptr ? reader->output() : juce::String(); }

    /** Waits for the rest of the pipe once the demo has ended. */
    juce::String finalOutput() const
    {
        for (int i = 0; i < 1000 && reader != nullptr && ! reader->finished(); ++i)
            juce::Thread::sleep (10);

        return output();
    }

private:
    juce::ChildProcess process;
    bool started = false;
    std::unique_ptr<testsupport::ChildOutputReader> reader;
};

/** The program's own line: "FirmwareUpdater: ...". */
juce::String verdictLine (const juce::String& output)
{
    auto lines = juce::StringArray::fromLines (output);
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].startsWith ("FirmwareUpdater: "))
            return lines[i].trimEnd();
    return {};
}
} // namespace

TEST (DemoSingleInstance, ASecondCopyIsTurnedAwayWhileTheFirstUpdates)
{
    juce::StringPairArray firstEnvironment;
    firstEnvironment.set ("FIRMWARE_UPDATER_DEMO_PACE", "0.1");
    firstEnvironment.set ("FIRMWARE_UPDATER_DEMO_TRACE", "1");
    DemoRun first (firstEnvironment);
    ASSERT_TRUE (first.hasStarted()) << "the demo could not be started: " << FIRMWARE_UPDATER_DEMO_PATH;

    // The first copy holds the lock by the time its simulated pedal erases.
    ASSERT_TRUE (first.waitForOutput (erasing, 60000))
        << "the first copy never began its update within 60 s: " << first.output();

    DemoRun second ({});
    ASSERT_TRUE (second.hasStarted());
    const auto secondExit = second.waitForExit (60000);
    ASSERT_TRUE (secondExit.has_value()) << "the second copy was still running after 60 s: " << second.output();
    const auto secondOutput = second.finalOutput();

    const auto firstExit = first.waitForExit (300000);
    ASSERT_TRUE (firstExit.has_value()) << "the first copy's update had not ended after 5 minutes: " << first.output();

    std::cout << "first copy: exit code " << *firstExit << "; second copy: exit code " << *secondExit
              << ", \"" << verdictLine (secondOutput) << "\"" << std::endl;

    EXPECT_EQ (*secondExit, -1) << "a second copy was not turned away by the single-instance lock: " << secondOutput;
    EXPECT_TRUE (secondOutput.contains (turnedAway)) << "the second copy did not say why it ended: " << secondOutput;
    EXPECT_EQ (*firstExit, 0) << "the first copy's update did not succeed: " << first.finalOutput();
}
