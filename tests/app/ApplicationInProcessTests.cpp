// The whole program in this process (testsupport::WholeProgram): whole updates
// played by a user or unattended, the choices the application's wiring makes,
// a placeholder build beside ports that may lead to a real pedal, and the
// ending on a signal or a close at each stage of an update. What a run writes
// in its log is in RunLogOfAWholeRunTests.cpp.

#include <gtest/gtest.h>

#include "controller/StatusTexts.h"
#include "downloader/TransferTiming.h"
#include "message/Messages.h"
#include "midi/Protocol.h"
#include "sim/SimulatedPedal.h"
#include "support/WholeProgram.h"
#include "view/Updater.h"

#include <algorithm>
#include <csignal>
#include <iostream>

using controller::StatusTexts;
using testsupport::showsAnOutcome;
using testsupport::statusLine;
using testsupport::WholeProgram;

TEST_F (WholeProgram, InteractiveUpdateToSuccessThenClose)
{
    const auto exitCode = run ([] (auto&) {}, {});

    EXPECT_TRUE (user.clicked);
    EXPECT_FALSE (user.timedOut);
    EXPECT_EQ (user.deviceLine, "Device: " + firmware.getProductName() + " boot");
    EXPECT_EQ (user.finalStatus, statusLine (StatusTexts::succeeded));
    EXPECT_EQ (user.finalProgress, 1.0) << "the bar shows 100 %";
    EXPECT_TRUE (pedal->isTransferIntact()) << pedal->getTransferProblem();
    EXPECT_EQ (exitCode, 0);

    // The graph speaks the short identity and version requests; the pedal's
    // default answer is the number, so a confirmation means it read it as one.
    const auto identity = pedal->getReceived (midi::Protocol::identityRequest);
    ASSERT_FALSE (identity.empty());
    for (auto& r : identity)
        EXPECT_EQ (r.bytes, midi::Protocol::makeIdentityRequest (midiId(), midi::Protocol::shortForm));
    const auto version = pedal->getReceived (midi::Protocol::versionRequest);
    ASSERT_FALSE (version.empty());
    for (auto& r : version)
    {
        auto framed = midi::Protocol::makeVersionRequest (midiId(), midi::Protocol::shortForm);
        framed.insert (0, midi::Protocol::sysExStart);
        framed.add (midi::Protocol::sysExEnd);
        EXPECT_EQ (r.bytes, framed);
    }
}

TEST_F (WholeProgram, InteractiveFailureKeepsTheWindowOpenAndEndsWithMinusOne)
{
    const auto exitCode = run ([] (auto& config) { config.reportedVersion = 1234u; }, {});

    EXPECT_EQ (user.finalStatus, statusLine (StatusTexts::failed));
    EXPECT_FALSE (user.timedOut) << "the failure is shown while the window stays open";
    EXPECT_EQ (exitCode, -1);
    EXPECT_TRUE (ending.contains ("1234")) << ending;
}

TEST_F (WholeProgram, UnattendedUpdateEndsByItselfWithZero)
{
    const auto exitCode = run ([] (auto&) {}, { "--autoupdate" });

    EXPECT_FALSE (user.clicked) << "nobody pressed Update";
    EXPECT_TRUE (user.finalStatus.isEmpty()) << "the program closed itself before the user did: " << user.finalStatus;
    EXPECT_TRUE (pedal->isTransferIntact()) << pedal->getTransferProblem();
    EXPECT_EQ (exitCode, 0);
    EXPECT_TRUE (ending.startsWith ("update confirmed")) << ending;
}

// What the application's wiring decides, seen from outside: the order of the
// first deliveries, the pause between blocks that the mode selects, and the exit
// code when the window is closed in the middle of the blocks.
struct ModeCase
{
    const char* name;
    const char* commandLine;
    int nominalGapMs, otherGapMs;
};

class ApplicationWiring : public WholeProgram, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P (ApplicationWiring, DeliversTheStartMessagesInOrderAndPacesBlocksForTheMode)
{
    const auto& mode = GetParam();
    constexpr double pace = 0.2;
    constexpr size_t blocksBeforeClose = 40;

