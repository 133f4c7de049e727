#include <gtest/gtest.h>

#include "controller/StatusTexts.h"
#include "downloader/DownloaderInterface.h"
#include "downloader/TransferTiming.h"
#include "firmware/FirmwareClass.h"
#include "message/Messages.h"
#include "midi/LinkTiming.h"
#include "midi/MidiSystemCheck.h"
#include "midi/Protocol.h"
#include "model/Model.h"
#include "sim/ScriptedDevice.h"
#include "sim/TestImage.h"
#include "support/MessageLoop.h"
#include "support/UpdateRig.h"

#include <atomic>
#include <thread>

using namespace message;
using downloader::TransferTiming;
using midi::Protocol;
using testsupport::quickPedal;
using testsupport::quickPedalFor;
using testsupport::UpdateRig;

namespace
{
/** A small image of the embedded image's format: 20 data blocks. */
testsupport::ImageFirmware smallFirmware()
{
    return testsupport::smallFirmware (20, 40);
}

std::vector<double> progressValues (const UpdateRig& rig)
{
    std::vector<double> values;
    for (auto& d : rig.toController (ProgressUpdate::typeCode))
        values.push_back (d.payload.getDoubleValue());
    return values;
}

/** Counts the OpenMidiDevice requests that reach the downloader: the number
    the reconnect series posts, whatever the message thread's delays make of
    the connects they lead to. */
class OpenRequestCount final
{
public:
    OpenRequestCount()
    {
        observer = message::Listener::addDeliveryObserver ([this] (const message::Listener& target, const BaseMessage& m) {
            if (m.type == OpenMidiDevice::typeCode && dynamic_cast<const downloader::DownloaderInterface*> (&target) != nullptr)
            {
                ++count;
                lastMs = juce::Time::getMillisecondCounterHiRes();
            }
        });
    }

    ~OpenRequestCount() { message::Listener::removeDeliveryObserver (observer); }

    int observer = 0;
    int count = 0;
    double lastMs = 0.0;
};

/** The Update button as the view last left it: enabled or not. */
bool updateButtonOn (const UpdateRig& rig)
{
    const auto on = rig.toView (UpdateButtonEnable::typeCode);
    const auto off = rig.toView (UpdateButtonDisable::typeCode);
    return ! on.empty() && (off.empty() || on.back().atMs > off.back().atMs);
}

int countStatus (const UpdateRig& rig, int status)
{
    int n = 0;
    for (auto& d : rig.toController (UpdateStatus::typeCode))
        n += d.payload.getIntValue() == status ? 1 : 0;
    return n;
}
} // namespace

TEST (Downloader, WholeUpdateOfTheEmbeddedImageEndsInTheControllersSuccess)
{
    const FirmwareClass firmware;
    const auto packages = sim::TestImage::split (firmware.getImageData(), firmware.getImageSize());
    const auto blocks = packages.size() - 1;
    const auto ownNumber = (juce::uint32) firmware.getFirmwareId();
    const auto ownText = juce::String (firmware.getFirmwareId());

    UpdateRig rig (firmware, quickPedalFor (firmware), { 0.05 });
    rig.start();
    ASSERT_EQ (rig.toView (DeviceFound::typeCode).size(), 1u);
    EXPECT_EQ (rig.toView (DeviceFound::typeCode)[0].payload, firmware.getProductName() + " boot");

    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (120000));
    EXPECT_EQ (rig.downloader->getState(), downloader::Downloader::idle) << "the thread waits, idle, for another version read";

    EXPECT_TRUE (rig.succeeded()) << rig.viewTexts().joinIntoString (" | ").toStdString();
    EXPECT_FALSE (rig.failed());
    EXPECT_EQ (rig.controller.getExitCode(), 0);
    EXPECT_TRUE (rig.pedal->isTransferIntact()) << rig.pedal->getTransferProblem();
    EXPECT_EQ (rig.pedal->getRunningVersion(), ownNumber);

    // One request per package and one more that finds the image exhausted.
    EXPECT_EQ (rig.toController (NextPackageRequest::typeCode).size(), (size_t) packages.size() + 1);

    // The erase command goes first, then every data block of the image in order.
    const auto received = rig.pedal->getReceived();
    std::vector<juce::Array<juce::uint8>> transfer;
    for (auto& r : received)
        if (r.bytes.size() > Protocol::commandIndex && (r.bytes[Protocol::commandIndex] == Protocol::erase || r.bytes[Protocol::commandIndex] == Protocol::dataBlock))
            transfer.push_back (r.bytes);
    ASSERT_EQ (transfer.size(), (size_t) packages.size());
    const auto id = model::Model::midiIdOf (firmware);
    EXPECT_EQ (transfer[0], (juce::Array<juce::uint8> { Protocol::sysExStart, Protocol::manufacturerId0, Protocol::manufacturerId1, Protocol::manufacturerId2, Protocol::midiIdHigh (id), Protocol::midiIdLow (id), Protocol::erase, 0x01, Protocol::sysExEnd }));
    for (size_t i = 0; i < transfer.size(); ++i)
        ASSERT_EQ (transfer[i], packages[(int) i]) << "message " << i;

    // Erase wait: one "erasing" report a pass and one more, steps of 0.0025 up
    // to 0.1, then "updating".
    constexpr int passes = TransferTiming::erasePasses;
    EXPECT_EQ (countStatus (rig, UpdateStatus::erasing), passes + 1);
    EXPECT_EQ (countStatus (rig, UpdateStatus::updating), 1);
    auto progress = progressValues (rig);
    // The transfer's reports (erase steps, blocks), then the controller's own
    // 1.0 for the confirmation.
    ASSERT_EQ (progress.size(), (size_t) passes + (size_t) blocks + 1);
    EXPECT_EQ (progress.back(), 1.0) << "the confirmation's own";
    progress.pop_back();
    for (int i = 0; i < passes; ++i)
        EXPECT_NEAR (progress[(size_t) i], 0.0025 * (i + 1), 1e-9) << i;
    for (int k = 1; k <= blocks; ++k)
        EXPECT_NEAR (progress[(size_t) (passes - 1 + k)], (k / (double) packages.size() * 90 + 10) / 100, 1e-6) << "block " << k;
    // The last block leaves the bar short of 1.0 by the erase command's share.
    EXPECT_NEAR (progress.back(), (blocks / (double) packages.size() * 90 + 10) / 100, 1e-6);
    EXPECT_LT (progress.back(), 1.0);
    // Only the controller's confirmation brings the bar to 1.0.
    ASSERT_FALSE (rig.toView (ProgressUpdate::typeCode).empty());
    EXPECT_EQ (rig.toView (ProgressUpdate::typeCode).back().payload, "1.000000");

    // Found again after the restart, version read once, and the numbers matched.
    EXPECT_GE (rig.countingLink.connectCalls(), 2);
    const auto svn = rig.toController (SVNUpdate::typeCode);
    ASSERT_EQ (svn.size(), 2u);
    EXPECT_EQ (svn[0].payload, ownText + "@3");
    EXPECT_EQ (svn[1].payload, ownText + "@2");
    EXPECT_FALSE (rig.countingLink.overlapped());
}

