// The demo as a whole program on an X server of the test's own, where the
// desktop's life can be played out: a window manager that comes after the
// window, a connection that the server cuts, a server that goes away. Each
// run must still end with its verdict on standard error and in its run log,
// and with the exit code that a close would give.

#include <gtest/gtest.h>

#include "support/ProgramProcess.h"

#include <csignal>
#include <cstdlib>

using testsupport::ProgramProcess;

namespace
{
const juce::String demoTitle = "Firmware Updater \\(demo: simulated pedal\\)";

/** The last line the program wrote with its name in front. */
juce::String verdictLine (const juce::String& output)
{
    auto lines = juce::StringArray::fromLines (output);
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].startsWith ("FirmwareUpdater: "))
            return lines[i];
    return {};
}

/** An X server of the test's own, with no window manager until one is
    started: the display a session has before its window manager runs, where
    the window-manager atoms do not exist yet. The tests' own look for a
    window (xdotool) creates none of them; that the window offers
    WM_DELETE_WINDOW all the same is checked where it matters. */
class PrivateDisplay final
{
public:
    PrivateDisplay()
        // -displayfd 1: the server picks a free number and writes it to its
        // standard output once it accepts connections.
        : server ("Xvfb", { "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x800x24" })
    {
        const auto end = juce::Time::getMillisecondCounter() + 60000;

        while (name.isEmpty() && server.isRunning() && juce::Time::getMillisecondCounter() < end)
        {
            for (auto& line : juce::StringArray::fromLines (server.readOutput()))
                if (line.trim().isNotEmpty() && line.trim().containsOnly ("0123456789"))
                    name = ":" + line.trim();

            juce::Thread::sleep (20);
        }
    }

    ~PrivateDisplay()
    {
        if (windowManager != nullptr)
            end (*windowManager);

        end (server);
    }

    /** ":N", or empty when the server never said it was ready. */
    juce::String name;

    /** Starts openbox and waits until it has announced itself. */
    bool startWindowManager()
    {
        juce::StringPairArray environment;
        environment.set ("DISPLAY", name);
        windowManager = std::make_unique<ProgramProcess> ("openbox", juce::StringArray {}, environment);

        const auto end = juce::Time::getMillisecondCounter() + 60000;

        while (windowManager->isRunning() && juce::Time::getMillisecondCounter() < end)
        {
            if (juce::ChildProcess check; check.start ("env DISPLAY=" + name + " wmctrl -m", 0) && check.waitForProcessToFinish (10000) && check.getExitCode() == 0)
                return true;

            juce::Thread::sleep (50);
        }

        return false;
    }

    /** Ends the server, and with it every connection to it. */
    bool endServer() { return end (server); }

private:
    static bool end (ProgramProcess& process)
    {
        // SIGTERM, so that the server removes its lock file and socket.
        if (process.isRunning())
            process.sendSignal (SIGTERM);

        return process.waitForExit (20000).has_value();
    }

    ProgramProcess server;
    std::unique_ptr<ProgramProcess> windowManager;
};

/** Points this process's DISPLAY, which the window helpers' commands
    inherit, at a display for the life of the object. */
class UsingDisplay final
{
public:
    explicit UsingDisplay (const juce::String& display)
    {
        if (const auto* old = std::getenv ("DISPLAY"))
            previous = old;

        setenv ("DISPLAY", display.toRawUTF8(), 1);
    }

    ~UsingDisplay()
    {
        if (previous.has_value())
            setenv ("DISPLAY", previous->c_str(), 1);
        else
            unsetenv ("DISPLAY");
    }

private:
    std::optional<std::string> previous;
};

/** Waits until a window with this title is on the screen, managed or not. */
bool waitForVisibleWindow (const juce::String& title, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (testsupport::visibleWindows (title).isEmpty())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::Thread::sleep (50);
    }

    return true;
}

/** One run of the demo on `display`, with its run logs in a folder of its own. */
struct DemoRun
{
    DemoRun (const juce::String& display, const juce::StringArray& arguments, const juce::String& pace)
        : configFolder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("display-connection-test", {}, false))
    {
        juce::StringPairArray environment;
        environment.set ("DISPLAY", display);
        environment.set ("XDG_CONFIG_HOME", configFolder.getFullPathName());
        environment.set ("FIRMWARE_UPDATER_DEMO_PEDAL", "boot");
        environment.set ("FIRMWARE_UPDATER_DEMO_PACE", pace);
        environment.set ("FIRMWARE_UPDATER_DEMO_TRACE", "1");
        program = std::make_unique<ProgramProcess> (FIRMWARE_UPDATER_DEMO_PATH, arguments, environment);
    }

    ~DemoRun()
    {
        program.reset();
        configFolder.deleteRecursively();
    }

    /** Everything the run wrote in its run logs. */
    juce::String runLog() const
    {
        juce::String all;
        for (auto& file : configFolder.findChildFiles (juce::File::findFiles, true, "*.log"))
            all << file.loadFileAsString();
        return all;
    }

    juce::File configFolder;
    std::unique_ptr<ProgramProcess> program;
};

