/*
 * Drives a simulated pedal through firmware transfers over virtual MIDI ports and checks which
 * firmware it runs afterwards. The fixture supplies the service, the link and the image. A typical
 * test puts a pedal on the service, connects, sends the erase message and then the data blocks in
 * order, and waits for the pedal to come back before it reads the outcome. A restart replaces the
 * pedal's ports, so the link has to connect again before it can ask for the version. The other
 * tests vary the faults, the answers and the timing along that path.
 */
#include "midi/Midi.h"
#include "midi/Protocol.h"
#include "sim/SimulatedPedal.h"
#include "sim/TestImage.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

using midi::Protocol;
using sim::SimulatedPedal;
using sim::TestImage;
using testsupport::bytes;
using testsupport::hex;

namespace
{
// The link, the pedals and the tests' own pauses share this pacing, so their times keep their
// proportions: a configured 1000 ms lasts 500 ms. Limits measured on the real clock must be set
// for the halved time.
const midi::Pacing halfTime { 0.5 };
constexpr juce::uint16 pedalId = 0x003A;
constexpr juce::uint32 newFirmware = 0x10023001;
constexpr juce::uint32 oldFirmware = 0x10022F00;
// Counts polls, not milliseconds, and is meant for answers that are expected to come. Tests that
// expect silence pass 20 instead, because they have to sit out the whole wait.
constexpr int patientPolls = 500;
} // namespace

//==============================================================================
TEST (TestImage, HasTheImageFormat)
{
    const auto image = TestImage::make (pedalId, 5, 590, newFirmware);
    const auto messages = TestImage::split (image);

    ASSERT_EQ (messages.size(), 6);
    EXPECT_EQ (hex (messages[0]), "F0 00 5E 17 00 3A 51 01 F7");
    // The erase message takes 9 bytes. A full block is 8 bytes up to the payload, 590 of payload
    // and the closing F7, so 599. The last block carries only 7 payload bytes: 8 + 7 + 1 = 16.
    // Five blocks therefore give 9 + 2396 + 16 = 2421 bytes.
    EXPECT_EQ (image.size(), 9 + 4 * 599 + 16);

    for (int i = 1; i < messages.size(); ++i)
    {
        // Message 0 is the erase message, so the index is also the block's number, counted from 1.
        // The eighth byte is 00 in blocks 1 to 4 and 01 in block 5, the last.
        EXPECT_EQ (hex (messages[i].begin(), 8), i < 5 ? "F0 00 5E 17 00 3A 52 00" : "F0 00 5E 17 00 3A 52 01") << i;
        EXPECT_EQ (messages[i].getLast(), 0xF7);

        // Between F0 and F7 MIDI allows only 7-bit values; a byte of 0x80 or more would count as a
        // status byte and break the message. The loop leaves out the two framing bytes.
        for (int b = 1; b < messages[i].size() - 1; ++b)
            ASSERT_LT (messages[i][b], 0x80) << "message " << i << " byte " << b;
    }

    EXPECT_EQ (TestImage::readFirmwareId (messages.getLast()), std::optional<juce::uint32> (newFirmware));
    EXPECT_EQ (TestImage::readFirmwareId (messages[0]), std::nullopt);
}

//==============================================================================
/** A link, a pedal and a small image; sends the image as the transfer does,
    without its long pauses. */
class PedalTransfer : public ::testing::Test
{
protected:
    // The config keeps a raw pointer into the given array, so the array must stay alive and
    // unchanged for as long as the config is in use. Pass a named array that outlives the pedal,
    // not a temporary.
    SimulatedPedal::Config configFor (const juce::Array<juce::uint8>& expected)
    {
        SimulatedPedal::Config config;
        config.expectedImage = expected.begin();
        config.expectedImageSize = (size_t) expected.size();
        config.oldVersion = oldFirmware;
        config.restartDelayMs = 200;
        return config;
    }

    void sendImage (midi::Midi& target, int pauseMs = 20)
    {
        // The split yields the erase message first and then blocks 1 to 12, the order the pedal
        // needs. A failed ASSERT leaves only this helper, not the calling test, so the test goes
        // on with a partly sent image.
        for (const auto& message : TestImage::split (image))
        {
            ASSERT_TRUE (target.sendSysEx (message));
            halfTime.sleep (pauseMs);
        }
    }