TEST (Downloader, NoPedalReportsDeviceNotFound)
{
    const auto firmware = smallFirmware();
    UpdateRig::Options options;
    options.withPedal = false;
    UpdateRig rig (firmware, quickPedal(), options);
    rig.start();
    EXPECT_EQ (rig.toView (DeviceNotFound::typeCode).size(), 1u);
    EXPECT_TRUE (rig.toView (DeviceFound::typeCode).empty());
}

TEST (Downloader, ASearchThatFindsNoPedalSaysWhyAsFarAsThePortsTell)
{
    // Why nothing was found, as the status and an unattended run's verdict:
    // from the ports named like the pedal (the product's name in theirs) and,
    // with none, from the MIDI system. The search itself asks every
    // same-named pair alike, and nothing changes the exit code's rules.
    using controller::StatusTexts;
    using Access = midi::MidiSystemCheck::Access;
    using Devices = std::vector<std::unique_ptr<sim::ScriptedDevice>>;
    const juce::String sequencer = "/dev/snd/seq";

    struct Case
    {
        const char* name;
        bool withPedal;
        std::function<void (UpdateRig&, Devices&)> setUp;
        juce::String reason;
    };
    const Case cases[] = {
        { "the pedal's port does not open", true, [] (UpdateRig& rig, Devices&) { rig.service.setRefusesToOpen (rig.pedal->getOutputPortId(), true); }, StatusTexts::pedalPortInUse },
        { "a port named like the pedal stays silent", false, [] (UpdateRig& rig, Devices& devices) { devices.push_back (std::make_unique<sim::ScriptedDevice> (rig.service, "VelvetStack42 boot")); }, StatusTexts::pedalPortSilent },
        { "no port at all", false, {}, StatusTexts::noPedalPort },
        { "only a silent port not named like the pedal", false, [] (UpdateRig& rig, Devices& devices) { devices.push_back (std::make_unique<sim::ScriptedDevice> (rig.service, "USB MIDI Interface")); }, StatusTexts::noPedalPort },
        { "the MIDI system's device is missing", false, [=] (UpdateRig& rig, Devices&) { rig.service.setSystemCheck ({ Access::missing, sequencer, {} }); }, StatusTexts::midiSystemMissing (sequencer) },
        { "the MIDI system's device is closed to this user", false, [=] (UpdateRig& rig, Devices&) { rig.service.setSystemCheck ({ Access::refused, sequencer, "audio", true }); }, StatusTexts::midiSystemRefused (sequencer, "audio", true) },
        { "the MIDI system's device is closed to this user, and no group lets users in", false, [=] (UpdateRig& rig, Devices&) { rig.service.setSystemCheck ({ Access::refused, sequencer, "root", false }); }, StatusTexts::midiSystemRefused (sequencer, "root", false) },
        { "a port named like the pedal comes before the system's check", false, [=] (UpdateRig& rig, Devices& devices) {
             rig.service.setSystemCheck ({ Access::refused, sequencer, "audio" });
             devices.push_back (std::make_unique<sim::ScriptedDevice> (rig.service, "VelvetStack42 boot"));
         },
          StatusTexts::pedalPortSilent },
    };

    for (const auto& c : cases)
    {
        for (const bool autoUpdate : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (autoUpdate ? ", unattended" : ", interactive"));
            const auto firmware = smallFirmware();
            UpdateRig::Options options;
            options.withPedal = c.withPedal;
            options.autoUpdate = autoUpdate;
            UpdateRig rig (firmware, quickPedal(), options);
            Devices devices;
            if (c.setUp)
                c.setUp (rig, devices);
            rig.start();

            const auto notFound = rig.toView (DeviceNotFound::typeCode);
            ASSERT_FALSE (notFound.empty()) << "no device report";
            EXPECT_EQ (notFound.back().as<DeviceNotFound>()->reason, c.reason);
            EXPECT_TRUE (rig.toView (DeviceFound::typeCode).empty());
            EXPECT_EQ (rig.viewTexts(), juce::StringArray (c.reason)) << "the status says why";
            EXPECT_EQ (rig.controller.describeOutcome(), "no update: " + c.reason);
            EXPECT_EQ (rig.controller.getExitCode(), autoUpdate ? -1 : 0);
            EXPECT_EQ (rig.controller.hasClosed(), autoUpdate) << "an unattended run ends; the window stays";
            EXPECT_EQ (rig.countingLink.sentCount(), 0) << "nothing is written";
        }
    }
}

TEST (Downloader, APedalWhosePortAnotherProgramHeldIsFoundOnceItLetsGo)
{
    // Windows gives a MIDI port to one program at a time, and the port lists
    // stay as they are when that program lets go: the port watch tries the
    // port until it opens, then finds the pedal, and the reason goes.
    const auto firmware = smallFirmware();
    UpdateRig rig (firmware, quickPedal(), {});
    rig.service.setRefusesToOpen (rig.pedal->getInputPortId(), true);
    rig.start();
    ASSERT_EQ (rig.viewTexts(), juce::StringArray (controller::StatusTexts::pedalPortInUse));

    // Still held after a few looks: nothing changes.
    const auto lookMs = rig.pacing.scaled (TransferTiming::portLookMs);
    testsupport::runLoop (3 * lookMs);
    EXPECT_TRUE (rig.toView (DeviceFound::typeCode).empty());
    EXPECT_EQ (rig.pedal->countReceived (Protocol::identityRequest), 0);

    rig.service.setRefusesToOpen (rig.pedal->getInputPortId(), false);
    const auto offered = [&] {
        const auto on = rig.toView (UpdateButtonEnable::typeCode);
        return ! on.empty() && ! rig.toView (DeviceFound::typeCode).empty();
    };
    ASSERT_TRUE (testsupport::runLoopUntil (offered, 30000)) << "the pedal was never found once its port was free; texts: " << rig.viewTexts().joinIntoString (" | ");
    EXPECT_EQ (rig.toView (DeviceFound::typeCode).back().payload, "VelvetStack42 boot");
    EXPECT_EQ (rig.viewTexts()[rig.viewTexts().size() - 1], juce::String()) << "the reason stays";
    EXPECT_EQ (rig.controller.describeOutcome(), "no update was started");

    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (60000));
    EXPECT_TRUE (rig.succeeded()) << rig.viewTexts().joinIntoString (" | ");
}

