// The whole program in this process: the real Application builds its object
// graph over the virtual MIDI service and runs its own message loop, while a
// driver on the message thread plays the user. One application per process
// (JUCE's loop stops for good once quit), so CTest runs each test alone.

#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/RunLog.h"
#include "controller/ControllerIF.h"
#include "controller/StatusTexts.h"
#include "downloader/DownloaderInterface.h"
#include "downloader/TransferTiming.h"
#include "firmware/FirmwareClass.h"
#include "message/Messages.h"
#include "midi/Protocol.h"
#include "model/Model.h"
#include "sim/SimulatedPedal.h"
#include "support/ProgramProcess.h"
#include "view/MainUI.h"
#include "view/ViewInterface.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>

namespace
{
using controller::StatusTexts;

/** What the status line shows for a status text. */
juce::String statusLine (const char* text)
{
    return StatusTexts::prefix + juce::String (text);
}

/** True once the status line shows an outcome of the update. */
bool showsAnOutcome (const juce::String& statusLineText)
{
    return statusLineText == statusLine (StatusTexts::succeeded) || statusLineText == statusLine (StatusTexts::failed);
}

/** Plays the user: clicks Update once the pedal's boot loader shows, closes the
    window when the update has an outcome, when `closeWhen` holds, or when time
    runs out. */
class UserDriver final : private juce::Timer
{
public:
    explicit UserDriver (int timeoutMs) : timeout ((juce::uint32) timeoutMs) {}

    void start()
    {
        deadline = juce::Time::getMillisecondCounter() + timeout;
        startTimer (20);
    }

    std::function<bool (const view::Updater&)> closeWhen;
    /** When this first holds, the driver sends `signalToSend` to the process,
        or, with 0 there, asks the window manager to close the window, as the
        title bar's close button does. */
    std::function<bool (const view::Updater&)> signalWhen;
    int signalToSend = 0;
    bool closesOnOutcome = true;
    double signalledAtMs = 0.0;
    bool clicks = true;
    juce::String finalStatus, deviceLine;
    double finalProgress = -1.0;
    bool clicked = false, timedOut = false, updateEnabledAtClose = false;

private:
    void timerCallback() override
    {
        view::MainUI* window = nullptr;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && window == nullptr; ++i)
            window = dynamic_cast<view::MainUI*> (juce::Desktop::getInstance().getComponent (i));
        if (window == nullptr)
            return;

        auto& panel = window->getUpdater();
        const auto status = panel.getStatusLabel().getText();

        currentWindow = window;

        if (signalWhen && signalledAtMs == 0.0 && signalWhen (panel) && (signalToSend != 0 || isTakenOn (*window)))
            sendSignal();

        // A close that has not reached the controller a second later is asked
        // for again, as a person clicks again when nothing happens; the test
        // reports how often. Seen under load: the first close reached the
        // program's X connection, but JUCE dispatched it only together with
        // the second, when more X traffic woke its loop (an event that Xlib
        // has already read during a round trip waits for the next one).
        if (signalToSend == 0 && signalledAtMs > 0.0 && ! closeArrived
            && juce::Time::getMillisecondCounterHiRes() - lastRequestAtMs > 1000.0)
            requestClose();

        if (clicks && ! clicked && panel.getUpdateButton().isEnabled() && panel.getDeviceLabel().getText().containsIgnoreCase ("boot"))
        {
            clicked = true;
            panel.getUpdateButton().triggerClick();
        }

        const bool outcome = showsAnOutcome (status);
        timedOut = juce::Time::getMillisecondCounter() > deadline;

        if ((outcome && closesOnOutcome) || timedOut || (closeWhen && closeWhen (panel)))
        {
            stopTimer();
            finalStatus = status;
            finalProgress = panel.getProgress();
            deviceLine = panel.getDeviceLabel().getText();
            updateEnabledAtClose = panel.getUpdateButton().isEnabled();
            closeHadArrived = closeArrived;
            window->closeButtonPressed();
        }
    }

public:
    void sendSignal()
    {
        signalledAtMs = juce::Time::getMillisecondCounterHiRes();

        if (signalToSend != 0)
            std::raise (signalToSend);
        else
            requestClose();
    }

    view::MainUI* currentWindow = nullptr;
    /** Set when the controller has received a close request, from whichever thread delivered it. */
    std::atomic<bool> closeArrived { false };
    /** Whether it had, when the driver itself closed the window at the end. */
    bool closeHadArrived = false;
    int closeRequests = 0;

private:
    static juce::String windowId (const view::MainUI& window)
    {
        return testsupport::windowIdOf (window.getPeer()->getNativeHandle());
    }

    /** Whether the window manager has framed the window and taken it on, so
        that a close request for it is handled. */
    static bool isTakenOn (const view::MainUI& window)
    {
        return window.getPeer() != nullptr && window.getPeer()->getFrameSizeIfPresent()
               && testsupport::isManagedByWindowManager (windowId (window));
    }

    /** The window manager's close, as the title bar's close button asks for it. */
    void requestClose()
    {
        if (currentWindow == nullptr || currentWindow->getPeer() == nullptr)
            return;

        lastRequestAtMs = juce::Time::getMillisecondCounterHiRes();
        ++closeRequests;
        testsupport::runCommand ("wmctrl -i -c " + windowId (*currentWindow));
    }

