// Whole updates against the faults of real pedals, cables and MIDI services:
// the real controller, model, link and downloader over a simulated pedal that
// behaves like hardware (erase and write times, fall-back into its boot
// loader), delivered as over USB-MIDI, every pause scaled. One row per fault,
// each with the verdict the user sees, the exit code of an unattended run and
// an upper bound on its time taken from the protocol's own time-outs.
// The protocol's times below are this file's own copy, kept on purpose: the
// bounds check the transfer's timing independently of
// downloader::TransferTiming and midi::LinkTiming.

#include <gtest/gtest.h>

#include "controller/StatusTexts.h"
#include "message/Messages.h"
#include "midi/Protocol.h"
#include "support/MessageLoop.h"
#include "support/UpdateRig.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>

using namespace message;
using midi::Protocol;
using sim::SimulatedPedal;
using testsupport::UpdateRig;

namespace
{
// The protocol's times in unscaled milliseconds: an independent copy of what
// the link and the transfer keep (see the top of the file).
namespace protocol
{
constexpr int identityWaitMs = 300;
constexpr int replyWaitMs = 20 * 10;
constexpr int erasePasses = 40;
constexpr int erasePassMs = 500;
constexpr int eraseWaitMs = erasePasses * erasePassMs;
constexpr int unattendedBlockPauseMs = 100;
constexpr int blockPauseMs = 125;
constexpr int blockAckTimeoutMs = 1500;
constexpr int reconnectPauseMs = 1000;
constexpr int reconnectAttempts = 30;
constexpr int versionReads = 5;
constexpr int versionReadPauseMs = 1000;
constexpr int sendTimeoutMs = 5000;
} // namespace protocol

constexpr double pace = 0.05;

/** 16 data blocks end at a progress of (16 / 17 * 90 + 10) / 100 = 0.947, below
    0.95: a failed reconnect series is followed by a new one. */
constexpr int dataBlocks = 16;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

const juce::String successText = controller::StatusTexts::succeeded;
const juce::String failureText = controller::StatusTexts::failed;

juce::uint32 firmwareNumber()
{
    return testsupport::numberOf (testsupport::embeddedFirmware());
}

/** An image of the embedded one's format, product and number, small enough
    that a row's transfer is short. */
const testsupport::ImageFirmware& smallFirmware()
{
    static const auto firmware = testsupport::smallCopyOfEmbedded (dataBlocks);
    return firmware;
}

/** A realistic pedal for the firmware: the flash times and fall-back of
    hardware, its name and id, an old firmware whose number differs, back at
    once after the restart so that every reconnect attempt reaches it and the
    rows that count attempts count the pedal's answers. */
SimulatedPedal::Config hardwarePedal()
{
    return testsupport::hardwarePedalFor (testsupport::embeddedFirmware());
}

/** The pedal's unscaled delay that makes an answer come after `fraction` of
    the link's wait of `waitMs`, which runs at the link's pace. */
int answerDelay (double fraction, int waitMs, double linkPace)
{
    return juce::roundToInt (fraction * waitMs * linkPace / pace);
}

/** When the controller heard of the first failed series. After a failed
    series the transfer goes on to a new one until the close stops it, so a
    loaded machine may see that one begin: its connect and, once the pedal
    answers, its version read. Both come after this moment, since the new
    series' OpenMidiDevice is queued behind the failure's report. */
double failureReportedAtMs (const UpdateRig& rig)
{
    for (const auto& d : rig.toController (UpdateStatus::typeCode))
        if (d.as<UpdateStatus>()->status == UpdateStatus::failed)
            return d.atMs;

    return -1.0;
}

/** The link's connects up to the failure's report: the start's and the series' own. */
int connectsUntilTheFailure (const UpdateRig& rig)
{
    const auto failedAt = failureReportedAtMs (rig);
    const auto times = rig.countingLink.connectTimes();
    return (int) std::count_if (times.begin(), times.end(), [failedAt] (double t) { return t <= failedAt; });
}

/** The version requests the pedal received up to the failure's report. */
int versionReadsUntilTheFailure (const UpdateRig& rig)
{
    const auto failedAt = failureReportedAtMs (rig);
    const auto requests = rig.pedal->getReceived (Protocol::versionRequest);
    return (int) std::count_if (requests.begin(), requests.end(), [failedAt] (const auto& r) { return r.timeMs <= failedAt; });
}

//==============================================================================
/** What a row's run goes through, for its time bound. */
struct Path
{
    bool transfer = true;
    int pairsAtStart = 1;
    /** Reconnect series that run out (30 attempts each). */
    int failedSeries = 0;
    int pairsPerReconnect = 1;
    /** Attempts of the series that finds the pedal; 0 when none does. */
    int attempts = 2;
    /** Every version read, the repeated ones included. */
    int versionReads = 1;
    /** A send that never returns, given up after the link's time limit. */
    bool stalledSend = false;
};

constexpr int damagedReads = 1 + protocol::versionReads; ///< the first read and the repeated ones
const Path damaged { true, 1, 0, 1, 2, damagedReads };   ///< found again, the wrong number read 6 times
const Path lost { true, 1, 1, 1, 0, 0 };                 ///< never found again (a boot loader does not count)

enum class Ending
{
    closes,       ///< the unattended run ends itself (its outcome, or no pedal, posts the CloseRequest)
    waitsForUser, ///< nothing happens after the device report
    succeeds      ///< (interactive) the success text is shown
};

struct Row
{
    const char* name;
    std::function<void (SimulatedPedal::Config&)> fault;
    juce::StringArray outcomes; ///< the outcome texts shown, in order
    int exitCode;
    Path path;
    UpdateRig::Options options;
    Ending ending = Ending::closes;
    /** Before the start: more devices, service settings. */
    std::function<void (UpdateRig&, std::vector<std::unique_ptr<SimulatedPedal>>&)> setUp {};
    /** After the end: that the fault really happened as the row says. */
    std::function<void (const UpdateRig&, const std::vector<std::unique_ptr<SimulatedPedal>>&)> check {};
    /** How the verdict line for a script and support begins; null: not checked. */
    const char* verdict = nullptr;
};

UpdateRig::Options unattended (double linkPace = 0.0)
{
    UpdateRig::Options options;
    options.pace = pace;
    options.autoUpdate = true;
    options.linkPace = linkPace;
    return options;
}

UpdateRig::Options acknowledged()
{
    auto options = unattended();
    options.acknowledged = true;
    return options;
}

/** The longest the row's path may take by the protocol's time-outs (scaled). */
double protocolMs (const Row& row)
{
    using namespace protocol;
    const auto& path = row.path;
    const auto link = UpdateRig::linkPaceOf (row.options);
    auto ms = path.pairsAtStart * identityWaitMs * link;

    if (! path.transfer)
        return ms;

    const auto blockWait = row.options.acknowledged ? blockAckTimeoutMs : unattendedBlockPauseMs;
    ms += (eraseWaitMs + erasePassMs) * pace + dataBlocks * blockWait * pace;

    if (path.stalledSend)
        return ms + sendTimeoutMs * link;

    const auto attempt = reconnectPauseMs * pace + path.pairsPerReconnect * identityWaitMs * link;
    ms += path.failedSeries * (reconnectPauseMs * pace + reconnectAttempts * attempt);
    ms += path.attempts > 0 ? reconnectPauseMs * pace + path.attempts * attempt : 0.0;
    // A repeated read sleeps before and after its request.
    ms += path.versionReads * (replyWaitMs * link + 2 * versionReadPauseMs * pace);
    return ms;
}

/** The bound: the protocol's time and an allowance for a loaded two-core
    machine (message queueing, thread starts, scheduling); a sanitizer slows
    the work between the pauses, not the pauses. */
double boundMs (const Row& row)
{
    const auto ms = protocolMs (row);
    return sanitized ? ms * 2.0 + 20000.0 : ms * 1.25 + 4000.0;
}

// The table keeps its own layout: one row a paragraph, its lambdas where
// they belong in it.
// clang-format off
std::vector<Row> rows()
{
    const auto usual = unattended();
    const auto slowLink = 1.0; // answers that come late, far from the end of the wait
    std::vector<Row> table;

    table.push_back ({ "healthy", {}, { successText }, 0, {}, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       {
                           EXPECT_TRUE (rig.pedal->isTransferIntact()) << rig.pedal->getTransferProblem();
                           EXPECT_EQ (rig.pedal->countLostBlocks(), 0) << "the protocol's pacing suits the pedal's flash";
                       } });
    table.back().verdict = "update confirmed: the pedal reports firmware";

    {
        auto options = usual;
        options.withPedal = false;
        table.push_back ({ "no pedal", {}, {}, -1, { false, 0 }, options });
        table.back().verdict = "no update: no port named like the pedal";
    }

    table.push_back ({ "pedal not in its boot loader", [] (auto& c)
                       { c.startsInBootLoader = false; },
                       {}, -1, { false }, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       {
                           EXPECT_EQ (rig.pedal->countReceived (Protocol::erase), 0) << "nothing is sent to a running pedal";
                           EXPECT_EQ (rig.controller.describeOutcome(), "no update: the pedal is not in its boot loader") << "an unattended run ends at once";
                       } });

    table.push_back ({ "identity answered late at start and after the restart", [=] (auto& c)
                       { c.identityDelayMs = answerDelay (0.3, protocol::identityWaitMs, slowLink); },
                       { successText }, 0, {}, unattended (slowLink) });

    table.push_back ({ "found on the 29th reconnect attempt", [] (auto& c)
                       { c.identityRequestsIgnoredAfterRestart = 28; },
                       { successText }, 0, { true, 1, 0, 1, 29, 1 }, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       { EXPECT_EQ (rig.countingLink.connectCalls(), 1 + 29); } });

    table.push_back ({ "found only on the 30th, the last, reconnect attempt", [] (auto& c)
                       { c.identityRequestsIgnoredAfterRestart = 29; },
                       { failureText }, -1, lost, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       {
                           EXPECT_EQ (connectsUntilTheFailure (rig), 1 + protocol::reconnectAttempts);
                           EXPECT_EQ (versionReadsUntilTheFailure (rig), 0) << "a failed series reads no version";
                       } });

    table.push_back ({ "never comes back", [] (auto& c)
                       { c.comesBack = false; },
                       { failureText }, -1, lost, usual });
    table.back().verdict = "update failed: the pedal did not come back after its restart";

    table.push_back ({ "comes back in its boot loader, which does not answer the version request", [] (auto& c)
                       {
                           c.corruptBlock = 5;
                           c.bootLoaderAnswersVersion = false;
                       },
                       { failureText }, -1, lost, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       {
                           EXPECT_TRUE (rig.pedal->hasRestarted());
                           EXPECT_TRUE (rig.pedal->isInBootLoader());
                           EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), 0) << "a boot loader is never asked for the confirming version";
                       } });

    table.push_back ({ "comes back in its boot loader, which reports the new firmware's number", [] (auto& c)
                       {
                           c.corruptBlock = 5;
                           c.reportedVersion = firmwareNumber();
                       },
                       { failureText }, -1, lost, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       {
                           EXPECT_TRUE (rig.pedal->isInBootLoader());
                           EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), 0) << "its answer would have confirmed a damaged image";
                       } });

    table.push_back ({ "wrong version", [] (auto& c)
                       { c.reportedVersion = firmwareNumber() + 1; },
                       { failureText }, -1, damaged, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       { EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), damagedReads); } });
    table.back().verdict = "update failed: version mismatch";

    table.push_back ({ "no version answer", [] (auto& c)
                       { c.answersVersion = false; },
                       { failureText }, -1, { true, 1, 0, 1, 2, protocol::versionReads }, usual });
    table.back().verdict = "update failed: the pedal came back but did not answer the version request";

    table.push_back ({ "late version answer", [=] (auto& c)
                       { c.versionDelayMs = answerDelay (0.3, protocol::replyWaitMs, slowLink); },
                       { successText }, 0, {}, unattended (slowLink) });

    table.push_back ({ "\"-1\" as version", [] (auto& c)
                       { c.reportedVersion = 0xFFFFFFFFu; },
                       { failureText }, -1, { true, 1, 0, 1, 2, protocol::versionReads }, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       { EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), protocol::versionReads) << "\"-1\" counts as no answer"; } });

    // A damaged image: the boot loader stays in charge, and a boot loader
    // never confirms an update.
    const auto fellBack = [] (const UpdateRig& rig, const auto&)
    {
        EXPECT_FALSE (rig.pedal->isTransferIntact());
        EXPECT_TRUE (rig.pedal->isInBootLoader());
        EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), 0);
    };

    table.push_back ({ "block dropped", [] (auto& c)
                       { c.dropBlock = 4; },
                       { failureText }, -1, lost, usual, Ending::closes, {}, fellBack });
    table.push_back ({ "block duplicated", [] (auto& c)
                       { c.duplicateBlock = 7; },
                       { failureText }, -1, lost, usual, Ending::closes, {}, fellBack });
    table.push_back ({ "block corrupted", [] (auto& c)
                       { c.corruptBlock = 9; },
                       { failureText }, -1, lost, usual, Ending::closes, {}, fellBack });

    table.push_back ({ "erase cut short: the pedal erases for three times the pause", [] (auto& c)
                       { c.eraseTimeMs = 3 * protocol::eraseWaitMs; },
                       { failureText }, -1, lost, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       {
                           EXPECT_EQ (rig.pedal->countLostBlocks(), dataBlocks) << "every block came while it erased";
                           EXPECT_FALSE (rig.pedal->hasRestarted()) << "without its last block it waits in the boot loader";
                       } });

    table.push_back ({ "blocks too fast for the pedal's write time", [] (auto& c)
                       { c.blockWriteMs = 4 * protocol::blockPauseMs; },
                       { failureText }, -1, lost, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       { EXPECT_GT (rig.pedal->countLostBlocks(), 0); } });

    table.push_back ({ "echo of everything sent", [] (auto& c)
                       { c.echo = true; },
                       { failureText }, -1, damaged, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       {
                           // The echoed request comes first in every reply: a safe failure,
                           // although the image went in whole.
                           EXPECT_TRUE (rig.pedal->isTransferIntact()) << rig.pedal->getTransferProblem();
                       } });

    table.push_back ({ "noise and unsolicited answers", [] (auto& c)
                       {
                           c.activeSensingMs = 300;
                           c.clockInsideAnswers = true;
                           c.unsolicitedAnswers = true;
                           c.staleVersionAnswer = true;
                       },
                       { successText }, 0, { true, 1, 0, 1, 2, 2 }, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       {
                           // The stale answer is read first and rejected; the next read confirms.
                           EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), 2);
                       } });

    table.push_back ({ "a flood of answers", [] (auto& c)
                       { c.floodAnswers = 400; },
                       { failureText }, -1, damaged, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       { EXPECT_GT (rig.link.getDroppedAnswerCount(), 0) << "the reply buffer stays bounded"; } });

    const auto reuseIdentifiers = [] (UpdateRig& rig, auto&)
    { rig.service.setReusesIdentifiers (true); };

    table.push_back ({ "unplugged mid-transfer for good", [] (auto& c)
                       { c.unplugAtBlock = 8; },
                       { failureText }, -1, lost, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       { EXPECT_EQ (rig.pedal->getTransferProblem(), "unplugged during the transfer"); } });
    table.back().verdict = "update failed: the pedal's MIDI port vanished during the transfer";

    constexpr int unpluggedMs = 3000;
    table.push_back ({ "unplugged mid-transfer, back in its boot loader after 3 s with the old port identifiers", [] (auto& c)
                       {
                           c.unplugAtBlock = 8;
                           c.unpluggedForMs = unpluggedMs;
                       },
                       { failureText }, -1, lost, usual, Ending::closes, reuseIdentifiers, [] (const UpdateRig& rig, const auto&)
                       {
                           EXPECT_EQ (rig.pedal->getTransferProblem(), "unplugged during the transfer");
                           EXPECT_EQ (rig.pedal->getAllPortIds().size(), 2) << "the identifiers came back";
                           EXPECT_EQ (rig.pedal->countReceived (Protocol::dataBlock), 8) << "nothing reached the new ports over the old handles";
                       } });

    // Another pedal of the model on the desk, running the firmware this update
    // carries: its answer must never stand for the written pedal's.
    const auto anotherPedal = [] (UpdateRig& rig, std::vector<std::unique_ptr<SimulatedPedal>>& more, int pluggedInAfterMs)
    {
        auto other = hardwarePedal();
        other.startsInBootLoader = false;
        other.oldVersion = firmwareNumber();
        other.pluggedInAfterMs = pluggedInAfterMs;
        more.push_back (std::make_unique<SimulatedPedal> (rig.service, other, rig.pacing));
    };
    const auto otherNeverAsked = [] (const auto& more)
    {
        EXPECT_EQ (more.front()->countReceived (Protocol::erase), 0) << "the other pedal was erased";
        EXPECT_EQ (more.front()->countReceived (Protocol::versionRequest), 0) << "the other pedal was asked for the confirming version";
    };
    // During the erase wait, well before the restart.
    constexpr int duringTheTransferMs = protocol::eraseWaitMs / 2;

    table.push_back ({ "a second pedal of the model from the start", {}, {}, -1, { false, 2 }, usual, Ending::closes, [=] (UpdateRig& rig, auto& more)
                       { anotherPedal (rig, more, 0); },
                       [=] (const UpdateRig& rig, const auto& more)
                       {
                           EXPECT_EQ (rig.pedal->countReceived (Protocol::erase), 0) << "no pedal is erased when two answer";
                           otherNeverAsked (more);
                           EXPECT_TRUE (rig.viewTexts().contains (controller::StatusTexts::morePedals));
                           EXPECT_EQ (rig.controller.describeOutcome(), "no update: " + juce::String (controller::StatusTexts::morePedals));
                       } });
    table.back().verdict = "no update: more than one pedal is connected";

    table.push_back ({ "a second pedal on the new firmware plugged in during the transfer; the written one never comes back", [] (auto& c)
                       { c.comesBack = false; },
                       { failureText }, -1, lost, usual, Ending::closes, [=] (UpdateRig& rig, auto& more)
                       { anotherPedal (rig, more, duringTheTransferMs); },
                       [=] (const UpdateRig&, const auto& more)
                       { otherNeverAsked (more); } });

    table.push_back ({ "a second pedal on the new firmware plugged in during the transfer; the written one comes back", {}, { successText }, 0, {}, usual, Ending::closes, [=] (UpdateRig& rig, auto& more)
                       { anotherPedal (rig, more, duringTheTransferMs); },
                       [=] (const UpdateRig& rig, const auto& more)
                       {
                           otherNeverAsked (more);
                           EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), 1) << "the written pedal confirmed its own update";
                       } });

    {
        // The written pedal and a pedal plugged in as it comes back answer one
        // attempt together; then the written one falls silent. The written one
        // cannot be told from the other any more: no later attempt confirms.
        auto other = std::make_shared<std::atomic<SimulatedPedal*>> (nullptr);
        table.push_back ({ "a second pedal on the new firmware plugged in as the written one comes back; both answer, then only the second", [other] (auto& c)
                           {
                               c.identityAnswersAfterRestart = 1;
                               c.whenBack = [other]
                               {
                                   if (auto* pedal = other->load())
                                       pedal->plugIn();
                               };
                           },
                           { failureText }, -1, { true, 1, 0, 2, 1, 0 }, usual, Ending::closes, [=] (UpdateRig& rig, auto& more)
                           {
                               anotherPedal (rig, more, -1);
                               other->store (more.back().get());
                           },
                           [=] (const UpdateRig& rig, const auto& more)
                           {
                               other->store (nullptr);
                               otherNeverAsked (more);
                               EXPECT_GT (more.front()->countReceived (Protocol::identityRequest), 0) << "the second pedal was never plugged in as the written one came back";
                               EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), 0);
                           } });
        table.back().verdict = "update failed: more than one pedal answered after the restart";
    }

    {
        // Another pedal, on the desk through the transfer, re-enumerates as the
        // written one restarts (a hub's hiccup) and comes back under its old
        // identifiers; the written one never comes back. Once it has been seen
        // gone, whatever appears may be either pedal: even under its old
        // numbers it cannot be told from the written one.
        auto other = std::make_shared<std::atomic<SimulatedPedal*>> (nullptr);
        table.push_back ({ "a second pedal on the new firmware, there through the transfer, re-plugged as the written one restarts; the written one never comes back", [other] (auto& c)
                           {
                               c.comesBack = false;
                               c.whenRestarting = [other]
                               {
                                   if (auto* pedal = other->load())
                                       pedal->replug (3 * protocol::reconnectPauseMs);
                               };
                           },
                           { failureText }, -1, { true, 1, 0, 1, 4, 0 }, usual, Ending::closes, [=] (UpdateRig& rig, auto& more)
                           {
                               rig.service.setReusesIdentifiers (true);
                               anotherPedal (rig, more, duringTheTransferMs);
                               other->store (more.back().get());
                           },
                           [=] (const UpdateRig&, const auto& more)
                           {
                               other->store (nullptr);
                               otherNeverAsked (more);
                               EXPECT_EQ (more.front()->getAllPortIds().size(), 2) << "it came back under its old identifiers";
                               EXPECT_EQ (more.front()->countReceived (Protocol::identityRequest), 0) << "a pair there when the restart was expected was asked";
                           } });
        table.back().verdict = "update failed: more than one pedal answered after the restart";
    }

    {
        // Numbered as ALSA numbers USB-MIDI devices, a device that comes back
        // takes the lowest free card, and its ports the numbers that follow
        // it. The written pedal is card 0, a second pedal plugged in during
        // the transfer card 1. The second is re-plugged as the written one
        // restarts, comes back first and takes card 0, the written pedal's
        // old numbers; the written one comes back as card 1, under the
        // second's. Nothing can tell them apart any more.
        auto other = std::make_shared<std::atomic<SimulatedPedal*>> (nullptr);
        auto options = usual;
        options.numbersLikeAlsa = true;
        table.push_back ({ "numbered like ALSA: a second pedal on the new firmware, plugged in during the transfer, re-plugged as the written one restarts, takes its numbers; the written one comes back under the second's", [other] (auto& c)
                           {
                               c.restartDelayMs = 20 * protocol::unattendedBlockPauseMs;
                               c.whenRestarting = [other]
                               {
                                   if (auto* pedal = other->load())
                                       pedal->replug (2 * protocol::unattendedBlockPauseMs);
                               };
                           },
                           { failureText }, -1, { true, 1, 0, 1, 1, 0 }, options, Ending::closes, [=] (UpdateRig& rig, auto& more)
                           {
                               anotherPedal (rig, more, duringTheTransferMs);
                               other->store (more.back().get());
                           },
                           [=] (const UpdateRig& rig, const auto& more)
                           {
                               other->store (nullptr);
                               const auto writtenNumbers = rig.pedal->getAllPortIds();
                               const auto secondNumbers = more.front()->getAllPortIds();
                               ASSERT_EQ (writtenNumbers.size(), 2) << "the written pedal's restart was not as this row expects";
                               ASSERT_EQ (secondNumbers.size(), 2) << "the second pedal's re-plug was not as this row expects";
                               EXPECT_EQ (more.front()->getInputPortId(), writtenNumbers[0]) << "the second pedal did not take the written one's numbers";
                               EXPECT_EQ (rig.pedal->getInputPortId(), secondNumbers[0]) << "the written pedal did not come back under the second's numbers";
                               otherNeverAsked (more);
                               EXPECT_EQ (more.front()->countReceived (Protocol::identityRequest), 0) << "the second pedal, back under the written one's numbers, was asked";
                               EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), 0);
                           } });
        table.back().verdict = "update failed: more than one pedal answered after the restart";
    }

    // A pedal plugged in after the last block, while the written one still
    // writes it and has not reset: its pair joins the other devices', though
    // the first reconnect attempt comes only after the written one has left.
    constexpr int resetAfterMs = 9 * protocol::unattendedBlockPauseMs;
    static_assert (resetAfterMs < protocol::unattendedBlockPauseMs + protocol::reconnectPauseMs, "the written pedal must leave before the first attempt");

    for (const auto comesBack : { false, true })
    {
        auto other = std::make_shared<std::atomic<SimulatedPedal*>> (nullptr);
        const auto* name = comesBack ? "a second pedal on the new firmware plugged in after the last block, before the written one resets; the written one comes back"
                                     : "a second pedal on the new firmware plugged in after the last block, before the written one resets; the written one never comes back";
        table.push_back ({ name, [other, comesBack] (auto& c)
                           {
                               c.resetAfterMs = resetAfterMs;
                               c.comesBack = comesBack;
                               c.whenLastBlock = [other]
                               {
                                   if (auto* pedal = other->load())
                                       pedal->plugIn();
                               };
                           },
                           { comesBack ? successText : failureText }, comesBack ? 0 : -1, comesBack ? Path {} : lost, usual, Ending::closes, [=] (UpdateRig& rig, auto& more)
                           {
                               anotherPedal (rig, more, -1);
                               other->store (more.back().get());
                           },
                           [=] (const UpdateRig& rig, const auto& more)
                           {
                               other->store (nullptr);
                               EXPECT_TRUE (more.front()->getInputPortId().isNotEmpty()) << "the second pedal was never plugged in after the last block";
                               otherNeverAsked (more);
                               EXPECT_EQ (more.front()->countReceived (Protocol::identityRequest), 0) << "a pair that appeared while the written pair was listed was asked";
                               EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), comesBack ? 1 : 0);
                           } });
        table.back().verdict = comesBack ? "update confirmed: the pedal reports firmware" : "update failed: the pedal did not come back after its restart";
    }

    // The real stack's healthy row, as the kernel showed it: beside the
    // pedal's USB-MIDI ports, its USB gadget's own side is a sound card
    // ("f_midi", not named like the pedal, its port held by the pedal so that
    // it does not open), which leaves the lists with the pedal as it resets
    // and comes back with it; "Midi Through" and "VirMIDI" stay listed all
    // along, silent. The restarted pedal comes back under its old numbers
    // with its new name; or, when the gadget's side comes back first and
    // takes those, under the side's. A device that cannot be a pedal of the
    // model cannot answer for the written one: the update is confirmed.
    for (const auto sideBackFirst : { false, true })
    {
        struct GadgetSide
        {
            sim::VirtualMidiService* service = nullptr;
            const midi::Pacing* pacing = nullptr;
            std::mutex lock;
            juce::StringArray ids; ///< its numbers at each plug-in

            void plugIn()
            {
                const auto id = service->addInputPort ("f_midi");
                service->addOutputPort ("f_midi", nullptr);
                service->setRefusesToOpen (id, true);
                const std::lock_guard<std::mutex> sl (lock);
                ids.add (id);
            }

            void unplug()
            {
                const std::lock_guard<std::mutex> sl (lock);
                service->removePort (ids[ids.size() - 1]);
            }

            juce::StringArray getIds()
            {
                const std::lock_guard<std::mutex> sl (lock);
                return ids;
            }
        };

        auto side = std::make_shared<GadgetSide>();
        auto options = usual;
        options.numbersLikeAlsa = true;
        const auto* name = sideBackFirst ? "numbered like ALSA: a device not named like the pedal (a USB gadget's own side) leaves with the written pedal as it resets and comes back first, taking its numbers; the written one comes back under the side's, with its new name"
                                         : "numbered like ALSA: a device not named like the pedal (a USB gadget's own side) leaves with the written pedal as it resets and comes back after it; the written one comes back under its old numbers, with its new name";
        table.push_back ({ name, [side, sideBackFirst] (auto& c)
                           {
                               c.restartDelayMs = 20 * protocol::unattendedBlockPauseMs;
                               c.whenRestarting = [side, sideBackFirst, delayMs = c.restartDelayMs / 2]
                               {
                                   side->unplug();
                                   if (sideBackFirst)
                                       side->service->callAfter (side->pacing->scaled (delayMs), [side] { side->plugIn(); });
                               };
                               if (! sideBackFirst)
                                   c.whenBack = [side] { side->plugIn(); };
                           },
                           { successText }, 0, { true, 3, 0, 1, 2, 1 }, options, Ending::closes, [=] (UpdateRig& rig, auto&)
                           {
                               for (const auto* always : { "Midi Through Port-0", "VirMIDI 0-0" })
                               {
                                   rig.service.addInputPort (always);
                                   rig.service.addOutputPort (always, nullptr);
                               }
                               side->service = &rig.service;
                               side->pacing = &rig.pacing;
                               side->plugIn();
                           },
                           [=] (const UpdateRig& rig, const auto&)
                           {
                               // Numbered like ALSA, a device's two ports carry one identifier.
                               const auto writtenNumbers = rig.pedal->getAllPortIds();
                               const auto sideNumbers = side->getIds();
                               ASSERT_EQ (sideNumbers.size(), 2) << "the gadget's side did not leave and come back";
                               EXPECT_FALSE (rig.pedal->getPortName().containsIgnoreCase ("boot")) << "the written pedal did not come back under its new name";
                               if (sideBackFirst)
                               {
                                   EXPECT_EQ (sideNumbers[1], writtenNumbers[0]) << "the gadget's side did not take the written pedal's numbers";
                                   EXPECT_EQ (rig.pedal->getInputPortId(), sideNumbers[0]) << "the written pedal did not come back under the side's numbers";
                               }
                               else
                               {
                                   EXPECT_EQ (writtenNumbers.size(), 1) << "the written pedal did not come back under its old numbers";
                                   EXPECT_EQ (sideNumbers[1], sideNumbers[0]) << "the gadget's side did not come back under its old numbers";
                               }
                               EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), 1) << "the written pedal confirmed its own update";
                           } });
        table.back().verdict = "update confirmed: the pedal reports firmware";
    }

    {
        // The written pedal hangs after its last block instead of resetting:
        // its pair stays listed, silent, and it never comes back. Another
        // pedal plugged in meanwhile answers alone, yet while the written
        // pair is listed it has not restarted, and whatever answers is not it.
        auto other = std::make_shared<std::atomic<SimulatedPedal*>> (nullptr);
        table.push_back ({ "a second pedal on the new firmware plugged in after the last block while the written one, hung before its reset, is still listed", [other] (auto& c)
                           {
                               c.hangsBeforeReset = true;
                               c.whenRestarting = [other]
                               {
                                   if (auto* pedal = other->load())
                                       pedal->plugIn();
                               };
                           },
                           { failureText }, -1, lost, usual, Ending::closes, [=] (UpdateRig& rig, auto& more)
                           {
                               anotherPedal (rig, more, -1);
                               other->store (more.back().get());
                           },
                           [=] (const UpdateRig& rig, const auto& more)
                           {
                               other->store (nullptr);
                               EXPECT_FALSE (rig.pedal->hasRestarted());
                               EXPECT_TRUE (rig.pedal->getInputPortId().isNotEmpty()) << "the written pedal's pair left the lists";
                               EXPECT_TRUE (more.front()->getInputPortId().isNotEmpty()) << "the second pedal was never plugged in after the last block";
                               otherNeverAsked (more);
                               EXPECT_EQ (more.front()->countReceived (Protocol::identityRequest), 0) << "a pair was asked while the written pair was listed";
                           } });
        table.back().verdict = "update failed: the pedal did not come back after its restart";
    }

    table.push_back ({ "a send that never returns: the pedal's port stops draining after block 8", [] (auto& c)
                       { c.stallsAfterBlock = 8; },
                       { failureText }, -1, { true, 1, 0, 1, 0, 0, true }, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       {
                           EXPECT_EQ (rig.pedal->countReceived (Protocol::dataBlock), 8) << "nothing passed the stalled port";
                           EXPECT_EQ (rig.service.getStalledSendCount(), 1) << "the send was still stuck when the update was given up";
                           // Unplugged, the port lets go of the send.
                           auto& service = const_cast<sim::VirtualMidiService&> (rig.service);
                           service.removePort (rig.pedal->getInputPortId());
                           service.removePort (rig.pedal->getOutputPortId());
                           EXPECT_TRUE (testsupport::runLoopUntil ([&] { return service.getStalledSendCount() == 0; }, 10000))
                               << "the stalled send never returned after the port was unplugged";
                       } });
    table.back().verdict = "update failed: a send to the pedal did not complete within its limit";

    table.push_back ({ "ports refuse to open on reconnect", [] (auto& c)
                       { c.refusesToOpenAfterRestart = true; },
                       { failureText }, -1, lost, usual, Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       { EXPECT_EQ (connectsUntilTheFailure (rig), 1 + protocol::reconnectAttempts); } });

    table.push_back ({ "acknowledged: erase done never arrives", [] (auto& c)
                       { c.sendsEraseDone = false; },
                       { failureText }, -1, { true, 1, 0, 1, 0, 0 }, acknowledged(), Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       { EXPECT_EQ (rig.pedal->countReceived (Protocol::dataBlock), 0) << "no block before the erase is done"; } });

    table.push_back ({ "acknowledged: a block acknowledgement missing", [] (auto& c)
                       {
                           c.sendsEraseDone = true;
                           c.sendsBlockAcks = true;
                           c.missingAck = 6;
                       },
                       { failureText }, -1, { true, 1, 0, 1, 0, 0 }, acknowledged(), Ending::closes, {}, [] (const UpdateRig& rig, const auto&)
                       {
                           EXPECT_EQ (rig.pedal->countReceived (Protocol::dataBlock), 6) << "the rest of the image is not sent";
                           EXPECT_EQ (rig.pedal->countLostBlocks(), 0) << "acknowledged blocks wait for the flash";
                       } });

    {
        // Interactive, so that the run goes on after the first failure: the
        // pedal answers only the 31st attempt, the first of the next series.
        auto options = usual;
        options.autoUpdate = false;
        table.push_back ({ "new series after a failed series (interactive)", [] (auto& c)
                           { c.identityRequestsIgnoredAfterRestart = 30; },
                           { failureText, successText }, 0, { true, 1, 1, 1, 1, 1 }, options, Ending::succeeds, {}, [] (const UpdateRig& rig, const auto&)
                           { EXPECT_EQ (rig.countingLink.connectCalls(), 1 + 31); } });
    }

    return table;
}
// clang-format on

