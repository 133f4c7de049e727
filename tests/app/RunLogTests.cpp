// The run log: its files (naming, the runs kept, the size limit, the lines in
// order), and that a disk that stops answering holds up neither an update
// nor the end of the run. The sinks here stand for such a disk: they take
// nothing until the test lets them go.

#include <gtest/gtest.h>

#include "app/RunLog.h"
#include "controller/StatusTexts.h"
#include "message/Messages.h"
#include "support/MessageLoop.h"
#include "support/RecordingPartners.h"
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
/** How many lines of `text` contain `part`. */
int linesWith (const juce::String& text, const juce::String& part)
{
    int n = 0;
    for (const auto& line : juce::StringArray::fromLines (text))
        n += line.contains (part) ? 1 : 0;
    return n;
}

/** The count in the log's note on the search lines it left out, or 0. */
int searchLinesLeftOut (const juce::String& text)
{
    int n = 0;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains (" search lines left out before here"))
            n += line.fromFirstOccurrenceOf ("(", false, false).getIntValue();
    return n;
}

/** `lines` occur in `text` in this order; says which did not. */
void expectInOrder (const juce::String& text, std::initializer_list<juce::String> lines)
{
    int from = 0;
    for (const auto& line : lines)
    {
        const auto at = text.indexOf (from, line);
        EXPECT_GE (at, 0) << "missing or out of order: " << line << "\n"
                          << text.getLastCharacters (4000);
        from = juce::jmax (from, at);
    }
}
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

    const juce::String notice ("(the log has reached its size limit: from here on only the verdict is written)");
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

TEST (RunLog, SearchLinesThatFillItLeaveRoomForTheUpdatesTrailAndItsVerdict)
{
    // A window left open for hours while ports come and go: every search
    // that finds no pedal writes its line and the status it shows. Then the
    // pedal is updated, and the run ends with its verdict.
    auto gate = std::make_shared<Gate>();
    gate->letGo();
    const auto firmware = testsupport::smallFirmware (8, 20);
    auto log = std::make_unique<app::RunLog> (std::make_unique<GatedSink> (gate, GatedSink::WaitsIn::open));
    log->write ("the run begins");
    log->watchMessages();

    UpdateRig rig (firmware, testsupport::quickPedal(), {});
    rig.start();

    // The searches' reports to the controller, as the downloader posts them,
    // until the log has had no room for them for a good while.
    const juce::String reason (controller::StatusTexts::pedalPortSilent);
    const auto filled = [&] { return (juce::int64) gate->receivedText().getNumBytesAsUTF8() > app::RunLog::searchBytes - 2048; };
    int searches = 0, searchesOnceFilled = 0;
    while (searchesOnceFilled < 300)
    {
        for (int i = 0; i < 20; ++i)
            rig.controller.post (new message::DeviceNotFound (reason + " (look " + juce::String (++searches) + ")"));

        const auto last = "(look " + juce::String (searches) + ")\n";
        ASSERT_TRUE (testsupport::runLoopUntil ([&] { return filled() || gate->receivedText().contains (last); }, 20000))
            << "the log's writer never wrote the search lines";

        if (filled())
            searchesOnceFilled += 20;
        ASSERT_LT (searches, 10000) << "the search lines never filled the log";
    }

    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (60000));
    EXPECT_TRUE (rig.succeeded()) << rig.viewTexts().joinIntoString (" | ");
    log->writeVerdict ("verdict: the run's own");
    log.reset();
    ASSERT_TRUE (gate->waitUntilGone (20000)) << "the log's writer did not end";

    const auto text = gate->receivedText();
    EXPECT_LE ((juce::int64) text.getNumBytesAsUTF8(), app::RunLog::maxBytes);
    expectInOrder (text,
                   { "the run begins",
                     "no pedal answered the identity request: " + reason + " (look 1)",
                     " search lines left out before here",
                     "update requested",
                     "erase command sent; erase wait",
                     "erase wait over after ",
                     "data blocks sent in ",
                     "reconnect attempt 1",
                     "version read: the pedal reports firmware ",
                     "the update is confirmed",
                     "status shown: " + juce::String (controller::StatusTexts::succeeded),
                     "verdict: the run's own" });
    EXPECT_TRUE (text.trimEnd().endsWith ("verdict: the run's own")) << "the verdict is not the last line";
    EXPECT_FALSE (text.contains ("size limit")) << "the update's lines found no room";

    // Each search wrote two lines, its own and the status it showed: all of
    // them are either in the log or counted as left out.
    EXPECT_EQ (linesWith (text, "no pedal answered the identity request: ") + linesWith (text, "status shown: " + reason) + searchLinesLeftOut (text),
               2 * searches);
    EXPECT_GT (searchLinesLeftOut (text), 0);
}

