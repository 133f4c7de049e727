// The demo as a whole program, started as a user or a script starts it, on the
// test's display: the same application and window as the program's, over its
// simulated pedal.

#include <gtest/gtest.h>

#include "support/ProgramProcess.h"

#include <csignal>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

/** The demo with its standard error on a pipe whose reader has gone, as
    `FirmwareUpdater --autoupdate 2>&1 | tee run.txt` leaves it once a
    Ctrl+C has ended `tee` first: every write there meets a broken pipe. Its
    standard output is read here. SIGPIPE is put back to its default action
    in the child, whatever this test program does with it, so that the demo
    survives such a write only by its own doing. */
class DemoWithBrokenStandardError final
{
public:
    DemoWithBrokenStandardError (const juce::StringArray& arguments, const juce::StringPairArray& settings)
    {
        int out[2] = { -1, -1 }, err[2] = { -1, -1 };
        if (pipe (out) != 0 || pipe (err) != 0)
            return;

        // No reader from the start: the pipe is broken before the demo runs.
        close (err[0]);

        std::vector<std::string> args { FIRMWARE_UPDATER_DEMO_PATH };
        for (auto& a : arguments)
            args.push_back (a.toStdString());

        std::vector<std::string> env;
        for (auto** e = environ; *e != nullptr; ++e)
            if (! settings.containsKey (juce::String (*e).upToFirstOccurrenceOf ("=", false, false)))
                env.emplace_back (*e);
        for (auto& key : settings.getAllKeys())
            env.push_back ((key + "=" + settings[key]).toStdString());

        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose (&actions, out[0]);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t defaults, noMask;
        sigemptyset (&defaults);
        sigaddset (&defaults, SIGPIPE);
        sigaddset (&defaults, SIGINT);
        sigemptyset (&noMask);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
        posix_spawnattr_setsigmask (&attributes, &noMask);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        if (posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
            pid = -1;

        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
        close (out[1]);
        close (err[1]);
        output = out[0];
    }

    ~DemoWithBrokenStandardError()
    {
        if (pid > 0 && ! status.has_value())
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
        if (output >= 0)
            close (output);
    }

    [[nodiscard]] bool started() const { return pid > 0; }

    /** Reads standard output until it holds `text`, or the deadline passes. */
    bool waitForOutput (const juce::String& text, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! written.contains (text) && juce::Time::getMillisecondCounter() < deadline)
            readFor (50);

        return written.contains (text);
    }

    /** The wait status once the demo has ended (its output read meanwhile),
        or nullopt when it had not ended by the deadline. */
    std::optional<int> waitForEnd (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! status.has_value() && juce::Time::getMillisecondCounter() < deadline)
        {
            int s = 0;
            if (waitpid (pid, &s, WNOHANG) == pid)
                status = s;
            else
                readFor (10);
        }

        return status;
    }

    bool interrupt() { return kill (pid, SIGINT) == 0; }

    const juce::String& standardOutput() const { return written; }

private:
    void readFor (int ms)
    {
        pollfd p { output, POLLIN, 0 };
        if (poll (&p, 1, ms) <= 0)
            return;

        char buffer[4096];
        if (const auto n = read (output, buffer, sizeof (buffer)); n > 0)
            written += juce::String::fromUTF8 (buffer, (int) n);
        else
            juce::Thread::sleep (ms); // at its end: nothing more comes
    }

    pid_t pid = -1;
    int output = -1;
    std::optional<int> status;
    juce::String written;
};

/** What a wait status says, for a failure message. */
juce::String describeEnd (int status)
{
    if (WIFSIGNALED (status))
        return "ended by signal " + juce::String (WTERMSIG (status));
    return "exit code " + juce::String ((juce::int8) WEXITSTATUS (status));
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

TEST_F (DemoProgram, AStandardErrorThatLeadsNowhereCostsNeitherTheExitCodeNorTheLogsVerdict)
{
    // The verdict's write to standard error fails, and the run ends as it
    // would have: with its own exit code, and its verdict last in its log.
    // In the debug build the first write there comes before main: JUCE's
    // version, from one of its static initialisers.
    struct Case
    {
        const char* what;
        const char* pace;
        bool interrupted; // by SIGINT during the erase, as a Ctrl+C
        int exitCode;
        const char* verdict;
    };
    const Case cases[] = {
        { "an update to its end", "0.02", false, 0, "verdict: update confirmed: the pedal reports firmware " },
        { "a Ctrl+C during the erase", "1.0", true, -1, "verdict: interrupted by SIGINT; update not confirmed" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto config = juce::File::createTempFile ("config");
        ASSERT_TRUE (config.createDirectory());
        auto settings = demoEnvironment ("boot", c.pace);
        settings.set ("XDG_CONFIG_HOME", config.getFullPathName());

        {
            DemoWithBrokenStandardError demo ({ "--autoupdate" }, settings);
            ASSERT_TRUE (demo.started());

            if (c.interrupted)
            {
                ASSERT_TRUE (demo.waitForOutput ("demo pedal: erasing", 60000)) << "the update never started: " << demo.standardOutput();
                ASSERT_TRUE (demo.interrupt());
            }

            const auto status = demo.waitForEnd (120000);
            ASSERT_TRUE (status.has_value()) << "the demo did not end";
            EXPECT_TRUE (WIFEXITED (*status) && (juce::int8) WEXITSTATUS (*status) == c.exitCode)
                << describeEnd (*status) << " instead of the verdict's " << c.exitCode;
        }

        // The log: the demo's own, under the configuration folder given.
        const auto logs = config.getChildFile ("FirmwareUpdater/demo-logs").findChildFiles (juce::File::findFiles, false, "run-*.log");
        ASSERT_EQ (logs.size(), 1) << "the demo left no run log";
        juce::StringArray lines;
        lines.addLines (logs[0].loadFileAsString());
        lines.removeEmptyStrings();
        ASSERT_FALSE (lines.isEmpty());
        const auto last = lines[lines.size() - 1];
        EXPECT_TRUE (last.contains (c.verdict)) << "the log's last line: " << last;
        EXPECT_TRUE (last.endsWith ("(exit code " + juce::String (c.exitCode) + ")")) << last;
        config.deleteRecursively();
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