    // Gives no value both when no answer arrives and when the answer is too short for a number, so
    // a comparison with an expected version fails in either case.
    static std::optional<juce::uint32> readVersion (midi::Midi& target)
    {
        juce::Array<juce::uint8> reply;

        if (! target.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, patientPolls))
            return std::nullopt;

        // Replies arrive without F0 and F7. After header and command come packed bytes whose first
        // one holds the high bits of those that follow: 00 01 30 02 10 unpacks to 01 30 02 10,
        // which read as little-endian is 0x10023001.
        const auto unpacked = Protocol::unpack7Bit (reply.begin() + Protocol::headerAndCommandSize, reply.size() - Protocol::headerAndCommandSize);

        // The conversion below reads four bytes, so a shorter payload has to stop here.
        if (unpacked.size() < 4)
            return std::nullopt;

        return juce::ByteOrder::littleEndianInt (unpacked.begin());
    }

    static juce::String nameOf (midi::Midi& target)
    {
        juce::String name;
        target.getDeviceName (name);
        return name;
    }

    // The order of these members matters: the link is built on the service, so the service must be
    // declared before it. That also destroys the link first. Tests compare the pedal's data with
    // this same image, so it stays const.
    const juce::Array<juce::uint8> image = TestImage::make (pedalId, 12, 590, newFirmware);
    sim::VirtualMidiService service;
    midi::Midi link { midi::Protocol::shortForm, service, halfTime };
};

TEST_F (PedalTransfer, AnIntactTransferLeavesItRunningTheNewFirmware)
{
    SimulatedPedal pedal (service, configFor (image), halfTime);
    // Taken before the transfer, because after the restart the pedal has new ports and the boot
    // loader's identifier could no longer be asked for.
    const auto bootInput = pedal.getInputPortId();

    ASSERT_TRUE (link.connect (pedalId));
    EXPECT_EQ (nameOf (link), "VelvetStack42 boot");
    EXPECT_EQ (readVersion (link), std::optional<juce::uint32> (oldFirmware)) << "the boot loader reports the old number";

    sendImage (link);
    link.disconnect();

    ASSERT_TRUE (pedal.waitUntilBack (5000));
    EXPECT_FALSE (service.hasPort (bootInput)) << "the boot loader's ports vanished";
    EXPECT_TRUE (pedal.hasRestarted());
    EXPECT_FALSE (pedal.isInBootLoader());
    EXPECT_TRUE (pedal.isTransferIntact()) << pedal.getTransferProblem();
    EXPECT_EQ (pedal.getRunningVersion(), newFirmware);
    EXPECT_EQ (pedal.getPortName(), "VelvetStack42");
    EXPECT_EQ (pedal.getAcceptedBlocks().size(), 12);

    ASSERT_TRUE (link.connect (pedalId));
    EXPECT_EQ (nameOf (link), "VelvetStack42");
    EXPECT_EQ (readVersion (link), std::optional<juce::uint32> (newFirmware));
}

TEST_F (PedalTransfer, TransitFaultsLeaveTheOldFirmware)
{
    struct Case
    {
        const char* what;
        int SimulatedPedal::Config::*fault;
        int block;
        bool withImage;
        const char* problem;
    };

    // Blocks are compared by their place of arrival. With block 3 dropped, block 4 arrives third,
    // so 3 differs. With block 4 duplicated, its copy arrives fifth, so 5 differs. A second block
    // 12 arrives thirteenth, beyond the end of the image. A dropped block 12 is not listed, since
    // the pedal then never restarts and the wait below would fail.
    const Case cases[] = {
        { "dropped", &SimulatedPedal::Config::dropBlock, 3, true, "data block 3 differs" },
        { "duplicated", &SimulatedPedal::Config::duplicateBlock, 4, true, "data block 5 differs" },
        { "corrupted", &SimulatedPedal::Config::corruptBlock, 7, true, "data block 7 differs" },
        { "corrupted last", &SimulatedPedal::Config::corruptBlock, 12, true, "data block 12 differs" },
        { "duplicated last", &SimulatedPedal::Config::duplicateBlock, 12, true, "data block 13 is one too many" },
        { "dropped, no image given", &SimulatedPedal::Config::dropBlock, 3, false, "dropped, duplicated or corrupted" },
    };

    for (const auto& c : cases)
    {
        sim::VirtualMidiService ownService;
        auto config = configFor (image);
        // The member pointer selects which fault setting receives the block number; the others
        // keep their defaults, so a case has one fault only.
        config.*(c.fault) = c.block;

        // Without an image to compare with, the pedal can only report that some fault occurred,
        // not which block differs.
        if (! c.withImage)
            config.expectedImage = nullptr;

        SimulatedPedal pedal (ownService, config, halfTime);
        midi::Midi ownLink (midi::Protocol::shortForm, ownService, halfTime);
        ASSERT_TRUE (ownLink.connect (pedalId)) << c.what;
        sendImage (ownLink);
        ownLink.disconnect();

        ASSERT_TRUE (pedal.waitUntilBack (5000)) << c.what;
        EXPECT_FALSE (pedal.isTransferIntact()) << c.what;
        EXPECT_TRUE (pedal.getTransferProblem().contains (c.problem)) << c.what << ": " << pedal.getTransferProblem();
        EXPECT_EQ (pedal.getRunningVersion(), oldFirmware) << c.what;

        ASSERT_TRUE (ownLink.connect (pedalId)) << c.what;
        EXPECT_EQ (readVersion (ownLink), std::optional<juce::uint32> (oldFirmware)) << c.what;
    }
}

