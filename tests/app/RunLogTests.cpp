// The run log: its files (naming, the runs kept, the size limit, the lines in
// order), and that a disk that stops answering holds up neither an update
// nor the end of the run. The sinks here stand for such a disk: they take
// nothing until the test lets them go.

#include <gtest/gtest.h>

#include "app/RunLog.h"
#include "message/Messages.h"
#include "support/UpdateRig.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

using testsupport::UpdateRig;

namespace
{
/** The run-*.log files in `folder`, oldest name first. */
juce::Array<juce::File> runsIn (const juce::File& folder)
{
    auto runs = folder.findChildFiles (juce::File::findFiles, false, "run-*.log");
    std::sort (runs.begin(), runs.end(), [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    return runs;
}

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** The text of the newest run's log in `folder` once `complete` holds for it,
    or as it is after a generous while. The end of the run waits for the
    log's writer only a bounded time: on a slow disk the file is finished
    after it. */
juce::String newestRunOnce (const juce::File& folder, const std::function<bool (const juce::String&)>& complete)
{
    const auto deadline = nowMs() + 20000.0;

    for (;;)
    {
        const auto runs = runsIn (folder);
        const auto text = runs.isEmpty() ? juce::String() : runs.getLast().loadFileAsString();

        if (complete (text) || nowMs() > deadline)
            return text;

        juce::Thread::sleep (10);
    }
}

/** A disk that stops answering: the sink's calls wait at the gate until the
    test lets it go. So that a log that waits on its sink fails the test
    rather than hang it, the gate lets itself go after `valveMs` and says so:
    then something waited that should not have. */
class Gate final
{
public:
    static constexpr int valveMs = 60000;

    /** In the sink's call: waits until let go (or the valve opens). */
    void pass()
    {
        std::unique_lock<std::mutex> sl (lock);
        entered = true;
        changed.notify_all();

        if (! changed.wait_for (sl, std::chrono::milliseconds (valveMs), [this] { return open; }))
            valveOpened = true;

        open = true;
    }

    void letGo()
    {
        const std::lock_guard<std::mutex> sl (lock);
        open = true;
        changed.notify_all();
    }

    void record (const juce::String& text)
    {
        const std::lock_guard<std::mutex> sl (lock);
        received << text;
    }

    void finished()
    {
        const std::lock_guard<std::mutex> sl (lock);
        ++finishes;
    }

    void sinkGone()
    {
        const std::lock_guard<std::mutex> sl (lock);
        gone = true;
        changed.notify_all();
    }

    bool waitUntilEntered (int timeoutMs)
    {
        std::unique_lock<std::mutex> sl (lock);
        return changed.wait_for (sl, std::chrono::milliseconds (timeoutMs), [this] { return entered; });
    }

    /** Until the sink is destroyed: the log's writer has ended. */
    bool waitUntilGone (int timeoutMs)
    {
        std::unique_lock<std::mutex> sl (lock);
        return changed.wait_for (sl, std::chrono::milliseconds (timeoutMs), [this] { return gone; });
    }

    bool hasEntered()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return entered;
    }

    bool valveHasOpened()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return valveOpened;
    }

    juce::String receivedText()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return received;
    }

    int finishCount()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return finishes;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, open = false, valveOpened = false, gone = false;
    juce::String received;
    int finishes = 0;
};

/** A sink that waits at `gate` before it opens, or before its first line. */
class GatedSink final : public app::RunLog::Sink
{
public:
    enum class WaitsIn
    {
        open,
        firstAppend
    };

    GatedSink (std::shared_ptr<Gate> gateToUse, WaitsIn where) : gate (std::move (gateToUse)), waitsIn (where) {}
    ~GatedSink() override { gate->sinkGone(); }

    bool open() override
    {
        if (waitsIn == WaitsIn::open)
            gate->pass();
        return true;
    }

    bool append (const juce::String& text) override
    {
        if (waitsIn == WaitsIn::firstAppend)
            gate->pass();
        gate->record (text);
        return true;
    }

    void finish() override { gate->finished(); }

private:
    std::shared_ptr<Gate> gate;
    const WaitsIn waitsIn;
};
} // namespace

TEST (RunLog, KeepsTheLastRunsOnly)
{
    const auto folder = juce::File::createTempFile ("run-logs");
    ASSERT_TRUE (folder.createDirectory());

    // Twelve older runs, named by their start as the log names them.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE (folder.getChildFile ("run-20200101-0000" + juce::String (i).paddedLeft ('0', 2) + ".log").replaceWithText ("old"));

    {
        app::RunLog log (folder);
        log.write ("this run");
    }

    EXPECT_TRUE (newestRunOnce (folder, [] (const juce::String& text) { return text.contains ("this run"); }).contains ("this run"));
    const auto left = runsIn (folder);
    ASSERT_EQ (left.size(), app::RunLog::runsKept);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (folder.getChildFile ("run-20200101-0000" + juce::String (i).paddedLeft ('0', 2) + ".log").exists()) << "the oldest go first";
    EXPECT_TRUE (folder.getChildFile ("run-20200101-000011.log").exists());
    EXPECT_TRUE (left.getLast().getFileName().startsWith ("run-" + juce::Time::getCurrentTime().formatted ("%Y"))) << left.getLast().getFileName();
    folder.deleteRecursively();
}