TEST (Downloader, PedalFoundOnTheThirdAttemptIsReadAfterThreeReopens)
{
    const auto firmware = smallFirmware();
    auto config = quickPedal();
    config.identityRequestsIgnoredAfterRestart = 2;
    UpdateRig rig (firmware, config, {});
    const OpenRequestCount requests;
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (60000));

    // The pedal ignores the first two attempts. A message thread late by a
    // pause may add a request before the transfer thread sees the pedal back.
    EXPECT_TRUE (rig.succeeded());
    EXPECT_GE (requests.count, 3);
    EXPECT_LT (requests.count, TransferTiming::reconnectAttempts);
    EXPECT_GE (rig.countingLink.connectCalls(), 1 + 3);
    EXPECT_FALSE (rig.countingLink.overlapped());
}

TEST (Downloader, PedalThatNeverReturnsFailsAfterItsReconnectAttempts)
{
    const FirmwareClass firmware;
    auto config = quickPedalFor (firmware);
    config.comesBack = false;
    UpdateRig rig (firmware, config, { 0.02 });
    const OpenRequestCount requests;
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilThreadEnds (120000));

    EXPECT_TRUE (rig.failed());
    EXPECT_FALSE (rig.succeeded());
    EXPECT_EQ (rig.controller.getExitCode(), -1);
    EXPECT_EQ (requests.count, TransferTiming::reconnectAttempts);
    EXPECT_LE (rig.countingLink.connectCalls(), 1 + TransferTiming::reconnectAttempts);

    // After the full transfer (just short of 1.0) one failed series passes 1.0:
    // the thread ends.
    const auto packages = sim::TestImage::split (firmware.getImageData(), firmware.getImageSize()).size();
    const auto afterTransfer = ((packages - 1) / (double) packages * 90.0 + 10.0) / 100.0;
    const auto progress = progressValues (rig);
    EXPECT_NEAR (progress.back(), afterTransfer + 0.05, 1e-5);
    EXPECT_EQ (countStatus (rig, UpdateStatus::failed), 1);

    // The attempts come one pause apart (scaled) after a first pause: the
    // last request cannot arrive before as many pauses as attempts have
    // passed since the last block left.
    const auto blocks = rig.pedal->getReceived (Protocol::dataBlock);
    ASSERT_FALSE (blocks.empty());
    EXPECT_GE (requests.lastMs - blocks.back().timeMs, TransferTiming::reconnectAttempts * rig.pacing.scaled (TransferTiming::reconnectPauseMs) - 1.0);
}

TEST (Downloader, PedalFoundOnlyByTheLastAttemptStillFailsTheSeries)
{
    const auto firmware = smallFirmware();
    auto config = quickPedal();
    config.identityRequestsIgnoredAfterRestart = TransferTiming::reconnectAttempts - 1;
    UpdateRig rig (firmware, config, { 0.05 });
    const OpenRequestCount requests;
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilThreadEnds (120000));

    EXPECT_EQ (requests.count, TransferTiming::reconnectAttempts);
    EXPECT_TRUE (rig.failed());
    EXPECT_FALSE (rig.succeeded());
    EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), 0) << "no version read after a failed series";
}

TEST (Downloader, SmallImageSeriesRepeatsUntilProgressPassesOne)
{
    // 20 blocks end at 0.955; each failed series adds 0.05 and reports failure,
    // until the progress passes 1.0.
    const auto firmware = smallFirmware();
    auto config = quickPedal();
    config.comesBack = false;
    UpdateRig rig (firmware, config, { 0.01 });
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilThreadEnds (120000));

    EXPECT_EQ (countStatus (rig, UpdateStatus::failed), 1 + 0) << "0.955 + 0.05 passes 1.0 at once";
    EXPECT_NEAR (progressValues (rig).back(), (20 / 21.0 * 90 + 10) / 100 + 0.05, 1e-6);
}

TEST (Downloader, NoVersionAnswerFailsAfterItsVersionReads)
{
    const auto firmware = smallFirmware();
    auto config = quickPedal();
    config.answersVersion = false;
    UpdateRig rig (firmware, config, {});
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilThreadEnds (60000));

    EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), TransferTiming::versionReads);
    EXPECT_TRUE (rig.failed());
    EXPECT_TRUE (rig.toController (SVNUpdate::typeCode).size() == 1u) << "only the firmware's own number";
}

TEST (Downloader, WrongVersionIsAskedAgainUntilTheRetriesRunOut)
{
    const auto firmware = smallFirmware();
    auto config = quickPedal();
    config.reportedVersion = testsupport::testFirmwareNumber + 1;
    UpdateRig rig (firmware, config, {});
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (60000));

    EXPECT_TRUE (rig.failed());
    EXPECT_FALSE (rig.succeeded());
    // The first read, then the ones that the first read left over.
    EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), 1 + TransferTiming::versionReads);
    EXPECT_EQ (rig.toController (SVNNumberRequest::typeCode).size(), 0u) << "SVNNumberRequest goes to the downloader";
    EXPECT_EQ (rig.controller.getExitCode(), -1);
}

TEST (Downloader, TheWindowIsServedWhileTheVersionIsReadAgain)
{
    // A pedal that reports another number once and then nothing: the
    // controller asks again, and the reads left over (a pause each, and an
    // answer wait) run off the message thread. A message posted to the
    // message thread during them is handled before they end.
    const auto firmware = smallFirmware();
    auto config = quickPedal();
    config.reportedVersion = testsupport::testFirmwareNumber + 1;
    config.versionAnswers = 1;
    UpdateRig rig (firmware, config, { 0.2 });
    rig.start();
    rig.clickUpdate();

    // Posted from another thread as the first read again reaches the pedal.
    std::atomic<bool> handled { false };
    std::atomic<int> requestsWhenHandled { -1 }, failuresWhenHandled { -1 };
    std::atomic<bool> watching { true };
    std::thread watcher ([&] {
        while (watching && rig.pedal->countReceived (Protocol::versionRequest) < 2)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        if (! watching)
            return;
        juce::MessageManager::callAsync ([&] {
            requestsWhenHandled = rig.pedal->countReceived (Protocol::versionRequest);
            failuresWhenHandled = countStatus (rig, UpdateStatus::failed);
            handled = true;
        });
    });

    const auto outcome = rig.runUntilOutcome (60000);
    EXPECT_TRUE (testsupport::runLoopUntil ([&] { return handled.load(); }, 10000)) << "the message posted during the reads was never handled";
    watching = false;
    watcher.join();
    ASSERT_TRUE (outcome);

    EXPECT_TRUE (rig.failed());
    EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), 1 + TransferTiming::versionReads) << "the first read, then the ones it left over";
    EXPECT_EQ (failuresWhenHandled.load(), 0) << "handled only once the reads had ended";
    EXPECT_LT (requestsWhenHandled.load(), 1 + TransferTiming::versionReads) << "handled only after the last read";
    EXPECT_FALSE (rig.countingLink.overlapped());
}