TEST_F (PedalTransfer, WithoutTheLastBlockItNeverRestarts)
{
    auto config = configFor (image);
    config.dropBlock = 12;
    SimulatedPedal pedal (service, config, halfTime);

    ASSERT_TRUE (link.connect (pedalId));
    sendImage (link);
    // Waiting for the pedal to come back would only time out here. The flush ensures that all sent
    // messages have been handled before the pedal's state is read.
    ASSERT_TRUE (service.flush());

    EXPECT_FALSE (pedal.hasRestarted());
    EXPECT_TRUE (pedal.isInBootLoader());
    EXPECT_EQ (nameOf (link), "VelvetStack42 boot");
    EXPECT_EQ (readVersion (link), std::optional<juce::uint32> (oldFirmware));
}

TEST_F (PedalTransfer, WrongOrderOrAnotherImageIsNoIntactTransfer)
{
    // Differs from the sent image only in the firmware number, which travels in the last block.
    // Blocks 1 to 11 therefore match, and the first difference appears at block 12.
    const auto other = TestImage::make (pedalId, 12, 590, 0x10023002);
    SimulatedPedal pedal (service, configFor (other), halfTime);

    ASSERT_TRUE (link.connect (pedalId));
    sendImage (link);
    ASSERT_TRUE (pedal.waitUntilBack (5000));
    EXPECT_EQ (pedal.getTransferProblem(), "data block 12 differs from the image's");
    EXPECT_EQ (pedal.getRunningVersion(), oldFirmware);
}

TEST_F (PedalTransfer, TheNewNumberCanBeGivenInsteadOfRead)
{
    auto config = configFor (image);
    config.expectedImage = nullptr;
    // With no expected image, the pedal takes its number after the restart from here. The value
    // differs from the one in the sent image, so the check below shows which source was used.
    config.newVersion = 0x01020304u;
    SimulatedPedal pedal (service, config, halfTime);

    ASSERT_TRUE (link.connect (pedalId));
    sendImage (link);
    ASSERT_TRUE (pedal.waitUntilBack (5000));
    EXPECT_TRUE (pedal.isTransferIntact());
    EXPECT_EQ (pedal.getRunningVersion(), 0x01020304u);
}

//==============================================================================
TEST_F (PedalTransfer, ComesBackOnTheNthReconnectAttemptOrNever)
{
    auto config = configFor (image);
    // Each connect sends one identity request, so the number of ignored requests equals the number
    // of failed attempts: two fail and the third succeeds, although the ports are already back.
    // The connect before the restart is not affected.
    config.identityRequestsIgnoredAfterRestart = 2;
    SimulatedPedal pedal (service, config, halfTime);

    ASSERT_TRUE (link.connect (pedalId));
    sendImage (link);
    link.disconnect();
    ASSERT_TRUE (pedal.waitUntilBack (5000));

    EXPECT_FALSE (link.connect (pedalId));
    EXPECT_FALSE (link.connect (pedalId));
    EXPECT_TRUE (link.connect (pedalId)) << "the third attempt";

    sim::VirtualMidiService ownService;
    config.comesBack = false;
    SimulatedPedal gone (ownService, config, halfTime);
    midi::Midi ownLink (midi::Protocol::shortForm, ownService, halfTime);
    ASSERT_TRUE (ownLink.connect (pedalId));
    sendImage (ownLink);
    ownLink.disconnect();

    // Longer than the restart delay, so a pedal that did come back would be noticed.
    EXPECT_FALSE (gone.waitUntilBack (400));
    EXPECT_TRUE (gone.hasRestarted());
    EXPECT_TRUE (ownService.getInputPorts().isEmpty());
    EXPECT_FALSE (ownLink.connect (pedalId));
}