juce::String shortVerdict (const juce::StringArray& outcomes)
{
    juce::StringArray words;

    for (const auto& text : outcomes)
        words.add (text == successText ? "successful" : "failed");

    return words.isEmpty() ? juce::String ("(none)") : words.joinIntoString (", then ");
}

class FaultTable : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (FaultTable, EndsInItsVerdictWithinItsBound)
{
    const auto row = rows()[(size_t) GetParam()];
    SCOPED_TRACE (row.name);

    auto config = hardwarePedal();
    if (row.fault)
        row.fault (config);

    UpdateRig rig (smallFirmware(), config, row.options);
    rig.service.setDelivery (sim::VirtualMidiService::Delivery::usbFullSpeed().scaled (pace));
    std::vector<std::unique_ptr<SimulatedPedal>> more;
    if (row.setUp)
        row.setUp (rig, more);

    const auto bound = boundMs (row);
    const auto startMs = juce::Time::getMillisecondCounterHiRes();

    const auto ended = [&] {
        switch (row.ending)
        {
            case Ending::closes:
                return rig.controller.hasClosed();
            case Ending::waitsForUser:
                return ! rig.toView (DeviceFound::typeCode).empty();
            case Ending::succeeds:
                return rig.succeeded();
        }
        return false;
    };

    rig.start();
    if (! row.options.autoUpdate)
        rig.clickUpdate();