TEST (Downloader, DamagedTransfersAreCaughtByTheVersionCheck)
{
    struct Case
    {
        const char* name;
        std::function<void (sim::SimulatedPedal::Config&)> fault;
    };
    const Case cases[] = {
        { "corrupted block", [] (auto& c) { c.corruptBlock = 7; } },
        { "dropped block", [] (auto& c) { c.dropBlock = 3; } },
        { "duplicated block", [] (auto& c) { c.duplicateBlock = 12; } },
    };

    for (auto& c : cases)
    {
        const auto firmware = smallFirmware();
        auto config = quickPedal();
        c.fault (config);
        UpdateRig rig (firmware, config, { 0.05 });
        rig.start();
        rig.clickUpdate();
        ASSERT_TRUE (rig.runUntilOutcome (60000)) << c.name;

        EXPECT_TRUE (rig.failed()) << c.name;
        EXPECT_FALSE (rig.succeeded()) << c.name;
        EXPECT_FALSE (rig.pedal->isTransferIntact()) << c.name;
        EXPECT_EQ (rig.controller.getExitCode(), -1) << c.name;
    }
}

namespace
{
/** A pedal that reports the end of the erase after `eraseMs` and acknowledges
    every block but `missingAck` (0: all). */
sim::SimulatedPedal::Config acknowledgingPedal (int eraseMs, int missingAck)
{
    auto config = quickPedal();
    config.sendsEraseDone = true;
    config.eraseDoneDelayMs = eraseMs;
    config.sendsBlockAcks = true;
    config.missingAck = missingAck;
    return config;
}

UpdateRig::Options acknowledgedTransfer()
{
    UpdateRig::Options options;
    options.acknowledged = true;
    return options;
}
} // namespace

TEST (Downloader, AcknowledgedTransferWaitsForThePedal)
{
    const auto firmware = smallFirmware();
    UpdateRig rig (firmware, acknowledgingPedal (3000, 0), acknowledgedTransfer());
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (60000));

    EXPECT_TRUE (rig.succeeded());
    EXPECT_LT (countStatus (rig, UpdateStatus::erasing), TransferTiming::erasePasses + 1) << "the erase-done report ends the wait early";
    EXPECT_EQ (rig.pedal->countReceived (Protocol::closing), 1) << "the closing command after the last acknowledgement";
}

TEST (Downloader, AcknowledgedTransferStopsAtAMissingAcknowledgement)
{
    const auto firmware = smallFirmware();
    UpdateRig rig (firmware, acknowledgingPedal (100, 5), acknowledgedTransfer());
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (60000));

    // Had the transfer gone on after the failure, its next message would have
    // left within one acknowledgement wait: nothing is sent over two of them,
    // and all that was sent before has arrived.
    const auto sentAtTheFailure = rig.countingLink.sentCount();
    testsupport::runLoop (2 * midi::Pacing (UpdateRig::linkPaceOf (rig.options)).scaled (TransferTiming::blockAckTimeoutMs));
    EXPECT_EQ (rig.countingLink.sentCount(), sentAtTheFailure) << "sent after the failure";
    ASSERT_TRUE (rig.service.flush()) << "the service never delivered what was sent";

    EXPECT_TRUE (rig.failed());
    EXPECT_EQ (rig.pedal->countReceived (Protocol::dataBlock), 5) << "the rest of the image is not sent";
    EXPECT_EQ (rig.downloader->getState(), downloader::Downloader::idle);
    EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), 0);
}

TEST (Downloader, StopRequestDuringTheBlocksEndsTheThreadAtOnce)
{
    const FirmwareClass firmware;
    UpdateRig rig (firmware, quickPedalFor (firmware), { 0.5 });
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return rig.pedal->countReceived (Protocol::dataBlock) >= 3; }, 60000));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (rig.downloader->stopThread (10000));
    // The blocks left would take minutes; the stop waits for one send at most.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 5000.0);

    // The thread has ended: what it sent has arrived once the service is
    // through, and nothing queued for the downloader may start it again.
    ASSERT_TRUE (rig.service.flush()) << "the service never delivered what was sent";
    const auto sent = rig.pedal->countReceived (Protocol::dataBlock);
    testsupport::drainMessages();
    ASSERT_TRUE (rig.service.flush()) << "the service never delivered what was sent";
    EXPECT_FALSE (rig.downloader->isThreadRunning()) << "the transfer started again after the stop";
    EXPECT_EQ (rig.pedal->countReceived (Protocol::dataBlock), sent) << "nothing is sent after the stop";
    EXPECT_LT (sent, sim::TestImage::split (firmware.getImageData(), firmware.getImageSize()).size() - 1);
    EXPECT_FALSE (rig.failed()) << "a stop is not reported as an outcome";
}

TEST (Downloader, StopRequestDuringTheReconnectSeriesEndsTheThreadAtOnce)
{
    const auto firmware = smallFirmware();
    auto config = quickPedal();
    config.comesBack = false;
    UpdateRig rig (firmware, config, { 1.0 }); // a real 30 s series
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return rig.countingLink.connectCalls() >= 3; }, 60000));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (rig.downloader->stopThread (10000));
    // The series left would take about 27 s.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 5000.0);

    testsupport::drainMessages();
    EXPECT_FALSE (rig.failed());
    EXPECT_FALSE (rig.succeeded());
}