TEST (RunLog, StopsAtItsSizeLimit)
{
    const auto folder = juce::File::createTempFile ("run-logs");
    {
        app::RunLog log (folder);
        const auto line = juce::String::repeatedString ("x", 1000);
        for (int i = 0; i < 2 * (int) (app::RunLog::maxBytes / 1000); ++i)
            log.write (line);
    }

    const juce::String notice ("(the log ends here: it has reached its size limit)");
    const auto text = newestRunOnce (folder, [&] (const juce::String& t) { return t.trimEnd().endsWith (notice); });
    EXPECT_TRUE (text.trimEnd().endsWith (notice));
    const auto runs = runsIn (folder);
    ASSERT_EQ (runs.size(), 1);
    EXPECT_LE (runs[0].getSize(), app::RunLog::maxBytes + 100);
    folder.deleteRecursively();
}

TEST (RunLog, WritesItsLinesInOrder)
{
    const auto folder = juce::File::createTempFile ("run-logs");
    constexpr int lines = 500;
    {
        app::RunLog log (folder);
        for (int i = 0; i < lines; ++i)
            log.write ("line " + juce::String (i));
    }

    const auto last = "  line " + juce::String (lines - 1) + "\n";
    juce::StringArray written;
    written.addLines (newestRunOnce (folder, [&] (const juce::String& text) { return text.endsWith (last); }));
    written.removeEmptyStrings();
    ASSERT_EQ (written.size(), lines);
    for (int i = 0; i < lines; ++i)
    {
        EXPECT_TRUE (written[i].startsWith ("+")) << written[i];
        EXPECT_TRUE (written[i].endsWith ("  line " + juce::String (i))) << "line " << i << " is " << written[i];
    }
    folder.deleteRecursively();
}

TEST (RunLog, LeavesOutWhatItsQueueCannotHoldAndSaysSo)
{
    // The disk does not answer while the log is opened: every line waits.
    auto gate = std::make_shared<Gate>();
    auto log = std::make_unique<app::RunLog> (std::make_unique<GatedSink> (gate, GatedSink::WaitsIn::open));
    ASSERT_TRUE (gate->waitUntilEntered (20000));

    constexpr int over = 7;
    for (int i = 0; i < (int) app::RunLog::queueLimit + over; ++i)
        log->write ("line " + juce::String (i));

    gate->letGo();
    log.reset();
    ASSERT_TRUE (gate->waitUntilGone (20000)) << "the log's writer did not end";
    EXPECT_FALSE (gate->valveHasOpened());

    juce::StringArray received;
    received.addLines (gate->receivedText());
    received.removeEmptyStrings();
    ASSERT_EQ (received.size(), (int) app::RunLog::queueLimit + 1);
    for (int i = 0; i < (int) app::RunLog::queueLimit; ++i)
        EXPECT_TRUE (received[i].endsWith ("  line " + juce::String (i))) << received[i];
    EXPECT_EQ (received[(int) app::RunLog::queueLimit], "(" + juce::String (over) + " lines left out here: the log's writer fell behind)");
    EXPECT_EQ (gate->finishCount(), 1);
}

TEST (RunLog, ASinkThatNeverAnswersLeavesAnUpdateAndTheEndOfTheRunAlone)
{
    auto gate = std::make_shared<Gate>();
    const auto firmware = testsupport::smallFirmware (8, 20);
    auto log = std::make_unique<app::RunLog> (std::make_unique<GatedSink> (gate, GatedSink::WaitsIn::firstAppend));
    log->write ("the run begins");
    log->watchMessages();
    ASSERT_TRUE (gate->waitUntilEntered (20000)) << "the log never gave its sink a line";

    {
        UpdateRig rig (firmware, testsupport::quickPedal(), {});
        rig.start();
        rig.clickUpdate();
        ASSERT_TRUE (rig.runUntilOutcome (60000));
        EXPECT_TRUE (rig.succeeded()) << rig.viewTexts().joinIntoString (" | ");
        EXPECT_FALSE (gate->valveHasOpened()) << "the message thread waited for the log's sink";

        // The end of the run: the log waits for its writer a bounded time,
        // then goes on. The bound asserted is generous: this is no measure of speed.
        const auto before = nowMs();
        log.reset();
        EXPECT_LT (nowMs() - before, app::RunLog::exitWaitMs + 20000.0) << "the end of the run waited for the log's sink";
    }

    EXPECT_FALSE (gate->valveHasOpened()) << "something waited for the log's sink";

    // The disk answers again: the writer, left to itself, writes what was
    // queued, in order, and ends, taking its sink with it.
    gate->letGo();
    ASSERT_TRUE (gate->waitUntilGone (20000)) << "the log's writer did not end once its sink answered";
    const auto received = gate->receivedText();
    int from = 0;
    for (const auto* line : { "the run begins", "update requested", "reconnect attempt 1", "the update is confirmed" })
    {
        const auto at = received.indexOf (from, line);
        EXPECT_GE (at, 0) << "missing or out of order: " << line << "\n"
                          << received;
        from = juce::jmax (from, at);
    }
    EXPECT_EQ (gate->finishCount(), 1);
}
