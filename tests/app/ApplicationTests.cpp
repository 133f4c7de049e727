/*
 * Checks the auto-update option by calling the application's function directly, and the exit codes
 * by running the built program as a separate process. The tests that close a window first wait for
 * its title to appear, so the close request has a window to reach. With two instances, that same
 * wait settles which one came first.
 */
#include <gtest/gtest.h>

#include "app/Application.h"
#include "support/ProgramProcess.h"

using testsupport::ProgramProcess;

namespace
{
const juce::String mainTitle = "Firmware Updater";
}

TEST (CommandLine, OnlyTheWholeWordSelectsAutoUpdate)
{
    const std::pair<const char*, bool> cases[] = {
        { "--autoupdate", true },
        { "--AUTOUPDATE", true },
        { "--AutoUpdate", true },
        { "", false },
        { "--autoupdate x", false },
        { "x --autoupdate", false },
        { "--autoupdate ", false },
        { " --autoupdate", false },
        { "\"--autoupdate \"", false },
        { "-autoupdate", false },
        { "--auto-update", false },
    };

    // The quotes in the message make an empty line or a stray space visible when a case fails.
    for (auto& [line, expected] : cases)
        EXPECT_EQ (Application::isAutoUpdate (line), expected) << "'" << line << "'";
}

TEST (ProgramProcess, ClosingTheWindowBeforeAnyOutcomeEndsWithZero)
{
    ProgramProcess program (FIRMWARE_UPDATER_PATH);
    ASSERT_TRUE (testsupport::waitForWindows (mainTitle, 1, 20000)) << program.readOutput();

    testsupport::requestClose (mainTitle);
    EXPECT_EQ (program.waitForExit (20000), 0);
}

TEST (ProgramProcess, SecondInstanceEndsWithMinusOneAndLeavesTheFirstRunning)
{
    ProgramProcess first (FIRMWARE_UPDATER_PATH);
    ASSERT_TRUE (testsupport::waitForWindows (mainTitle, 1, 20000)) << first.readOutput();

    ProgramProcess second (FIRMWARE_UPDATER_PATH);
    EXPECT_EQ (second.waitForExit (20000), -1);

    EXPECT_EQ (testsupport::visibleWindows (mainTitle).size(), 1) << "the second instance must open no window";
    EXPECT_TRUE (first.isRunning());

    testsupport::requestClose (mainTitle);
    EXPECT_EQ (first.waitForExit (20000), 0);
}

TEST (ProgramProcess, NoDisplayEndsWithMinusOneAndAClearMessage)
{
    // env drops DISPLAY for this child alone, then becomes the program, so the exit code read
    // below is the program's own.
    ProgramProcess program ("/usr/bin/env", { "-u", "DISPLAY", FIRMWARE_UPDATER_PATH });
    const auto exitCode = program.waitForExit (20000);
    EXPECT_EQ (exitCode, -1);
    EXPECT_TRUE (program.readOutput().contains ("display")) ;
}
