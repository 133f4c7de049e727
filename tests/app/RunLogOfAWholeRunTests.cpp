// What a whole run of the program writes in its run log: the program in this
// process (testsupport::WholeProgram) over the simulated pedal, its log read
// back from the test program's own config folder. The log's files and its
// writer thread on their own are in RunLogTests.cpp.

#include <gtest/gtest.h>

#include "app/RunLog.h"
#include "controller/StatusTexts.h"
#include "message/Messages.h"
#include "support/WholeProgram.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <streambuf>
#include <string>

using controller::StatusTexts;
using testsupport::statusLine;
using testsupport::WholeProgram;

namespace
{
/** The newest run log the program wrote (the test program's own config folder). */
juce::String newestRunLog()
{
    auto runs = app::RunLog::defaultFolder().findChildFiles (juce::File::findFiles, false, "run-*.log");
    if (runs.isEmpty())
        return {};
    std::sort (runs.begin(), runs.end(), [] (const juce::File& a, const juce::File& b) { return a.getLastModificationTime() < b.getLastModificationTime(); });
    return runs.getLast().loadFileAsString();
}
} // namespace

TEST_F (WholeProgram, APedalPluggedInAfterTheStartIsFoundAndUpdatedAndTheRunLeavesItsTrail)
{
    // Plugged in only once the start-up search has found nothing: no
    // restart of the program is needed.
    onDelivery = [this] (const std::string& target, int type) {
        if (target == "view" && type == message::DeviceNotFound::typeCode)
            pedal->plugIn();
    };
    const auto exitCode = run ([] (auto& config) { config.pluggedInAfterMs = -1; }, {});

    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (user.finalStatus, statusLine (StatusTexts::succeeded));
    ASSERT_GE (deliveries.size(), 2u);
    EXPECT_NE (std::find (deliveries.begin(), deliveries.end(), std::make_pair (std::string ("view"), (int) message::DeviceNotFound::typeCode)), deliveries.end())
        << "the start-up search should have found nothing";

    const auto log = newestRunLog();
    const juce::String expected[] = {
        "FirmwareUpdater 2.0, interactive",
        "firmware: " + firmware.getProductName() + " " + firmware.getFirmwareVersion() + ", id " + juce::String (firmware.getFirmwareId()),
        "SHA-256 ",
        "release manifest of this build:",
        "  firmware-id: " + juce::String (firmware.getFirmwareId()),
        "  source-commit: ",
        "MIDI ports at the start:",
        "no pedal answered the identity request",
        "pedal found on the port pair \"" + firmware.getProductName() + " boot\"",
        "update requested",
        "erase command sent; erase wait",
        "erase wait over after ",
        "data blocks sent in ",
        "reconnect attempt 1",
        "version read: the pedal reports firmware " + juce::String (firmware.getFirmwareId()),
        "status shown: " + juce::String (StatusTexts::succeeded),
        "verdict: update confirmed: the pedal reports firmware " + juce::String (firmware.getFirmwareId()) + " (exit code 0)",
    };

    // In this order.
    int from = 0;
    for (auto& line : expected)
    {
        const auto at = log.indexOf (from, line);
        EXPECT_GE (at, 0) << "missing or out of order: " << line << "\n"
                          << log;
        from = juce::jmax (from, at);
    }
    EXPECT_TRUE (log.contains (app::RunLog::imageDigest()));
    EXPECT_EQ (app::RunLog::imageDigest().length(), 64) << "the build did not tell the log its image's digest";
}

TEST_F (WholeProgram, AFailedRunsLogSaysWhy)
{
    const auto exitCode = run ([] (auto& config) { config.reportedVersion = 1234u; }, { "--autoupdate" });
    EXPECT_EQ (exitCode, -1);

    const auto log = newestRunLog();
    EXPECT_TRUE (log.contains ("FirmwareUpdater 2.0, unattended (--autoupdate)")) << log;
    EXPECT_TRUE (log.contains ("version read: the pedal reports firmware 1234")) << log;
    EXPECT_TRUE (log.contains ("the version differs: asking the pedal again")) << log;
    EXPECT_TRUE (log.contains ("verdict: update failed: version mismatch: the pedal reports firmware 1234, this update carries " + juce::String (firmware.getFirmwareId()) + " (exit code -1)"))
        << log;
}