TEST (Downloader, AStopDuringTheCheckBeforeTheEraseSendsNothing)
{
    // The held pair is asked once more just before the erase. A stop asked
    // for during that check ends it, and no erase follows, though the pedal's
    // answer is on its way. Without the stop the same answer starts the
    // erase: it comes within the check's wait. The wait is stretched, and
    // the answer late within it, so that the stop lands before the answer.
    constexpr double pace = 0.1, linkPace = 10.0;
    constexpr int lateAnswerMs = 1500;
    const midi::Pacing linkPacing (linkPace);
    static_assert (lateAnswerMs < midi::LinkTiming::identityWaitMs * linkPace, "the answer comes within the check's wait");

    for (const bool stop : { true, false })
    {
        SCOPED_TRACE (stop ? "stopped during the check" : "not stopped");
        const auto firmware = smallFirmware();
        auto config = quickPedal();
        config.identityDelayMs = (int) (lateAnswerMs / pace);
        UpdateRig::Options options { pace };
        options.linkPace = linkPace;
        UpdateRig rig (firmware, config, options);
        rig.start();
        ASSERT_EQ (rig.toView (DeviceFound::typeCode).size(), 1u) << "the late answer missed the search";
        rig.clickUpdate();

        // The search asked once; the second request is the check's.
        ASSERT_TRUE (testsupport::runLoopUntil ([&] { return rig.pedal->countReceived (Protocol::identityRequest) >= 2; }, 30000))
            << "the check before the erase never asked the pedal";

        if (! stop)
        {
            EXPECT_TRUE (testsupport::runLoopUntil ([&] { return rig.pedal->countReceived (Protocol::erase) == 1; }, 30000)) << "the answer did not start the erase";
            EXPECT_TRUE (rig.downloader->hasSentTheErase());
            continue;
        }

        const auto before = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (rig.downloader->stopThread (10000));
        const auto stoppedInMs = juce::Time::getMillisecondCounterHiRes() - before;

        ASSERT_TRUE (rig.service.flush()) << "the service never delivered what was sent";
        EXPECT_EQ (rig.pedal->countReceived (Protocol::erase), 0) << "the erase went out after the stop";
        EXPECT_EQ (rig.countingLink.sentCount(), 0) << "a message of the image was sent";
        EXPECT_FALSE (rig.downloader->hasSentTheErase());
        EXPECT_LT (stoppedInMs, linkPacing.scaled (midi::LinkTiming::identityWaitMs) / 2.0) << "the stop waited for the check's wait";
        testsupport::drainMessages();
        EXPECT_FALSE (rig.failed()) << "a stop is not reported as an outcome";
        EXPECT_EQ (countStatus (rig, UpdateStatus::notStarted), 0) << "a stop is not a silent pedal";
    }
}

TEST (Downloader, AStopWhileTheSystemIsAskedToStayAwakeSendsNothing)
{
    // The request to stay awake comes after the check, just before the erase,
    // and on Linux waits for logind's answer. A stop asked for during that
    // answer still comes before the erase.
    const auto firmware = smallFirmware();
    UpdateRig::Options options { 0.1 };
    std::atomic<downloader::Downloader*> stopping { nullptr };
    std::atomic<int> asked { 0 };
    options.stayAwake = [&] (bool awake) {
        if (! awake)
            return;
        ++asked;
        if (auto* d = stopping.load())
            d->signalThreadShouldExit();
    };
    UpdateRig rig (firmware, quickPedal(), options);
    stopping = rig.downloader;
    rig.start();
    ASSERT_EQ (rig.toView (DeviceFound::typeCode).size(), 1u);
    rig.clickUpdate();

    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return asked.load() == 1 && ! rig.downloader->isThreadRunning(); }, 30000))
        << "the transfer thread never asked to stay awake, or never ended after the stop";
    ASSERT_TRUE (rig.service.flush()) << "the service never delivered what was sent";
    EXPECT_EQ (rig.pedal->countReceived (Protocol::erase), 0) << "the erase went out after the stop";
    EXPECT_EQ (rig.countingLink.sentCount(), 0) << "a message of the image was sent";
    EXPECT_FALSE (rig.downloader->hasSentTheErase());
}

TEST (Downloader, DestroyingItMidTransferIsClean)
{
    const auto firmware = smallFirmware();
    auto rig = std::make_unique<UpdateRig> (firmware, quickPedal(), UpdateRig::Options { 1.0 });
    rig->start();
    rig->clickUpdate();
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return rig->downloader->isThreadRunning(); }, 10000));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    rig.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 5000.0) << "the 20 s erase wait must not hold up the stop";
}

TEST (Downloader, UpdateRequestsWhileTheThreadRunsChangeNothing)
{
    const auto firmware = smallFirmware();
    UpdateRig rig (firmware, quickPedal(), {});
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return rig.downloader->isThreadRunning(); }, 10000));

    // A second request, and a stray end-of-image answer, during the transfer.
    rig.downloader->post (new UpdateRequest());
    rig.downloader->post (new NextPackageResponse (21, 21, {}));
    ASSERT_TRUE (rig.runUntilOutcome (60000));

    EXPECT_TRUE (rig.succeeded());
    EXPECT_TRUE (rig.pedal->isTransferIntact()) << rig.pedal->getTransferProblem();
    EXPECT_EQ (rig.pedal->countReceived (Protocol::erase), 1);
    EXPECT_EQ (rig.toController (NextPackageRequest::typeCode).size(), 22u);
}

TEST (Downloader, BlocksGoOutFasterUnattended)
{
    // Scaled; the real-time test checks the times themselves. A pause never
    // ends early, so the shortest gap is at least the mode's pause; unattended,
    // at least one gap must be shorter than the interactive pause, which a
    // loaded machine can only lengthen.
    auto shortestGap = [] (bool autoUpdate) {
        const auto firmware = smallFirmware();
        UpdateRig::Options options { 0.4 };
        options.autoUpdate = autoUpdate;
        UpdateRig rig (firmware, quickPedal(), options);
        rig.start();
        if (! autoUpdate)
            rig.clickUpdate();
        EXPECT_TRUE (rig.runUntilOutcome (60000));
        const auto blocks = rig.pedal->getReceived (Protocol::dataBlock);
        double shortest = 1.0e9;
        for (size_t i = 1; i < blocks.size(); ++i)
            shortest = juce::jmin (shortest, blocks[i].timeMs - blocks[i - 1].timeMs);
        return shortest;
    };

    const auto interactive = shortestGap (false);
    const auto unattended = shortestGap (true);
    EXPECT_GE (interactive, TransferTiming::blockPauseMs * 0.4 - 0.05);
    EXPECT_GE (unattended, TransferTiming::unattendedBlockPauseMs * 0.4 - 0.05);
    EXPECT_LT (unattended, TransferTiming::blockPauseMs * 0.4);
}

namespace
{
/** Queues a whole image straight at the downloader, the answer that ends it
    last, as the model's answers stand in its queue just before the erase. */
void queueWholeImage (UpdateRig& rig)
{
    const auto packages = sim::TestImage::split (rig.firmware.getImageData(), rig.firmware.getImageSize());
    rig.downloader->post (new UpdateRequest());

    for (int i = 0; i < packages.size(); ++i)
        rig.downloader->post (new NextPackageResponse (i, packages.size(), packages[i]));

    rig.downloader->post (new NextPackageResponse (packages.size(), packages.size(), {}));
}
} // namespace

TEST (Downloader, TheImagesLastAnswerStartsTheErase)
{
    // The other half of the close test below: without a close, the same
    // queue does start the erase.
    const auto firmware = smallFirmware();
    UpdateRig rig (firmware, quickPedal(), {});
    rig.start();
    queueWholeImage (rig);
    EXPECT_TRUE (testsupport::runLoopUntil ([&] { return rig.pedal->countReceived (Protocol::erase) == 1; }, 10000)) << "no erase";
}

