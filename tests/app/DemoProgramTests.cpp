// The demo as a whole program, started as a user or a script starts it, on the
// test's display: the same application and window as the program's, over its
// simulated pedal.

#include <gtest/gtest.h>

#include "support/ProgramProcess.h"

#include <csignal>

using testsupport::ProgramProcess;

namespace
{
// The demo's window carries a title of its own (DemoMain.cpp), so that it is
// never taken for the program's. xdotool reads a title as an extended regular
// expression, so its brackets are escaped here.
const juce::String demoTitle = "Firmware Updater \\(demo: simulated pedal\\)";
const juce::String programTitle = "Firmware Updater";

juce::StringPairArray demoEnvironment (const juce::String& pedal, const juce::String& pace = "0.02")
{
    juce::StringPairArray env;
    env.set ("FIRMWARE_UPDATER_DEMO_PEDAL", pedal);
    env.set ("FIRMWARE_UPDATER_DEMO_PACE", pace);
    env.set ("FIRMWARE_UPDATER_DEMO_TRACE", "1");
    return env;
}

/** The line an unattended run ends with, on standard error. */
juce::String verdictLine (const juce::String& output)
{
    auto lines = juce::StringArray::fromLines (output);
    lines.removeEmptyStrings();
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].startsWith ("FirmwareUpdater: "))
            return lines[i];
    return {};
}

struct DemoProgram : public ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (testsupport::singleInstanceLockIsFree())
            << "another copy of the updater or its demo is running and holds the single-instance lock; close it and run the tests again";
    }
};
} // namespace

TEST_F (DemoProgram, UnattendedExitCodeAndLastLineTellTheOutcome)
{
    struct Case
    {
        const char* pedal;
        int exitCode;
        const char* verdict;
    };
    const Case cases[] = {
        { "boot", 0, "FirmwareUpdater: update confirmed: the pedal reports firmware " },
        { "never-returns", -1, "FirmwareUpdater: update failed: the pedal did not come back after its restart" },
        { "wrong-version", -1, "FirmwareUpdater: update failed: version mismatch" },
        { "corrupt-block", -1, "FirmwareUpdater: update failed: version mismatch" },
        // Nothing was sent: "no update", not "update failed".
        { "none", -1, "FirmwareUpdater: no update: no port named like the pedal: check the USB cable" },
        // Nothing can put it into its boot loader while a script waits.
        { "running", -1, "FirmwareUpdater: no update: the pedal is not in its boot loader" },
    };

    for (auto& c : cases)
    {
        ProgramProcess program (FIRMWARE_UPDATER_DEMO_PATH, { "--autoupdate" }, demoEnvironment (c.pedal));
        EXPECT_EQ (program.waitForExit (120000), c.exitCode) << c.pedal << "\n"
                                                             << program.readOutput();
        EXPECT_TRUE (verdictLine (program.readOutput()).startsWith (c.verdict)) << c.pedal << ": " << program.readOutput();
    }
}

TEST_F (DemoProgram, ClosingTheWindowBeforeAnyUpdate)
{
    // Interactive: nothing was started, so nothing failed, and standard error
    // says so as an unattended run would. (An unattended run never waits
    // before an update: it ends by itself, above.)
    struct Case
    {
        const char* arguments;
        const char* pedal;
        int exitCode;
        const char* verdict;
    };
    for (auto& c : { Case { "", "boot", 0, "FirmwareUpdater: no update was started" }, Case { "", "running", 0, "FirmwareUpdater: no update: the pedal is not in its boot loader" } })
    {
        ProgramProcess program (FIRMWARE_UPDATER_DEMO_PATH, juce::StringArray::fromTokens (c.arguments, false), demoEnvironment (c.pedal));
        ASSERT_TRUE (testsupport::waitForWindows (demoTitle, 1, 20000)) << program.readOutput();
        EXPECT_TRUE (testsupport::visibleWindows (programTitle).isEmpty()) << "the demo's window must not carry the program's title";
        EXPECT_TRUE (program.isRunning());
        EXPECT_EQ (testsupport::closeAndWaitForExit (program, demoTitle, 20000), c.exitCode) << c.arguments;
        EXPECT_FALSE (program.readOutput().contains ("demo pedal: erasing")) << "no update was started";
        EXPECT_EQ (verdictLine (program.readOutput()), c.verdict) << program.readOutput();
    }
}

TEST_F (DemoProgram, ClosingTheWindowDuringTheUpdateIsAFailure)
{
    // Real time: the erase wait alone takes 20 s.
    ProgramProcess program (FIRMWARE_UPDATER_DEMO_PATH, { "--autoupdate" }, demoEnvironment ("boot", "1.0"));
    ASSERT_TRUE (program.waitForOutput ("demo pedal: erasing", 60000)) << "the update never started: " << program.readOutput();
    ASSERT_TRUE (testsupport::waitForWindows (demoTitle, 1, 20000));

    const auto before = juce::Time::getMillisecondCounter();
    EXPECT_EQ (testsupport::closeAndWaitForExit (program, demoTitle, 20000), -1);
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 5000u) << "closing must not wait for the transfer";
    EXPECT_FALSE (program.readOutput().contains ("demo pedal: receiving blocks")) << "closed inside the erase wait";
    EXPECT_TRUE (verdictLine (program.readOutput()).contains ("cut short")) << program.readOutput();
}

TEST_F (DemoProgram, SignalDuringTheUpdateIsAFailure)
{
    for (const int signal : { SIGINT, SIGTERM })
    {
        ProgramProcess program (FIRMWARE_UPDATER_DEMO_PATH, { "--autoupdate" }, demoEnvironment ("boot", "1.0"));
        ASSERT_TRUE (program.waitForOutput ("demo pedal: erasing", 60000)) << "the update never started: " << program.readOutput();

        const auto before = juce::Time::getMillisecondCounter();
        ASSERT_TRUE (program.sendSignal (signal));
        EXPECT_EQ (program.waitForExit (20000), -1) << "signal " << signal;
        EXPECT_LT (juce::Time::getMillisecondCounter() - before, 3000u) << "signal " << signal;
        EXPECT_TRUE (verdictLine (program.readOutput()).startsWith (juce::String ("FirmwareUpdater: interrupted by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM")))
            << program.readOutput();
    }
}

TEST_F (DemoProgram, SecondInstanceEndsWithMinusOneWithoutAWindow)
{
    ProgramProcess first (FIRMWARE_UPDATER_DEMO_PATH, {}, demoEnvironment ("boot"));
    ASSERT_TRUE (testsupport::waitForWindows (demoTitle, 1, 20000));

    ProgramProcess second (FIRMWARE_UPDATER_DEMO_PATH, { "--autoupdate" }, demoEnvironment ("boot"));
    EXPECT_EQ (second.waitForExit (20000), -1);
    EXPECT_EQ (testsupport::visibleWindows (demoTitle).size(), 1);
    EXPECT_TRUE (first.isRunning());
    EXPECT_EQ (testsupport::closeAndWaitForExit (first, demoTitle, 20000), 0);
}

TEST_F (DemoProgram, RejectsAnUnknownPedal)
{
    ProgramProcess program (FIRMWARE_UPDATER_DEMO_PATH, {}, demoEnvironment ("bogus"));
    EXPECT_EQ (program.waitForExit (20000), -1);
    EXPECT_TRUE (program.readOutput().contains ("bogus"));
}
