// The real program, started as a user or a script starts it, over JUCE's MIDI
// service. A pedal there in its boot loader would be erased by it: every test
// here first makes sure that none answers (CTest runs them only after
// PedalProbe has found none; this fixture checks again, for runs of this
// program alone).

#include <gtest/gtest.h>

#include "firmware/FirmwareClass.h"
#include "support/PedalProbe.h"
#include "support/ProgramProcess.h"

#include <algorithm>
#include <csignal>

using testsupport::ProgramProcess;

namespace
{
const juce::String mainTitle = "Firmware Updater";

/** The last non-empty line a program wrote. */
juce::String lastLine (const juce::String& output)
{
    auto lines = juce::StringArray::fromLines (output.trim());
    lines.removeEmptyStrings();
    return lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
}
} // namespace

// No ports on a test machine; a pedal that answers stops the test before
// the program starts.
struct RealProgram : public ::testing::Test
{
    void SetUp() override
    {
        if (const auto pedal = testsupport::checkForPedalOnRealMidiService(); pedal.isNotEmpty())
            FAIL() << pedal;

        ASSERT_TRUE (testsupport::singleInstanceLockIsFree())
            << "another copy of the updater or its demo is running and holds the single-instance lock; close it and run the tests again";
    }
};

TEST_F (RealProgram, ClosingTheWindowBeforeAnyOutcomeEndsWithZero)
{
    ProgramProcess program (FIRMWARE_UPDATER_PATH);
    ASSERT_TRUE (testsupport::waitForWindows (mainTitle, 1, 20000)) << program.readOutput();
    EXPECT_EQ (testsupport::closeAndWaitForExit (program, mainTitle, 20000), 0);
}

TEST_F (RealProgram, SecondInstanceEndsWithMinusOneAndLeavesTheFirstRunning)
{
    ProgramProcess first (FIRMWARE_UPDATER_PATH);
    ASSERT_TRUE (testsupport::waitForWindows (mainTitle, 1, 20000)) << first.readOutput();

    ProgramProcess second (FIRMWARE_UPDATER_PATH, { "--autoupdate" });
    EXPECT_EQ (second.waitForExit (20000), -1);
    EXPECT_EQ (lastLine (second.readOutput()), "FirmwareUpdater: another instance is already running");

    EXPECT_EQ (testsupport::visibleWindows (mainTitle).size(), 1) << "the second instance must open no window";
    EXPECT_TRUE (first.isRunning());
    EXPECT_EQ (testsupport::closeAndWaitForExit (first, mainTitle, 20000), 0);
}

TEST_F (RealProgram, NoDisplayEndsWithMinusOneAndAClearMessage)
{
    // A display that cannot exist: with DISPLAY unset, Xlib falls back to
    // ":0", where a desktop or the tests' own private display may well be.
    ProgramProcess program ("/usr/bin/env", { "DISPLAY=:65535", FIRMWARE_UPDATER_PATH });
    const auto exitCode = program.waitForExit (20000);
    EXPECT_EQ (exitCode, -1);
    EXPECT_TRUE (program.readOutput().contains ("display"));
}

TEST_F (RealProgram, UnattendedRunEndsWithMinusOneAndSaysWhyInOneLine)
{
    ProgramProcess program (FIRMWARE_UPDATER_PATH, { "--autoupdate" });
    EXPECT_EQ (program.waitForExit (20000), -1);

    // A placeholder build refuses before it looks for a pedal; a release
    // build finds none here.
    // Others may write too (ALSA, that this machine has no sequencer; JUCE's
    // debug build, its version): the program's own line is one, and the last.
    const FirmwareClass firmware;
    const auto output = program.readOutput().trim();
    const auto lines = juce::StringArray::fromLines (output);
    juce::StringArray own;
    for (auto& line : lines)
        if (line.startsWith ("FirmwareUpdater"))
            own.add (line);
    ASSERT_EQ (own.size(), 1) << output;
    EXPECT_EQ (own[0], lines[lines.size() - 1]) << output;
    EXPECT_TRUE (own[0].startsWith ("FirmwareUpdater: ")) << output;
    // No pedal here, and why: no port named like it, or a MIDI system that
    // this machine lacks or keeps from the user.
    const juce::StringArray whyNoPedal { "no update: no port named like the pedal", "no update: the MIDI system cannot be opened", "no update: the MIDI system is closed to this user" };
    const auto saysWhy = std::any_of (whyNoPedal.begin(), whyNoPedal.end(), [&] (const auto& why) { return own[0].contains (why); });
    EXPECT_TRUE (firmware.isPlaceholder() ? own[0].containsIgnoreCase ("no real firmware") : saysWhy) << output;
}

TEST_F (RealProgram, SignalBeforeAnyUpdateEndsTheInteractiveRunWithZero)
{
    for (const int signal : { SIGINT, SIGTERM })
    {
        ProgramProcess program (FIRMWARE_UPDATER_PATH);
        ASSERT_TRUE (testsupport::waitForWindows (mainTitle, 1, 20000)) << program.readOutput();

        const auto before = juce::Time::getMillisecondCounter();
        ASSERT_TRUE (program.sendSignal (signal));
        EXPECT_EQ (program.waitForExit (20000), 0) << "signal " << signal;
        EXPECT_LT (juce::Time::getMillisecondCounter() - before, 3000u) << "signal " << signal;
    }
}