TEST (DownloaderDeathTest, NoEraseStartsOnceTheProgramIsClosing)
{
    // A close (the window, a CloseRequest, a signal) handled while the image's
    // last answer is already queued: the loop delivers it before it ends, and
    // the erase must not start then. The program's quit cannot be undone in a
    // process, so this runs in a child of its own.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            const auto firmware = smallFirmware();
            UpdateRig rig (firmware, quickPedal(), {});
            rig.start();
            queueWholeImage (rig);
            juce::MessageManager::getInstance()->stopDispatchLoop();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
            rig.service.flush();
            const auto erased = rig.pedal->countReceived (Protocol::erase);
            const auto started = rig.downloader->isThreadRunning();
            std::fprintf (stderr, "erase commands: %d, transfer thread: %s\n", erased, started ? "running" : "not started");
            std::fflush (stderr);
            std::_Exit (erased == 0 && ! started ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "erase commands: 0, transfer thread: not started");
}

TEST (Downloader, TheEraseGoesOnlyToAPedalThatAnswersJustBeforeIt)
{
    // Between the search and the click the held ports may have gone dead: a
    // pedal re-plugged under the same identifiers (the lists look as they
    // did, so the port watch sees nothing), or a link that lost its ports.
    // Nothing is sent then; the search runs again and offers what it finds,
    // and the next click updates it.
    for (const juce::String way : { "re-plugged under the same identifiers", "ports lost" })
    {
        SCOPED_TRACE (way);
        const auto firmware = smallFirmware();
        UpdateRig rig (firmware, quickPedal(), {});
        rig.service.setReusesIdentifiers (true);
        rig.start();
        ASSERT_EQ (rig.toView (DeviceFound::typeCode).size(), 1u);
        const auto portsBefore = rig.link.describePorts();

        if (way == "ports lost")
            rig.link.disconnect();
        else
            rig.pedal->replug();

        ASSERT_EQ (rig.link.describePorts(), portsBefore);
        rig.clickUpdate();
        ASSERT_TRUE (testsupport::runLoopUntil ([&] { return rig.toView (DeviceFound::typeCode).size() >= 2; }, 30000))
            << "the pedal was never searched for again; texts: " << rig.viewTexts().joinIntoString (" | ");

        EXPECT_EQ (countStatus (rig, UpdateStatus::notStarted), 1);
        EXPECT_EQ (rig.countingLink.sentCount(), 0) << "a message of the image was sent";
        EXPECT_EQ (rig.pedal->countReceived (Protocol::erase), 0);
        EXPECT_FALSE (rig.failed());
        EXPECT_EQ (rig.controller.getExitCode(), 0) << "nothing was written";

        ASSERT_TRUE (testsupport::runLoopUntil ([&] { return updateButtonOn (rig) && rig.toView (UpdateButtonEnable::typeCode).back().atMs > rig.toView (DeviceFound::typeCode).front().atMs; }, 30000))
            << "the pedal found again was not offered";
        rig.clickUpdate();
        ASSERT_TRUE (rig.runUntilOutcome (60000));
        EXPECT_TRUE (rig.succeeded()) << rig.viewTexts().joinIntoString (" | ");
    }
}

TEST (Downloader, ABootLoaderThatAnswersAfterTheTransferIsNotThePedalFoundAgain)
{
    // A damaged image: the pedal falls back into its boot loader, whose
    // version answer (here even the new number) confirms nothing.
    const auto firmware = smallFirmware();
    auto config = quickPedal();
    config.corruptBlock = 4;
    config.fallsBackToBootLoader = true;
    config.reportedVersion = testsupport::testFirmwareNumber;
    UpdateRig rig (firmware, config, { 0.02 });
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (120000));

    EXPECT_TRUE (rig.failed());
    EXPECT_FALSE (rig.succeeded());
    EXPECT_TRUE (rig.pedal->isInBootLoader());
    EXPECT_GT (rig.countingLink.connectCalls(), 1) << "it was found, and turned down, again and again";
    EXPECT_EQ (rig.pedal->countReceived (Protocol::versionRequest), 0);
}

TEST (Downloader, TheSearchFollowsThePedalAsItIsPluggedInAndOutUntilAnUpdateStarts)
{
    // Interactive, no pedal at the start: the window must follow what the user
    // does with the pedal without a restart of the program.
    const auto firmware = smallFirmware();
    UpdateRig::Options options;
    options.withPedal = false;
    UpdateRig rig (firmware, quickPedal(), options);
    rig.start();
    ASSERT_EQ (rig.toView (DeviceNotFound::typeCode).size(), 1u);

    const auto lastDevice = [&] {
        const auto found = rig.toView (DeviceFound::typeCode);
        const auto notFound = rig.toView (DeviceNotFound::typeCode);
        if (found.empty() || (! notFound.empty() && notFound.back().atMs > found.back().atMs))
            return juce::String ("(none)");
        return found.back().payload;
    };
    const auto lastButton = [&] { return updateButtonOn (rig); };

    // Plugged in while running its firmware: found, and not for updating.
    auto runningConfig = quickPedal();
    runningConfig.startsInBootLoader = false;
    auto pedal = std::make_unique<sim::SimulatedPedal> (rig.service, runningConfig, rig.pacing);
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return lastDevice() == "VelvetStack42"; }, 20000)) << "a pedal plugged in was never found";
    EXPECT_FALSE (lastButton());

    // Restarted into its boot loader: found again, Update enabled, and the
    // status no longer says that it is not in boot mode.
    pedal.reset();
    pedal = std::make_unique<sim::SimulatedPedal> (rig.service, quickPedal(), rig.pacing);
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return lastDevice() == "VelvetStack42 boot" && lastButton(); }, 20000)) << "the boot loader was never found";
    EXPECT_EQ (rig.viewTexts()[rig.viewTexts().size() - 1], juce::String()) << "the old status stays";

    // Unplugged: not found, Update off.
    pedal.reset();
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return lastDevice() == "(none)" && ! lastButton(); }, 20000)) << "the pedal's going was never noticed";

    // Back in its boot loader, and the update runs: from the click on, the
    // port lists change (the restart) but nothing searches any more.
    rig.pedal = std::make_unique<sim::SimulatedPedal> (rig.service, quickPedal(), rig.pacing);
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return lastDevice() == "VelvetStack42 boot" && lastButton(); }, 20000));
    const auto reportsBefore = rig.toView (DeviceFound::typeCode).size() + rig.toView (DeviceNotFound::typeCode).size();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (60000));
    EXPECT_TRUE (rig.succeeded()) << rig.viewTexts().joinIntoString (" | ");
    EXPECT_EQ (rig.toView (DeviceFound::typeCode).size() + rig.toView (DeviceNotFound::typeCode).size(), reportsBefore);
}