/** The line of the run log with the verdict. */
juce::String logVerdict (const juce::String& log)
{
    for (auto& line : juce::StringArray::fromLines (log))
        if (line.contains ("verdict: "))
            return line.fromFirstOccurrenceOf ("verdict: ", true, false);
    return {};
}

struct DisplayConnection : public ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (testsupport::singleInstanceLockIsFree())
            << "another copy of the updater or its demo is running and holds the single-instance lock; close it and run the tests again";
    }
};
} // namespace

TEST_F (DisplayConnection, WindowManagerThatComesAfterTheWindowClosesItWithTheVerdict)
{
    // The program is the display's first client: no window manager has run
    // there, as on a desktop whose window manager starts after it or is
    // replaced while it runs.
    PrivateDisplay display;
    ASSERT_TRUE (display.name.isNotEmpty()) << "Xvfb never reported a display number within 60 s";
    const UsingDisplay onDisplay (display.name);
    DemoRun run (display.name, {}, "0.02");
    ASSERT_TRUE (waitForVisibleWindow (demoTitle, 20000)) << "the window never showed: " << run.program->readOutput();

    ASSERT_TRUE (display.startWindowManager()) << "openbox never took over " << display.name;
    ASSERT_TRUE (testsupport::waitForWindows (demoTitle, 1, 20000)) << "openbox never took the window on";

    // What the window manager reads to close the window politely rather
    // than cutting its connection.
    const auto window = testsupport::visibleWindows (demoTitle)[0];
    EXPECT_TRUE (testsupport::runCommand ("xprop -id " + window + " WM_PROTOCOLS").contains ("WM_DELETE_WINDOW"))
        << "the window does not offer WM_DELETE_WINDOW";

    EXPECT_EQ (testsupport::closeAndWaitForExit (*run.program, demoTitle, 20000), 0) << run.program->readOutput();
    EXPECT_EQ (verdictLine (run.program->readOutput()), "FirmwareUpdater: no update was started") << run.program->readOutput();
    EXPECT_EQ (logVerdict (run.runLog()), "verdict: no update was started (exit code 0)") << run.runLog();
}

TEST_F (DisplayConnection, LostConnectionEndsWithTheVerdictAndTheExitCodeOfAClose)
{
    enum class Cut
    {
        clientKilled, // the server closes the program's connection (XKillClient)
        serverEnded,  // the X server goes away
    };

    struct Case
    {
        const char* what;
        Cut cut;
        bool unattended;
        int exitCode;
        const char* outcome;
    };

    // The exit code is the one a close at the same moment gives: nothing
    // sent is no failure in an interactive run; an update cut short is one.
    const Case cases[] = {
        { "connection killed, before any update", Cut::clientKilled, false, 0, "no update was started" },
        { "server ended, before any update", Cut::serverEnded, false, 0, "no update was started" },
        { "connection killed, during the update", Cut::clientKilled, true, -1, "update not confirmed: it was cut short" },
    };

    for (auto& c : cases)
    {
        PrivateDisplay own;
        ASSERT_TRUE (own.name.isNotEmpty()) << c.what << ": Xvfb never reported a display number within 60 s";
        ASSERT_TRUE (own.startWindowManager()) << c.what << ": openbox never took over " << own.name;

        const UsingDisplay onDisplay (own.name);
        // Real time when the update must still run when the connection goes:
        // its erase wait alone takes 20 s.
        DemoRun run (own.name, c.unattended ? juce::StringArray { "--autoupdate" } : juce::StringArray {}, c.unattended ? "1.0" : "0.02");
        ASSERT_TRUE (testsupport::waitForWindows (demoTitle, 1, 20000)) << c.what << ": the window never showed: " << run.program->readOutput();

        if (c.unattended)
        {
            ASSERT_TRUE (run.program->waitForOutput ("demo pedal: erasing", 60000)) << c.what << ": the update never started: " << run.program->readOutput();
        }

        if (c.cut == Cut::clientKilled)
            testsupport::runCommand ("xkill -id " + testsupport::visibleWindows (demoTitle)[0]);
        else
            ASSERT_TRUE (own.endServer()) << c.what << ": Xvfb did not end";

        EXPECT_EQ (run.program->waitForExit (20000), c.exitCode) << c.what << "\n"
                                                                 << run.program->readOutput();
        const auto verdict = "the connection to the display was lost; " + juce::String (c.outcome);
        EXPECT_TRUE (verdictLine (run.program->readOutput()).startsWith ("FirmwareUpdater: " + verdict)) << c.what << "\n"
                                                                                                         << run.program->readOutput();
        const auto logged = logVerdict (run.runLog());
        EXPECT_TRUE (logged.startsWith ("verdict: " + verdict) && logged.endsWith ("(exit code " + juce::String (c.exitCode) + ")")) << c.what << "\n"
                                                                                                                                     << run.runLog();
    }
}
