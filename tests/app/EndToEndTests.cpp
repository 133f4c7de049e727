// The programs as a user or a script starts them, on the test's display.

#include <gtest/gtest.h>

#include "support/ProgramProcess.h"

using testsupport::ProgramProcess;

namespace
{
// Matched as a part of the title: the demo's own window carries "(demo: simulated pedal)" after
// these words and is still found.
const juce::String mainTitle = "Firmware Updater";

// The pace scales the demo's waits: 1.0 is real time, so at 0.02 the 20 s erase wait shrinks to
// 0.4 s.
juce::StringPairArray demoEnvironment (const juce::String& pedal, const juce::String& pace = "0.02")
{
    juce::StringPairArray env;
    env.set ("FIRMWARE_UPDATER_DEMO_PEDAL", pedal);
    env.set ("FIRMWARE_UPDATER_DEMO_PACE", pace);
    return env;
}
} // namespace

TEST (AutoUpdate, ExitCodeTellsTheOutcome)
{
    struct Case
    {
        const char* pedal;
        int exitCode;
    };
    const Case cases[] = {
        { "boot", 0 },
        { "never-returns", -1 },
        { "wrong-version", -1 },
        { "corrupt-block", -1 },
        { "none", -1 },
    };

    for (auto& c : cases)
    {
        ProgramProcess program (FIRMWARE_UPDATER_DEMO_PATH, { "--autoupdate" }, demoEnvironment (c.pedal));
        // Waiting here also keeps the runs apart: a copy started while another still runs ends
        // with -1 by itself, which would pass for a failed update. A run that outlasts the limit
        // yields no exit code, which equals neither 0 nor -1.
        EXPECT_EQ (program.waitForExit (120000), c.exitCode) << c.pedal << "\n" << program.readOutput();
    }
}

TEST (AutoUpdate, ClosingTheWindowBeforeAnyUpdateEndsWithZero)
{
    // A pedal that is not in its boot loader: the unattended run waits for the user.
    ProgramProcess program (FIRMWARE_UPDATER_DEMO_PATH, { "--AUTOUPDATE" }, demoEnvironment ("running"));
    ASSERT_TRUE (testsupport::waitForWindows (mainTitle, 1, 20000));
    // Time for a run that wrongly gives up to end before the check below.
    juce::Thread::sleep (500);
    EXPECT_TRUE (program.isRunning());

    testsupport::requestClose (mainTitle);
    EXPECT_EQ (program.waitForExit (20000), 0);
}

TEST (AutoUpdate, ClosingTheWindowDuringTheUpdateIsAFailure)
{
    // Real time, since at the default pace the update could be over before the close.
    ProgramProcess program (FIRMWARE_UPDATER_DEMO_PATH, { "--autoupdate" }, demoEnvironment ("boot", "1.0"));
    ASSERT_TRUE (testsupport::waitForWindows (mainTitle, 1, 20000));
    juce::Thread::sleep (5000); // inside the 20 s erase wait

    const auto before = juce::Time::getMillisecondCounter();
    testsupport::requestClose (mainTitle);
    EXPECT_EQ (program.waitForExit (20000), -1);
    // About 15 s of the erase wait remain at the close, so a program that sat it out would break
    // this limit.
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 5000u) << "closing must not wait for the transfer";
}

TEST (AutoUpdate, RealProgramWithoutMidiPortsEndsWithMinusOneInAboutASecond)
{
    const auto before = juce::Time::getMillisecondCounter();
    ProgramProcess program (FIRMWARE_UPDATER_PATH, { "--autoupdate" });
    EXPECT_EQ (program.waitForExit (20000), -1) << program.readOutput();
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 5000u);
}

TEST (Demo, SecondInstanceEndsWithMinusOneWithoutAWindow)
{
    ProgramProcess first (FIRMWARE_UPDATER_DEMO_PATH, {}, demoEnvironment ("boot"));
    ASSERT_TRUE (testsupport::waitForWindows (mainTitle, 1, 20000));

    // With this pedal an unattended update would end with 0, so -1 shows that none ran.
    ProgramProcess second (FIRMWARE_UPDATER_DEMO_PATH, { "--autoupdate" }, demoEnvironment ("boot"));
    EXPECT_EQ (second.waitForExit (20000), -1);
    EXPECT_EQ (testsupport::visibleWindows (mainTitle).size(), 1);
    EXPECT_TRUE (first.isRunning());

    testsupport::requestClose (mainTitle);
    EXPECT_EQ (first.waitForExit (20000), 0);
}

TEST (Demo, RejectsAnUnknownPedal)
{
    ProgramProcess program (FIRMWARE_UPDATER_DEMO_PATH, {}, demoEnvironment ("bogus"));
    EXPECT_EQ (program.waitForExit (20000), -1);
    // The rejected value in the output tells this -1 from other failures.
    EXPECT_TRUE (program.readOutput().contains ("bogus"));
}
