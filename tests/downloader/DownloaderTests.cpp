#include <gtest/gtest.h>

#include "firmware/FirmwareClass.h"
#include "message/Messages.h"
#include "midi/Protocol.h"
#include "sim/TestImage.h"
#include "support/MessageLoop.h"
#include "support/UpdateRig.h"

using namespace message;
using testsupport::UpdateRig;

namespace
{
constexpr juce::uint32 firmwareNumber = 0x10023001; // 268578817
const juce::String firmwareText = "268578817";

/** A small image of the embedded image's format: 20 data blocks. */
testsupport::ImageFirmware smallFirmware()
{
    return { sim::TestImage::make (0x003A, 20, 40, firmwareNumber), (juce::int32) firmwareNumber };
}

sim::SimulatedPedal::Config pedalConfig()
{
    sim::SimulatedPedal::Config config;
    config.restartDelayMs = 10; // back before the first reconnect attempt
    return config;
}

std::vector<double> progressValues (const UpdateRig& rig)
{
    std::vector<double> values;
    for (auto& d : rig.toController (ProgressUpdate::typeCode))
        values.push_back (d.payload.getDoubleValue());
    return values;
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
    UpdateRig rig (firmware, pedalConfig(), { 0.05 });
    rig.start();
    ASSERT_EQ (rig.toView (DeviceFound::typeCode).size(), 1u);
    EXPECT_EQ (rig.toView (DeviceFound::typeCode)[0].payload, "VelvetStack42 boot");

    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (120000));
    rig.runUntilThreadEnds (5000);

    EXPECT_TRUE (rig.succeeded()) << rig.viewTexts().joinIntoString (" | ").toStdString();
    EXPECT_FALSE (rig.failed());
    EXPECT_EQ (rig.controller.getExitCode(), 0);
    EXPECT_TRUE (rig.pedal->isTransferIntact()) << rig.pedal->getTransferProblem();
    EXPECT_EQ (rig.pedal->getRunningVersion(), firmwareNumber);

    // One request per package and one more that finds the image exhausted.
    EXPECT_EQ (rig.toController (NextPackageRequest::typeCode).size(), 932u);

    // The erase command goes first, then every data block of the image in order.
    const auto received = rig.pedal->getReceived();
    const auto packages = sim::TestImage::split (firmware.getImageData(), firmware.getImageSize());
    std::vector<juce::Array<juce::uint8>> transfer;
    for (auto& r : received)
        if (r.bytes.size() > 6 && (r.bytes[6] == 0x51 || r.bytes[6] == 0x52))
            transfer.push_back (r.bytes);
    ASSERT_EQ (transfer.size(), 931u);
    EXPECT_EQ (transfer[0], (juce::Array<juce::uint8> { 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x51, 0x01, 0xF7 }));
    for (size_t i = 0; i < transfer.size(); ++i)
        ASSERT_EQ (transfer[i], packages[(int) i]) << "message " << i;

    // Erase wait: 41 "erasing" reports, 40 steps of 0.0025 up to 0.1, then "updating".
    EXPECT_EQ (countStatus (rig, 2), 41);
    EXPECT_EQ (countStatus (rig, 3), 1);
    const auto progress = progressValues (rig);
    ASSERT_EQ (progress.size(), 40u + 930u); // erase steps, blocks
    for (int i = 0; i < 40; ++i)
        EXPECT_NEAR (progress[(size_t) i], 0.0025 * (i + 1), 1e-9) << i;
    for (int k = 1; k <= 930; ++k)
        EXPECT_NEAR (progress[(size_t) (39 + k)], (k / 931.0 * 90 + 10) / 100, 1e-6) << "block " << k;
    EXPECT_NEAR (progress.back(), 0.999033, 1e-6);
    // Only the controller's confirmation brings the bar to 1.0.
    ASSERT_FALSE (rig.toView (ProgressUpdate::typeCode).empty());
    EXPECT_EQ (rig.toView (ProgressUpdate::typeCode).back().payload, "1.000000");

    // Found again after the restart, version read once, and the numbers matched.
    EXPECT_EQ (rig.countingLink.connectCalls(), 2);
    const auto svn = rig.toController (SVNUpdate::typeCode);
    ASSERT_EQ (svn.size(), 2u);
    EXPECT_EQ (svn[0].payload, firmwareText + "@3");
    EXPECT_EQ (svn[1].payload, firmwareText + "@2");
    EXPECT_FALSE (rig.countingLink.overlapped());
}