TEST (RunLog, SearchLinesThatFillItsQueueLeaveRoomForTheUpdatesLinesAndTheVerdictAlwaysHasOne)
{
    // The disk does not answer while the searches report, then the update's
    // lines come, more than the queue holds, then the verdict.
    auto gate = std::make_shared<Gate>();
    auto log = std::make_unique<app::RunLog> (std::make_unique<GatedSink> (gate, GatedSink::WaitsIn::open));
    ASSERT_TRUE (gate->waitUntilEntered (20000));
    log->watchMessages();

    testsupport::Journal journal;
    testsupport::RecordingController controller (journal);
    const int searches = (int) app::RunLog::queueLimit;
    for (int i = 0; i < searches; ++i)
        controller.post (new message::DeviceNotFound ("look " + juce::String (i)));
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return journal.size() == (size_t) searches; }, 20000)) << "the searches' reports were not delivered";

    const int updateLines = (int) (app::RunLog::queueLimit - app::RunLog::searchQueueLimit) + 50;
    for (int i = 0; i < updateLines; ++i)
        log->write ("update line " + juce::String (i));
    log->writeVerdict ("verdict: the run's own");

    gate->letGo();
    log.reset();
    ASSERT_TRUE (gate->waitUntilGone (20000)) << "the log's writer did not end";
    const auto text = gate->receivedText();

    const auto searchLinesQueued = (int) app::RunLog::searchQueueLimit;
    const auto updateLinesQueued = (int) (app::RunLog::queueLimit - app::RunLog::searchQueueLimit);
    EXPECT_EQ (linesWith (text, "no pedal answered the identity request: look "), searchLinesQueued);
    EXPECT_EQ (searchLinesLeftOut (text), searches - searchLinesQueued);
    EXPECT_EQ (linesWith (text, "  update line "), updateLinesQueued) << "the search lines took the update's places in the queue";
    expectInOrder (text,
                   { "look " + juce::String (searchLinesQueued - 1) + "\n",
                     "(" + juce::String (searches - searchLinesQueued) + " search lines left out before here",
                     "update line 0\n",
                     "update line " + juce::String (updateLinesQueued - 1) + "\n",
                     "(" + juce::String (updateLines - updateLinesQueued) + " lines left out here: the log's writer fell behind)",
                     "verdict: the run's own" });
    EXPECT_TRUE (text.trimEnd().endsWith ("verdict: the run's own")) << "the verdict is not the last line";
}

TEST (RunLog, TheVerdictHasTheLastRoomOfAFullFile)
{
    // The update's own lines alone fill the file (a run whose update went
    // on and on): they stop short of the end, and the verdict still lands.
    auto gate = std::make_shared<Gate>();
    gate->letGo();
    {
        app::RunLog log (std::make_unique<GatedSink> (gate, GatedSink::WaitsIn::open));
        const auto line = juce::String::repeatedString ("x", 1000);
        // Fewer than the queue holds: this is about room in the file.
        static_assert (app::RunLog::maxBytes / 1000 + 20 < (juce::int64) app::RunLog::queueLimit);
        for (int i = 0; i < (int) (app::RunLog::maxBytes / 1000) + 20; ++i)
            log.write (line);
        log.writeVerdict ("verdict: the run's own");
    }
    ASSERT_TRUE (gate->waitUntilGone (20000)) << "the log's writer did not end";

    const auto text = gate->receivedText();
    EXPECT_LE ((juce::int64) text.getNumBytesAsUTF8(), app::RunLog::maxBytes);
    expectInOrder (text, { "(the log has reached its size limit: from here on only the verdict is written)", "verdict: the run's own" });
    EXPECT_TRUE (text.trimEnd().endsWith ("verdict: the run's own")) << "the verdict is not the last line";
}