TEST (Downloader, APedalWhosePortsAppearBeforeItListensIsAskedAgainForAWhile)
{
    // A USB-MIDI device's ports appear in steps, and it may not take what it
    // is sent when they do: the search that its ports started goes unheard,
    // and the lists do not change again.
    const auto firmware = smallFirmware();
    UpdateRig::Options options;
    options.withPedal = false;
    UpdateRig rig (firmware, quickPedal(), options);
    rig.start();
    ASSERT_EQ (rig.toView (DeviceNotFound::typeCode).size(), 1u);

    auto config = quickPedal();
    config.identityRequestsIgnoredAfterPortsAppear = 1;
    rig.pedal = std::make_unique<sim::SimulatedPedal> (rig.service, config, rig.pacing);
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return ! rig.toView (DeviceFound::typeCode).empty(); }, 30000))
        << "a pedal that missed its first identity request was never asked again";
    EXPECT_EQ (rig.toView (DeviceFound::typeCode).back().payload, "VelvetStack42 boot");
    EXPECT_GE (rig.pedal->countReceived (Protocol::identityRequest), 2);
}

TEST (Downloader, ASilentNewcomerIsAskedAgainOnlyForAWhile)
{
    // Another device of the same-named kind that never answers: asked again at
    // the looks within the window after it appeared, never after it.
    const auto firmware = smallFirmware();
    UpdateRig::Options options;
    options.withPedal = false;
    UpdateRig rig (firmware, quickPedal(), options);
    rig.start();

    sim::ScriptedDevice silent (rig.service, "Synth");
    const auto windowMs = rig.pacing.scaled (TransferTiming::newcomerAskMs);
    const auto lookMs = rig.pacing.scaled (TransferTiming::portLookMs);
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return silent.getReceivedCount() >= 1; }, 30000)) << "the newcomer was never asked";
    // The window opens when the search that first asked it has ended: no
    // earlier than now, and a few looks later at the latest, however slow.
    const auto firstAskedMs = juce::Time::getMillisecondCounterHiRes();

    // The window spans several looks, and the next look asks again. Waited
    // for rather than counted at a moment on the clock; a request after the
    // window is caught below.
    EXPECT_TRUE (testsupport::runLoopUntil ([&] { return silent.getReceivedCount() >= 2; }, 30000))
        << "the silent newcomer was never asked again after its first request";

    testsupport::runLoopUntil ([&] { return juce::Time::getMillisecondCounterHiRes() > firstAskedMs + windowMs + 5 * lookMs; }, 60000);
    const auto askedInTheWindow = silent.getReceivedCount();
    EXPECT_LE (askedInTheWindow, 7 + windowMs / lookMs) << "asked more often than once a look";

    testsupport::runLoop (5 * lookMs);
    EXPECT_EQ (silent.getReceivedCount(), askedInTheWindow) << "asked again after its window";
}