TEST (Downloader, NoPedalReportsDeviceNotFound)
{
    const auto firmware = smallFirmware();
    UpdateRig::Options options;
    options.withPedal = false;
    UpdateRig rig (firmware, pedalConfig(), options);
    rig.start();
    EXPECT_EQ (rig.toView (DeviceNotFound::typeCode).size(), 1u);
    EXPECT_TRUE (rig.toView (DeviceFound::typeCode).empty());
}

TEST (Downloader, PedalFoundOnTheThirdAttemptIsReadAfterThreeReopens)
{
    const auto firmware = smallFirmware();
    auto config = pedalConfig();
    config.identityRequestsIgnoredAfterRestart = 2;
    UpdateRig rig (firmware, config, {});
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (60000));

    EXPECT_TRUE (rig.succeeded());
    EXPECT_EQ (rig.countingLink.connectCalls(), 1 + 3);
    EXPECT_FALSE (rig.countingLink.overlapped());
}

TEST (Downloader, PedalThatNeverReturnsFailsAfterThirtyAttempts)
{
    const FirmwareClass firmware;
    auto config = pedalConfig();
    config.comesBack = false;
    UpdateRig rig (firmware, config, { 0.02 });
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilThreadEnds (120000));

    EXPECT_TRUE (rig.failed());
    EXPECT_FALSE (rig.succeeded());
    EXPECT_EQ (rig.controller.getExitCode(), -1);
    EXPECT_EQ (rig.countingLink.connectCalls(), 1 + 30);

    // After the full transfer (0.99903) one failed series passes 1.0: the thread ends.
    const auto progress = progressValues (rig);
    EXPECT_NEAR (progress.back(), 0.999033 + 0.05, 1e-5);
    EXPECT_EQ (countStatus (rig, 1), 1);

    // The attempts come one pause apart (1000 ms, scaled).
    const auto times = rig.countingLink.connectTimes();
    const auto spacing = (times.back() - times[1]) / 29.0;
    EXPECT_GT (spacing, 1000 * 0.02 * 0.9);
}

TEST (Downloader, PedalFoundOnlyByTheLastAttemptStillFailsTheSeries)
{
    const auto firmware = smallFirmware();
    auto config = pedalConfig();
    config.identityRequestsIgnoredAfterRestart = 29;
    UpdateRig rig (firmware, config, { 0.05 });
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilThreadEnds (120000));

    EXPECT_EQ (rig.countingLink.connectCalls(), 1 + 30);
    EXPECT_TRUE (rig.failed());
    EXPECT_FALSE (rig.succeeded());
    EXPECT_EQ (rig.pedal->countReceived (0x03), 0) << "no version read after a failed series";
}

TEST (Downloader, SmallImageSeriesRepeatsUntilProgressPassesOne)
{
    // 20 blocks end at 0.955; each failed series adds 0.05 and reports failure,
    // until the progress passes 1.0.
    const auto firmware = smallFirmware();
    auto config = pedalConfig();
    config.comesBack = false;
    UpdateRig rig (firmware, config, { 0.01 });
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilThreadEnds (120000));

    EXPECT_EQ (countStatus (rig, 1), 1 + 0) << "0.955 + 0.05 passes 1.0 at once";
    EXPECT_NEAR (progressValues (rig).back(), (20 / 21.0 * 90 + 10) / 100 + 0.05, 1e-6);
}

TEST (Downloader, NoVersionAnswerFailsAfterFiveReads)
{
    const auto firmware = smallFirmware();
    auto config = pedalConfig();
    config.answersVersion = false;
    UpdateRig rig (firmware, config, {});
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilThreadEnds (60000));

    EXPECT_EQ (rig.pedal->countReceived (0x03), 5);
    EXPECT_TRUE (rig.failed());
    EXPECT_TRUE (rig.toController (SVNUpdate::typeCode).size() == 1u) << "only the firmware's own number";
}

TEST (Downloader, WrongVersionIsAskedAgainUntilTheRetriesRunOut)
{
    const auto firmware = smallFirmware();
    auto config = pedalConfig();
    config.reportedVersion = firmwareNumber + 1;
    UpdateRig rig (firmware, config, {});
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (60000));

    EXPECT_TRUE (rig.failed());
    EXPECT_FALSE (rig.succeeded());
    // The first read, then the five that the first read left over.
    EXPECT_EQ (rig.pedal->countReceived (0x03), 6);
    EXPECT_EQ (rig.toController (SVNNumberRequest::typeCode).size(), 0u) << "SVNNumberRequest goes to the downloader";
    EXPECT_EQ (rig.controller.getExitCode(), -1);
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
        auto config = pedalConfig();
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
    auto config = pedalConfig();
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
    EXPECT_LT (countStatus (rig, 2), 41) << "the erase-done report ends the wait early";
    EXPECT_EQ (rig.pedal->countReceived (0x55), 1) << "the closing command after the last acknowledgement";
}