TEST_F (PedalTransfer, PortsStayAwayForTheRestartDelay)
{
    auto config = configFor (image);
    config.restartDelayMs = 1000; // 500 ms at half time
    SimulatedPedal pedal (service, config, halfTime);

    ASSERT_TRUE (link.connect (pedalId));
    sendImage (link);
    const auto lastBlockSent = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (pedal.waitUntilBack (5000));
    // The clock was read after the last block's pause of 10 real ms, so slightly less than 500 ms
    // remains to be measured. The limit of 400 leaves room for that and for timer jitter.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - lastBlockSent, 400.0);
}

//==============================================================================
TEST_F (PedalTransfer, VersionAnswerForms)
{
    struct Case
    {
        const char* what;
        SimulatedPedal::VersionForm form;
        const char* reply; // null: no answer in time
        bool answers = true;
        int delayMs = 0;
    };

    // The replies are written as the link hands them over, without F0 and F7. The custom answer,
    // sent as F0 00 5E 17 00 3A 07 7F F7, therefore appears as 00 5E 17 00 3A 07 7F.
    const Case cases[] = {
        { "number", SimulatedPedal::VersionForm::number, "00 5E 17 00 3A 02 00 01 30 02 10" },
        { "text", SimulatedPedal::VersionForm::text, "00 5E 17 00 3A 02 00 31 2E 30 2E 38 00" },
        { "short number", SimulatedPedal::VersionForm::shortNumber, "00 5E 17 00 3A 02 00 01 30" },
        { "header only", SimulatedPedal::VersionForm::headerOnly, "00 5E 17 00 3A" },
        { "custom", SimulatedPedal::VersionForm::custom, "00 5E 17 00 3A 07 7F" },
        { "never", SimulatedPedal::VersionForm::number, nullptr, false },
        { "late", SimulatedPedal::VersionForm::number, nullptr, true, 2000 },
    };

    for (const auto& c : cases)
    {
        sim::VirtualMidiService ownService;
        SimulatedPedal::Config config;
        config.oldVersion = newFirmware;
        config.versionForm = c.form;
        config.customVersionAnswer = bytes ("F0 00 5E 17 00 3A 07 7F F7");
        config.answersVersion = c.answers;
        config.versionDelayMs = c.delayMs;
        SimulatedPedal pedal (ownService, config, halfTime);
        midi::Midi ownLink (midi::Protocol::shortForm, ownService, halfTime);
        ASSERT_TRUE (ownLink.connect (pedalId)) << c.what;

        juce::Array<juce::uint8> reply;
        const auto answered = ownLink.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, c.reply != nullptr ? patientPolls : 20);
        EXPECT_EQ (answered, c.reply != nullptr) << c.what;

        if (c.reply != nullptr)
        {
            EXPECT_EQ (hex (reply), c.reply) << c.what;
        }

        // One call must send one request, even when the answer is late or never comes; a silent
        // retry would show up as a second one.
        EXPECT_EQ (pedal.countReceived (Protocol::versionRequest), 1) << c.what;
    }
}

TEST_F (PedalTransfer, AnotherReportedNumberAndCommandAndTheLongRequest)
{
    SimulatedPedal::Config config;
    config.reportedVersion = 255u;
    config.versionCommand = 0x7E;
    SimulatedPedal pedal (service, config, halfTime);
    ASSERT_TRUE (link.connect (pedalId));

    juce::Array<juce::uint8> reply;
    ASSERT_TRUE (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::longForm), reply, patientPolls));
    // 255 is FF 00 00 00 in little-endian order. Its first byte keeps the low seven bits as 7F,
    // and its high bit moves to the leading byte as 40. The configured 7E stands where the usual
    // answer has 02.
    EXPECT_EQ (hex (reply), "00 5E 17 00 3A 7E 40 7F 00 00 00");
}