    user.closeWhen = [this] (const view::Updater&) { return pedal->countReceived (midi::Protocol::dataBlock) >= (int) blocksBeforeClose; };
    const auto exitCode = run ([] (auto&) {}, { mode.commandLine, pace });

    using Delivered = std::vector<std::pair<std::string, int>>;
    const Delivered firstFour { { "view", message::UpdateButtonDisable::typeCode },
                                { "model", message::ProductInfoRequest::typeCode },
                                { "model", message::SVNNumberRequest::typeCode },
                                { "controller", message::MidiIdRequest::typeCode } };
    ASSERT_GE (deliveries.size(), 4u);
    EXPECT_EQ (Delivered (deliveries.begin(), deliveries.begin() + 4), firstFour);

    const auto gaps = blockGaps();
    ASSERT_GE (gaps.size(), blocksBeforeClose - 1) << "the window was closed before the blocks";
    const auto shortest = *std::min_element (gaps.begin(), gaps.end());

    // A pause never ends early, so no gap is shorter than the mode's pause; and
    // with the other mode's longer pause not one gap could be shorter than that.
    EXPECT_GE (shortest, mode.nominalGapMs * pace - 0.05);
    if (mode.otherGapMs > mode.nominalGapMs)
    {
        EXPECT_LT (shortest, mode.otherGapMs * pace) << "every block waited the interactive pause";
    }

    EXPECT_FALSE (pedal->hasRestarted());
    EXPECT_EQ (exitCode, -1) << "closed while the pedal is half written";
}