    double lastRequestAtMs = 0.0;

private:
    const juce::uint32 timeout;
    juce::uint32 deadline = 0;
};

/** Which component a delivery went to, by interface. */
const char* kindOf (const message::Listener& target)
{
    if (dynamic_cast<const view::ViewInterface*> (&target) != nullptr)
        return "view";
    if (dynamic_cast<const model::ModelInterface*> (&target) != nullptr)
        return "model";
    if (dynamic_cast<const downloader::DownloaderInterface*> (&target) != nullptr)
        return "downloader";
    if (dynamic_cast<const controller::ControllerIF*> (&target) != nullptr)
        return "controller";
    return "?";
}

/** The application over a simulated pedal of this build's firmware, with a
    user driving it. */
struct WholeProgram : public ::testing::Test
{
    struct Setting
    {
        juce::String commandLine;
        double pace = 0.02;
        bool standsInForRealService = false;
    };

    /** Runs the program from start to its end over a pedal that `adjust`
        tunes; returns the exit code. */
    int run (const std::function<void (sim::SimulatedPedal::Config&)>& adjust, const Setting& setting)
    {
        const midi::Pacing pacing (setting.pace);

        auto config = sim::SimulatedPedal::Config::forFirmware (firmware);
        adjust (config);
        pedal = std::make_unique<sim::SimulatedPedal> (service, config, pacing);

        auto environment = app::DeviceEnvironment::scaledOver (service, setting.pace);
        environment.standsInForRealService = setting.standsInForRealService;
        environment.logFolder = logFolder;
        Application::setDeviceEnvironment (environment);

        const auto observer = message::Listener::addDeliveryObserver ([this] (const message::Listener& target, const message::BaseMessage& m) {
            if (deliveries.size() < 64)
                deliveries.push_back ({ kindOf (target), m.type });
            if (m.type == message::CloseRequest::typeCode && std::string (kindOf (target)) == "controller")
                user.closeArrived = true;
            if (onDelivery)
                onDelivery (kindOf (target), m.type);
        });

        // JUCE allows an application object only where it runs as the program.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        auto app = std::make_unique<Application>();
        user.start();

        app->initialise (setting.commandLine);
        app->shutdown();
        message::Listener::removeDeliveryObserver (observer);
        ending = app->describeEnding();
        return app->getApplicationReturnValue();
    }

    juce::uint16 midiId() const { return model::Model::midiIdOf (firmware); }

    /** Gaps between the data blocks as the pedal received them, in ms. */
    std::vector<double> blockGaps() const
    {
        const auto blocks = pedal->getReceived (midi::Protocol::dataBlock);
        std::vector<double> gaps;
        for (size_t i = 1; i < blocks.size(); ++i)
            gaps.push_back (blocks[i].timeMs - blocks[i - 1].timeMs);
        return gaps;
    }

    const FirmwareClass firmware;
    sim::VirtualMidiService service;
    std::unique_ptr<sim::SimulatedPedal> pedal;
    UserDriver user { 60000 };
    std::vector<std::pair<std::string, int>> deliveries;
    std::function<void (const std::string& target, int type)> onDelivery;
    juce::String ending;
    /** Unset: the run log's own default (this test program's config folder). */
    juce::File logFolder;
};
} // namespace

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
// within 3 s and never reports a success that the pedal did not confirm.
enum class Stage
{
    beforeUpdate,
    afterOutcome,
    queueing,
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
        [&c] (sim::SimulatedPedal::Config& config) {
            config.comesBack = c.stage != Stage::reconnectSeries;
            config.answersVersion = c.stage != Stage::versionReads;
        },
        { c.unattended ? "--autoupdate" : "" });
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
}

INSTANTIATE_TEST_SUITE_P (
    Stages,
    EndingAtEachStage,
    ::testing::Values (EndingCase { "InteractiveBeforeAnyUpdateSigint", Stage::beforeUpdate, false, SIGINT, 0 },
                       EndingCase { "InteractiveBeforeAnyUpdateSigterm", Stage::beforeUpdate, false, SIGTERM, 0 },
                       EndingCase { "UnattendedOnceThePedalIsShownSigterm", Stage::beforeUpdate, true, SIGTERM, -1 },
                       EndingCase { "QueueingSigint", Stage::queueing, false, SIGINT, -1 },
                       EndingCase { "QueueingSigterm", Stage::queueing, true, SIGTERM, -1 },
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
                       EndingCase { "EraseWaitClose", Stage::eraseWait, false, 0, -1 },
                       EndingCase { "BlocksClose", Stage::blocks, true, 0, -1 },
                       EndingCase { "ReconnectSeriesClose", Stage::reconnectSeries, false, 0, -1 },
                       EndingCase { "VersionReadsClose", Stage::versionReads, true, 0, -1 },
                       EndingCase { "AfterASuccessClose", Stage::afterOutcome, false, 0, 0 },
                       EndingCase { "AfterASuccessSigterm", Stage::afterOutcome, false, SIGTERM, 0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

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