TEST (Downloader, AcknowledgedTransferStopsAtAMissingAcknowledgement)
{
    const auto firmware = smallFirmware();
    UpdateRig rig (firmware, acknowledgingPedal (100, 5), acknowledgedTransfer());
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (60000));
    testsupport::runLoop (300);

    EXPECT_TRUE (rig.failed());
    EXPECT_EQ (rig.pedal->countReceived (0x52), 5) << "the rest of the image is not sent";
    EXPECT_EQ (rig.downloader->getState(), downloader::Downloader::idle);
    EXPECT_EQ (rig.pedal->countReceived (0x03), 0);
}

TEST (Downloader, StopRequestDuringTheBlocksEndsTheThreadAtOnce)
{
    const FirmwareClass firmware;
    UpdateRig rig (firmware, pedalConfig(), { 0.5 });
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return rig.pedal->countReceived (0x52) >= 3; }, 60000));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (rig.downloader->stopThread (5000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1000.0);

    const auto sent = rig.pedal->countReceived (0x52);
    testsupport::runLoop (300);
    EXPECT_EQ (rig.pedal->countReceived (0x52), sent) << "nothing is sent after the stop";
    EXPECT_LT (sent, 930);
    EXPECT_FALSE (rig.failed()) << "a stop is not reported as an outcome";
}

TEST (Downloader, StopRequestDuringTheReconnectSeriesEndsTheThreadAtOnce)
{
    const auto firmware = smallFirmware();
    auto config = pedalConfig();
    config.comesBack = false;
    UpdateRig rig (firmware, config, { 1.0 }); // a real 30 s series
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return rig.countingLink.connectCalls() >= 3; }, 60000));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (rig.downloader->stopThread (5000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1000.0);

    testsupport::drainMessages();
    EXPECT_FALSE (rig.failed());
    EXPECT_FALSE (rig.succeeded());
}

TEST (Downloader, DestroyingItMidTransferIsClean)
{
    const auto firmware = smallFirmware();
    auto rig = std::make_unique<UpdateRig> (firmware, pedalConfig(), UpdateRig::Options { 1.0 });
    rig->start();
    rig->clickUpdate();
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return rig->downloader->isThreadRunning(); }, 10000));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    rig.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1500.0) << "the erase wait must not hold up the stop";
}

TEST (Downloader, UpdateRequestsWhileTheThreadRunsChangeNothing)
{
    const auto firmware = smallFirmware();
    UpdateRig rig (firmware, pedalConfig(), {});
    rig.start();
    rig.clickUpdate();
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return rig.downloader->isThreadRunning(); }, 10000));

    // A second request, and a stray end-of-image answer, during the transfer.
    rig.downloader->post (new UpdateRequest());
    rig.downloader->post (new NextPackageResponse (21, 21, {}));
    ASSERT_TRUE (rig.runUntilOutcome (60000));

    EXPECT_TRUE (rig.succeeded());
    EXPECT_TRUE (rig.pedal->isTransferIntact()) << rig.pedal->getTransferProblem();
    EXPECT_EQ (rig.pedal->countReceived (0x51), 1);
    EXPECT_EQ (rig.toController (NextPackageRequest::typeCode).size(), 22u);
}

TEST (Downloader, BlocksGoOutFasterUnattended)
{
    // Scaled, so only the ratio is looked at; the real-time test checks the times.
    auto spacing = [] (bool autoUpdate) {
        const auto firmware = smallFirmware();
        UpdateRig::Options options { 0.4 };
        options.autoUpdate = autoUpdate;
        UpdateRig rig (firmware, pedalConfig(), options);
        rig.start();
        if (! autoUpdate)
            rig.clickUpdate();
        EXPECT_TRUE (rig.runUntilOutcome (60000));
        const auto blocks = rig.pedal->getReceived (0x52);
        return (blocks.back().timeMs - blocks.front().timeMs) / (double) (blocks.size() - 1);
    };

    const auto interactive = spacing (false);
    const auto unattended = spacing (true);
    EXPECT_GT (interactive, 125 * 0.4 * 0.95);
    EXPECT_GT (unattended, 100 * 0.4 * 0.95);
    EXPECT_LT (unattended, interactive);
}