    // Three times the bound tells a slow run from one that never ends.
    const auto finished = testsupport::runLoopUntil (ended, juce::roundToInt (bound * 3.0));
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    testsupport::drainMessages();

    const auto shown = rig.outcomesShown();
    std::cout << "[ row ] " << row.name << " | " << shortVerdict (shown) << " | exit " << rig.controller.getExitCode()
              << " | " << juce::roundToInt (tookMs) << " ms (bound " << juce::roundToInt (bound) << " ms)" << std::endl;

    ASSERT_TRUE (finished) << "the run never ended; texts: " << rig.viewTexts().joinIntoString (" | ");
    EXPECT_LE (tookMs, bound) << "past its bound";
    EXPECT_EQ (shortVerdict (shown), shortVerdict (row.outcomes)) << rig.viewTexts().joinIntoString (" | ");
    EXPECT_EQ (rig.controller.getExitCode(), row.exitCode);

    if (row.ending == Ending::waitsForUser)
    {
        EXPECT_TRUE (rig.toController (UpdateRequest::typeCode).empty()) << "no update starts";
    }

    // No false success: a success is shown only for a pedal that runs the image's firmware.
    if (rig.succeeded())
    {
        EXPECT_TRUE (rig.pedal->isTransferIntact()) << rig.pedal->getTransferProblem();
        EXPECT_EQ (rig.pedal->getRunningVersion(), firmwareNumber());
        EXPECT_FALSE (rig.pedal->isInBootLoader());
    }

    // The link is never used by two threads at once, and the ports of the
    // boot loader were closed after the transfer: no handle on a port the
    // pedal no longer has, at most one pair open.
    EXPECT_FALSE (rig.countingLink.overlapped());
    if (rig.pedal != nullptr)
    {
        EXPECT_EQ (rig.pedal->countHandlesOnOldPorts(), 0) << "a port left open over the restart";
    }
    EXPECT_LE (rig.service.getOpenCount(), 2);

    if (row.verdict != nullptr)
    {
        EXPECT_TRUE (rig.controller.describeOutcome().startsWith (row.verdict)) << rig.controller.describeOutcome();
    }

    if (row.check)
        row.check (rig, more);
}

INSTANTIATE_TEST_SUITE_P (WholeUpdates, FaultTable, ::testing::Range (0, (int) rows().size()),
                          [] (const ::testing::TestParamInfo<int>& row) {
                              auto name = juce::String (rows()[(size_t) row.param].name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
                              return juce::String (row.param).paddedLeft ('0', 2).toStdString() + "_" + name.toLowerCase().replaceCharacter (' ', '_').toStdString();
                          });