TEST (Downloader, APedalThatListensLateIsFoundWhetherThereAtTheStartOrPluggedInLater)
{
    // An owner who plugs the pedal in and starts the updater at once, a script
    // started by the plug-in, or a pedal plugged in while the window is open:
    // its ports are listed some seconds before it listens (its USB link
    // settling). The window offers it once it answers, and an unattended run
    // waits for it and updates it. Once it has answered, it is not asked
    // again while nothing changes.
    struct Case
    {
        const char* name;
        bool autoUpdate;
        bool pluggedInLater;
        int deafMs;
    };
    // Seven seconds outlast the looks that ask at once, so the slower pace
    // after them finds it; an unattended run plugged in later has its wait
    // from the first search, and the pedal a shorter settling.
    const Case cases[] = {
        { "interactive, there at the start", false, false, 7000 },
        { "interactive, plugged in later", false, true, 7000 },
        { "unattended, there at the start", true, false, 7000 },
        { "unattended, plugged in later", true, true, 3000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto firmware = smallFirmware();
        auto config = quickPedal();
        config.deafAfterPortsAppearMs = c.deafMs;
        config.pluggedInAfterMs = c.pluggedInLater ? -1 : 0;
        UpdateRig::Options options;
        options.autoUpdate = c.autoUpdate;
        UpdateRig rig (firmware, config, options);
        rig.begin();

        if (c.pluggedInLater)
        {
            // The message thread runs the search: once it shows, it is over.
            ASSERT_TRUE (testsupport::runLoopUntil ([&] { return rig.countingLink.connectCalls() >= 1; }, 30000)) << "the first search never ran";
            rig.pedal->plugIn();
        }

        if (c.autoUpdate)
        {
            ASSERT_TRUE (rig.runUntilOutcome (60000)) << "no outcome; texts: " << rig.viewTexts().joinIntoString (" | ");
            EXPECT_TRUE (rig.succeeded()) << rig.viewTexts().joinIntoString (" | ");
            EXPECT_TRUE (rig.toView (DeviceNotFound::typeCode).empty()) << "the run gave up on the pedal before it listened";
            EXPECT_TRUE (testsupport::runLoopUntil ([&] { return rig.controller.hasClosed(); }, 30000));
            EXPECT_EQ (rig.controller.getExitCode(), 0);
            EXPECT_GE (rig.pedal->countReceived (Protocol::identityRequest), 2) << "found without being asked again";
            continue;
        }

        const auto offered = [&] {
            const auto found = rig.toView (DeviceFound::typeCode);
            return ! found.empty() && found.back().payload == "VelvetStack42 boot" && updateButtonOn (rig);
        };
        ASSERT_TRUE (testsupport::runLoopUntil (offered, 60000)) << "the pedal was never offered; texts: " << rig.viewTexts().joinIntoString (" | ");
        const auto askedUntilFound = rig.pedal->countReceived (Protocol::identityRequest);
        EXPECT_GE (askedUntilFound, 2) << "found without being asked again";

        // Longer than both the looks that ask at once and the slower pace.
        testsupport::runLoop (rig.pacing.scaled (TransferTiming::newcomerAskMs + TransferTiming::silentPedalAskMs + 3 * TransferTiming::portLookMs));
        EXPECT_EQ (rig.pedal->countReceived (Protocol::identityRequest), askedUntilFound) << "asked again after it had answered";
        EXPECT_EQ (rig.toView (DeviceFound::typeCode).size(), 1u);

        rig.clickUpdate();
        ASSERT_TRUE (rig.runUntilOutcome (60000));
        EXPECT_TRUE (rig.succeeded()) << rig.viewTexts().joinIntoString (" | ");
    }
}

TEST (Downloader, APortNamedLikeThePedalThatStaysSilentIsAskedAtASlowerPaceAndAnUnattendedRunEndsInTime)
{
    // A pair named like the pedal that never answers (a pedal not in its boot
    // loader and not listening, or one whose link never settles): the window
    // keeps asking it, less often after the first seconds, and says why once;
    // an unattended run asks it again for a bounded while, then ends.
    for (const bool autoUpdate : { false, true })
    {
        SCOPED_TRACE (autoUpdate ? "unattended" : "interactive");
        const auto firmware = smallFirmware();
        UpdateRig::Options options;
        options.withPedal = false;
        options.autoUpdate = autoUpdate;
        UpdateRig rig (firmware, quickPedal(), options);
        sim::ScriptedDevice silent (rig.service, "VelvetStack42 boot");
        const auto lookMs = rig.pacing.scaled (TransferTiming::portLookMs);
        const auto askWindowMs = rig.pacing.scaled (TransferTiming::newcomerAskMs);
        const auto slowAskMs = rig.pacing.scaled (TransferTiming::silentPedalAskMs);
        rig.begin();

        if (autoUpdate)
        {
            ASSERT_TRUE (testsupport::runLoopUntil ([&] { return rig.controller.hasClosed(); }, 60000)) << "the unattended run never gave up";
            const auto notFound = rig.toView (DeviceNotFound::typeCode);
            ASSERT_EQ (notFound.size(), 1u);
            EXPECT_EQ (notFound.back().as<DeviceNotFound>()->reason, controller::StatusTexts::pedalPortSilent);
            EXPECT_GE (notFound.back().atMs, rig.countingLink.connectTimes().front() + rig.pacing.scaled (TransferTiming::unattendedSearchMs))
                << "the run gave up before its wait was over";
            EXPECT_GE (silent.getReceivedCount(), 3) << "not asked again while the run waited";
            EXPECT_EQ (rig.controller.getExitCode(), -1);
            continue;
        }

        ASSERT_TRUE (testsupport::runLoopUntil ([&] { return silent.getReceivedCount() >= 1; }, 30000));
        const auto firstAskedMs = juce::Time::getMillisecondCounterHiRes();

        // Past the looks that ask at once: asked again all the same, and
        // again after that, but not at every look.
        testsupport::runLoopUntil ([&] { return juce::Time::getMillisecondCounterHiRes() > firstAskedMs + askWindowMs + lookMs; }, 60000);
        const auto askedInTheWindow = silent.getReceivedCount();
        EXPECT_GE (askedInTheWindow, 2) << "not asked again in the first seconds";
        ASSERT_TRUE (testsupport::runLoopUntil ([&] { return silent.getReceivedCount() >= askedInTheWindow + 2; }, 60000))
            << "not asked again after the first seconds";
        const auto slowStartMs = juce::Time::getMillisecondCounterHiRes();
        const auto slowAsked = silent.getReceivedCount();
        testsupport::runLoop (2 * slowAskMs);
        EXPECT_LE (silent.getReceivedCount() - slowAsked, 1 + (int) ((juce::Time::getMillisecondCounterHiRes() - slowStartMs) / slowAskMs))
            << "asked more often than at the slower pace";

        // The status said why once, and the log is not filled with the same.
        EXPECT_EQ (rig.viewTexts(), juce::StringArray (controller::StatusTexts::pedalPortSilent));
        EXPECT_EQ (rig.toView (DeviceNotFound::typeCode).size(), 1u);
        EXPECT_FALSE (rig.controller.hasClosed());
    }
}

TEST (Downloader, APedalThatAnsweredIsNotAskedAgainBecauseOfASilentPairBesideIt)
{
    // A USB-MIDI gadget's own side is listed as a pair that does not open, at
    // the same moment as the pedal's; or another device's pair appears with
    // it and never answers. Once the pedal has answered, no look asks it
    // again (each would close and reopen the pair held) until the lists
    // change.
    struct Case
    {
        const char* name;
        const char* portName;
        bool opens;
    };
    const Case cases[] = {
        { "the gadget's own side, which does not open", "f_midi", false },
        { "another device's pair, silent", "USB MIDI Interface", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto firmware = smallFirmware();
        auto config = quickPedal();
        config.pluggedInAfterMs = -1;
        UpdateRig rig (firmware, config, {});
        rig.start();
        ASSERT_EQ (rig.toView (DeviceNotFound::typeCode).size(), 1u);

        sim::ScriptedDevice beside (rig.service, c.portName);
        rig.service.setRefusesToOpen (beside.getInputPortId(), ! c.opens);
        rig.pedal->plugIn();
        ASSERT_TRUE (testsupport::runLoopUntil ([&] { return updateButtonOn (rig); }, 30000)) << "the pedal was never offered";
        const auto asked = rig.pedal->countReceived (Protocol::identityRequest);
        const auto connects = rig.countingLink.connectCalls();

        testsupport::runLoop (rig.pacing.scaled (TransferTiming::newcomerAskMs + 3 * TransferTiming::portLookMs));
        EXPECT_EQ (rig.pedal->countReceived (Protocol::identityRequest), asked) << "the pedal was asked again after it had answered";
        EXPECT_EQ (rig.countingLink.connectCalls(), connects);
        EXPECT_EQ (rig.toView (DeviceFound::typeCode).size(), 1u) << "found again by a search that asked it again";
    }
}

TEST (Downloader, ASecondPedalPluggedInBesideTheHeldOneLeavesBothUnoffered)
{
    // The pedal in its boot loader is held and offered; a second pedal of the
    // model is plugged in. The search that follows must hear both, although
    // JUCE's ALSA backend would not hear an input started while its input
    // thread still ends (made certain here), and offer neither; unplugged
    // again, the first is offered once more.
    for (const bool secondInBootLoader : { false, true })
    {
        SCOPED_TRACE (secondInBootLoader ? "second in its boot loader" : "second on the new firmware");
        const auto firmware = smallFirmware();
        UpdateRig rig (firmware, quickPedal(), {});
        rig.service.setSharedInputThread (600000);
        rig.start();

        const auto buttonOn = [&] { return updateButtonOn (rig); };
        ASSERT_TRUE (buttonOn());

        auto config = quickPedal();
        config.startsInBootLoader = secondInBootLoader;
        auto second = std::make_unique<sim::SimulatedPedal> (rig.service, config, rig.pacing);
        const auto texts = [&] { return rig.viewTexts(); };
        ASSERT_TRUE (testsupport::runLoopUntil ([&] { return texts().contains (controller::StatusTexts::morePedals) && ! buttonOn(); }, 30000))
            << "the second pedal went unnoticed; texts: " << texts().joinIntoString (" | ");

        const auto foundBefore = rig.toView (DeviceFound::typeCode).size();
        second.reset();
        ASSERT_TRUE (testsupport::runLoopUntil ([&] { return rig.toView (DeviceFound::typeCode).size() > foundBefore && buttonOn(); }, 30000))
            << "the first pedal was not offered again";
        EXPECT_EQ (rig.toView (DeviceFound::typeCode).back().payload, "VelvetStack42 boot");
        EXPECT_EQ (rig.pedal->countReceived (Protocol::erase), 0);
    }
}