//==============================================================================
TEST_F (PedalTransfer, AcknowledgedTransfer)
{
    auto config = configFor (image);
    config.sendsEraseDone = true;
    config.eraseDoneDelayMs = 300;
    config.sendsBlockAcks = true;
    config.missingAck = 5;
    SimulatedPedal pedal (service, config, halfTime);
    ASSERT_TRUE (link.connect (pedalId));

    const auto messages = TestImage::split (image);
    ASSERT_TRUE (link.sendSysEx (messages[0]));
    EXPECT_FALSE (link.pollEraseDone()) << "erase done comes after its delay";

    bool erased = false;
    for (int i = 0; i < 100 && ! erased; ++i)
    {
        halfTime.sleep (100);
        // At half time a round lasts 50 ms, so the loop gives up after about five seconds but ends
        // as soon as the message is seen.
        erased = link.pollEraseDone();
    }
    EXPECT_TRUE (erased);

    for (int block = 1; block < messages.size(); ++block)
    {
        ASSERT_TRUE (link.sendSysEx (messages[block]));
        // Only the acknowledgement of block 5 is withheld; the block itself is accepted, which is
        // why the transfer still counts as intact at the end. Its wait is short because it has to
        // run out.
        EXPECT_EQ (link.waitForBlockAck (block == 5 ? 300 : 5000), block != 5) << block;
    }

    EXPECT_FALSE (pedal.hasRestarted()) << "it waits for the closing command";

    juce::Array<juce::uint8> reply;
    EXPECT_TRUE (link.sendAndReceive (Protocol::makeClosingCommand (pedalId), reply, patientPolls));
    EXPECT_EQ (hex (reply), "00 5E 17 00 3A 55");
    ASSERT_TRUE (pedal.waitUntilBack (5000));
    EXPECT_TRUE (pedal.isTransferIntact()) << pedal.getTransferProblem();
}

TEST_F (PedalTransfer, AnEchoingPedalFloodsTheReplyBufferHarmlessly)
{
    auto config = configFor (image);
    config.echo = true;
    config.restartDelayMs = 0;
    SimulatedPedal pedal (service, config, halfTime);
    ASSERT_TRUE (link.connect (pedalId));

    // No pauses and nobody reading answers: the echoes pile up in the link until it starts to drop
    // and count them.
    sendImage (link, 0);
    ASSERT_TRUE (service.flush());
    EXPECT_GT (link.getDroppedAnswerCount(), 0) << "12 echoed blocks of 599 bytes exceed the cap";

    ASSERT_TRUE (pedal.waitUntilBack (5000));
    ASSERT_TRUE (link.connect (pedalId));

    // The echo of the request comes first; the answer follows it.
    juce::Array<juce::uint8> reply;
    ASSERT_TRUE (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, patientPolls));
    ASSERT_TRUE (service.flush());
    // Command 03 is the request's own, so the reply taken is the echo; the real answer would carry
    // 02.
    EXPECT_TRUE (hex (reply).startsWith ("00 5E 17 00 3A 03")) << hex (reply);
}

TEST_F (PedalTransfer, RecordsWhatArrivedWithItsSendingTime)
{
    auto config = configFor (image);
    SimulatedPedal pedal (service, config, halfTime);
    ASSERT_TRUE (link.connect (pedalId));
    sendImage (link, 100); // 50 ms apart at half time
    ASSERT_TRUE (service.flush());

    EXPECT_EQ (pedal.countReceived (Protocol::identityRequest), 1);
    EXPECT_EQ (pedal.countReceived (Protocol::erase), 1);

    const auto blocks = pedal.getReceived (Protocol::dataBlock);
    ASSERT_EQ (blocks.size(), 12u);
    const auto messages = TestImage::split (image);

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        EXPECT_EQ (blocks[i].bytes, messages[(int) i + 1]) << i;

        if (i > 0)
        {
            // The blocks were sent 50 real ms apart; 5 ms are allowed for jitter.
            EXPECT_GE (blocks[i].timeMs - blocks[i - 1].timeMs, 45.0) << i;
        }
    }

    // One identity request from connecting, one erase message and 12 data blocks.
    EXPECT_EQ (pedal.getReceived().size(), 14u);
}

TEST_F (PedalTransfer, ThePedalCanGoWhileTheLinkTalksToIt)
{
    auto pedal = std::make_unique<SimulatedPedal> (service, configFor (image), halfTime);
    ASSERT_TRUE (link.connect (pedalId));

    for (const auto& message : TestImage::split (image))
        link.sendSysEx (message);

    // The image was sent without pauses, so messages may still be queued for the pedal when it is
    // destroyed. The later flush must still succeed, which shows that the queue does not get stuck
    // on a device that has gone.
    pedal.reset();
    juce::Array<juce::uint8> reply;
    EXPECT_FALSE (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, 20));
    EXPECT_TRUE (service.flush());
}