TEST_F (WholeProgram, AFailedTransfersLogNamesItsCause)
{
    // The status line says "failed" whatever went wrong; the log, as the
    // verdict, says what it was.
    const auto exitCode = run ([] (auto& config) { config.comesBack = false; }, { "--autoupdate" });
    EXPECT_EQ (exitCode, -1);

    const auto log = newestRunLog();
    EXPECT_TRUE (log.contains ("the update reported a failure: the pedal did not come back after its restart")) << log;
    EXPECT_TRUE (log.contains ("verdict: update failed: the pedal did not come back after its restart (exit code -1)")) << log;
}

TEST_F (WholeProgram, ALogThatCannotBeWrittenChangesNothing)
{
    // The log's folder is taken by a file: the update goes on without a log.
    const auto blocker = juce::File::createTempFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));
    logFolder = blocker;

    const auto exitCode = run ([] (auto&) {}, { "--autoupdate" });
    EXPECT_EQ (exitCode, 0);
    EXPECT_EQ (blocker.loadFileAsString(), "in the way");
    blocker.deleteFile();
}

namespace
{
/** Stands for standard error while the program runs: when the program
    begins its line there, `onLine` runs, inside the write, before the
    program goes on. */
class StandardErrorWatch final : public std::streambuf
{
public:
    explicit StandardErrorWatch (std::function<void()> onLineToUse) : onLine (std::move (onLineToUse)), previous (std::cerr.rdbuf (this)) {}
    ~StandardErrorWatch() override { std::cerr.rdbuf (previous); }

    std::string written;

protected:
    int overflow (int c) override
    {
        if (c != traits_type::eof())
            take (std::string (1, (char) c));
        return traits_type::not_eof (c);
    }

    std::streamsize xsputn (const char* s, std::streamsize n) override
    {
        take (std::string (s, (size_t) n));
        return n;
    }

private:
    void take (const std::string& text)
    {
        written += text;
        if (! seen && written.find ("FirmwareUpdater: ") != std::string::npos)
        {
            seen = true;
            onLine();
        }
    }

    std::function<void()> onLine;
    std::streambuf* const previous;
    bool seen = false;
};
} // namespace

TEST_F (WholeProgram, TheLogHasItsVerdictBeforeStandardErrorIsWritten)
{
    // A standard error that ends the run when written to (a broken pipe
    // under another program's signal handling, a closed terminal) must not
    // cost the log its verdict: by the time the program writes its line
    // there, the verdict is on its way to the log, and the log's writer puts
    // it in the file without the message thread. The watch waits for it in
    // the file, inside the write to standard error.
    const auto folder = juce::File::createTempFile ("run-logs");
    ASSERT_TRUE (folder.createDirectory());
    logFolder = folder;

    bool logHadVerdict = false;
    int exitCode = 0;
    {
        StandardErrorWatch watch ([&] {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
            while (! logHadVerdict && juce::Time::getMillisecondCounterHiRes() < deadline)
            {
                for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "run-*.log"))
                    logHadVerdict = logHadVerdict || file.loadFileAsString().contains ("verdict: ");
                if (! logHadVerdict)
                    juce::Thread::sleep (10);
            }
        });

        exitCode = run ([] (auto&) {}, { "--autoupdate" });
        EXPECT_NE (watch.written.find ("FirmwareUpdater: update confirmed"), std::string::npos) << watch.written;
    }

    EXPECT_EQ (exitCode, 0);
    EXPECT_TRUE (logHadVerdict) << "standard error was written before the log had the verdict";
    folder.deleteRecursively();
}