INSTANTIATE_TEST_SUITE_P (Modes,
                          ApplicationWiring,
                          ::testing::Values (ModeCase { "interactive", "", downloader::TransferTiming::blockPauseFor (false), downloader::TransferTiming::blockPauseFor (true) },
                                             ModeCase { "unattended", "--autoupdate", downloader::TransferTiming::blockPauseFor (true), downloader::TransferTiming::blockPauseFor (false) }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (WholeProgram, APlaceholderBuildNeverWritesToARealPedal)
{
    // The virtual service stands in for JUCE's: the ports could lead to a real pedal.
    if (firmware.isPlaceholder())
        user.closeWhen = [] (const view::Updater& panel) {
            return panel.getDeviceLabel().getText().containsIgnoreCase ("boot") && panel.getStatusLabel().getText().containsIgnoreCase ("no real firmware");
        };

    const auto exitCode = run ([] (auto&) {}, { {}, 0.02, true });

    if (! firmware.isPlaceholder())
    {
        // A release image is not refused: the same run updates the pedal.
        EXPECT_TRUE (user.clicked);
        EXPECT_TRUE (pedal->isTransferIntact()) << pedal->getTransferProblem();
        return;
    }

    EXPECT_FALSE (user.timedOut);
    EXPECT_EQ (user.deviceLine, "Device: " + firmware.getProductName() + " boot") << "the pedal is still shown";
    EXPECT_TRUE (user.finalStatus.containsIgnoreCase ("no real firmware")) << user.finalStatus;
    EXPECT_FALSE (user.clicked);
    EXPECT_FALSE (user.updateEnabledAtClose);
    EXPECT_EQ (pedal->countReceived (midi::Protocol::erase), 0);
    EXPECT_EQ (pedal->countReceived (midi::Protocol::dataBlock), 0);
    EXPECT_EQ (exitCode, 0) << "interactive, and no update was started";
}

TEST_F (WholeProgram, APlaceholderBuildEndsAnUnattendedRunAtOnce)
{
    const auto exitCode = run ([] (auto&) {}, { "--autoupdate", 0.02, true });

    if (! firmware.isPlaceholder())
    {
        EXPECT_EQ (exitCode, 0);
        EXPECT_TRUE (pedal->isTransferIntact()) << pedal->getTransferProblem();
        return;
    }

    EXPECT_EQ (exitCode, -1);
    EXPECT_EQ (pedal->countReceived (midi::Protocol::erase), 0);
    EXPECT_EQ (pedal->countReceived (midi::Protocol::dataBlock), 0);
    EXPECT_TRUE (ending.containsIgnoreCase ("no real firmware")) << ending;
}

// A signal (a terminal's Ctrl+C, a service manager's stop) or a person closing
// the window at each stage of an update: the program ends in an orderly way
// within 3 s, never reports a success that the pedal did not confirm, sends
// nothing once told to stop, and its verdict says what the pedal received.
enum class Stage
{
    beforeUpdate,
    afterOutcome,
    queueing,
    /** The pair held is asked once more just before the erase. */
    checkBeforeErase,
    eraseWait,
    blocks,
    reconnectSeries,
    versionReads
};

struct EndingCase
{
    const char* name;
    Stage stage;
    bool unattended;
    int signal;
    int exitCode;
};

class EndingAtEachStage : public WholeProgram, public ::testing::WithParamInterface<EndingCase>
{
};

TEST_P (EndingAtEachStage, EndsPromptlyWithTheRightExitCode)
{
    const auto& c = GetParam();
    user.signalToSend = c.signal;
    auto* rawPedal = &pedal;

    // Up to the erase the rows stop before anything is written. Their pedal
    // answers the check before the erase late, within a long answer wait
    // (both stretched: the stop always lands inside the check), so an erase
    // that followed the stop would have an answer to go by.
    const bool stopsBeforeTheErase = c.stage == Stage::queueing || c.stage == Stage::checkBeforeErase;
    constexpr double pace = 0.02, slowLinkPace = 10.0;
    constexpr int lateAnswerMs = 1500;

    switch (c.stage)
    {
        case Stage::beforeUpdate:
            user.clicks = false;
            user.signalWhen = [] (const view::Updater& panel) { return panel.getDeviceLabel().getText() != "Device: "; };
            break;
        case Stage::afterOutcome:
            user.closesOnOutcome = false;
            user.signalWhen = [] (const view::Updater& panel) { return showsAnOutcome (panel.getStatusLabel().getText()); };
            break;
        case Stage::queueing:
            onDelivery = [this] (const std::string& target, int type) {
                if (target == "downloader" && type == message::NextPackageResponse::typeCode && user.signalledAtMs == 0.0)
                    user.sendSignal();
            };
            break;
        case Stage::checkBeforeErase:
            // The search asked once; the second request is the check's.
            user.signalWhen = [rawPedal] (const view::Updater&) { return (*rawPedal)->countReceived (midi::Protocol::identityRequest) >= 2; };
            break;
        case Stage::eraseWait:
            user.signalWhen = [rawPedal] (const view::Updater&) { return (*rawPedal)->countReceived (midi::Protocol::erase) > 0; };
            break;
        case Stage::blocks:
            user.signalWhen = [rawPedal] (const view::Updater&) { return (*rawPedal)->countReceived (midi::Protocol::dataBlock) >= 5; };
            break;
        case Stage::reconnectSeries:
            user.signalWhen = [rawPedal] (const view::Updater&) { return (*rawPedal)->hasRestarted(); };
            break;
        case Stage::versionReads:
            user.signalWhen = [rawPedal] (const view::Updater&) { return (*rawPedal)->countReceived (midi::Protocol::versionRequest) > 0; };
            break;
    }

    const auto exitCode = run (
        [&] (sim::SimulatedPedal::Config& config) {
            config.comesBack = c.stage != Stage::reconnectSeries;
            config.answersVersion = c.stage != Stage::versionReads;
            if (stopsBeforeTheErase)
                config.identityDelayMs = (int) (lateAnswerMs / pace);
        },
        { c.unattended ? "--autoupdate" : "", pace, false, stopsBeforeTheErase ? slowLinkPace : 0.0 });
    const auto endedAt = juce::Time::getMillisecondCounterHiRes();

    ASSERT_GT (user.signalledAtMs, 0.0) << "the stage was never reached";
    std::cout << "[ ending   ] " << c.name << ": exit code " << exitCode << ", ended " << juce::roundToInt (endedAt - user.signalledAtMs)
              << " ms after the request";
    if (user.closeRequests > 1)
        std::cout << ", the window manager was asked to close " << user.closeRequests << " times";
    std::cout << std::endl;
    EXPECT_FALSE (user.timedOut) << (c.signal == 0 && ! user.closeHadArrived ? "the window manager's close never reached the program"
                                                                             : "the program did not end on the request");
    EXPECT_EQ (exitCode, c.exitCode) << ending;
    EXPECT_LT (endedAt - user.signalledAtMs, 3000.0) << "ending must not wait for the transfer";
    if (c.signal != 0)
    {
        EXPECT_TRUE (ending.startsWith (juce::String ("interrupted by ") + (c.signal == SIGINT ? "SIGINT" : "SIGTERM"))) << ending;
    }
    if (c.stage == Stage::afterOutcome)
    {
        EXPECT_TRUE (pedal->isTransferIntact()) << "the success that the ending keeps was real: " << pedal->getTransferProblem();
    }

    // The verdict says what the pedal received: "no update" only while it
    // received no erase.
    const bool erased = pedal->countReceived (midi::Protocol::erase) > 0;
    EXPECT_EQ (ending.contains ("no update"), ! erased) << ending << " | erase commands received: " << pedal->countReceived (midi::Protocol::erase);
    if (stopsBeforeTheErase)
    {
        EXPECT_FALSE (erased) << "the erase went out after the program was told to stop";
        EXPECT_TRUE (ending.endsWith (juce::String ("no update: ") + StatusTexts::stoppedBeforeErase)) << ending;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Stages,
    EndingAtEachStage,
    ::testing::Values (EndingCase { "InteractiveBeforeAnyUpdateSigint", Stage::beforeUpdate, false, SIGINT, 0 },
                       EndingCase { "InteractiveBeforeAnyUpdateSigterm", Stage::beforeUpdate, false, SIGTERM, 0 },
                       EndingCase { "UnattendedOnceThePedalIsShownSigterm", Stage::beforeUpdate, true, SIGTERM, -1 },
                       EndingCase { "QueueingSigint", Stage::queueing, false, SIGINT, 0 },
                       EndingCase { "QueueingSigterm", Stage::queueing, true, SIGTERM, -1 },
                       EndingCase { "CheckBeforeEraseSigint", Stage::checkBeforeErase, false, SIGINT, 0 },
                       EndingCase { "CheckBeforeEraseSigterm", Stage::checkBeforeErase, true, SIGTERM, -1 },
                       EndingCase { "EraseWaitSigint", Stage::eraseWait, false, SIGINT, -1 },
                       EndingCase { "EraseWaitSigterm", Stage::eraseWait, true, SIGTERM, -1 },
                       EndingCase { "BlocksSigint", Stage::blocks, true, SIGINT, -1 },
                       EndingCase { "BlocksSigterm", Stage::blocks, false, SIGTERM, -1 },
                       EndingCase { "ReconnectSeriesSigint", Stage::reconnectSeries, false, SIGINT, -1 },
                       EndingCase { "ReconnectSeriesSigterm", Stage::reconnectSeries, true, SIGTERM, -1 },
                       EndingCase { "VersionReadsSigint", Stage::versionReads, true, SIGINT, -1 },
                       EndingCase { "VersionReadsSigterm", Stage::versionReads, false, SIGTERM, -1 },
                       EndingCase { "InteractiveBeforeAnyUpdateClose", Stage::beforeUpdate, false, 0, 0 },
                       EndingCase { "UnattendedOnceThePedalIsShownClose", Stage::beforeUpdate, true, 0, -1 },
                       EndingCase { "CheckBeforeEraseClose", Stage::checkBeforeErase, false, 0, 0 },
                       EndingCase { "CheckBeforeEraseUnattendedClose", Stage::checkBeforeErase, true, 0, -1 },
                       EndingCase { "EraseWaitClose", Stage::eraseWait, false, 0, -1 },
                       EndingCase { "BlocksClose", Stage::blocks, true, 0, -1 },
                       EndingCase { "ReconnectSeriesClose", Stage::reconnectSeries, false, 0, -1 },
                       EndingCase { "VersionReadsClose", Stage::versionReads, true, 0, -1 },
                       EndingCase { "AfterASuccessClose", Stage::afterOutcome, false, 0, 0 },
                       EndingCase { "AfterASuccessSigterm", Stage::afterOutcome, false, SIGTERM, 0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
