// The simulated pedal's hardware behaviour (flash times, fall-back, noise,
// unplugging) and the virtual service's delivery (latency, bandwidth, SysEx in
// parts, reused identifiers), each against the real MIDI link.

#include "downloader/TransferTiming.h"
#include "midi/Midi.h"
#include "midi/Protocol.h"
#include "sim/SimulatedPedal.h"
#include "sim/TestImage.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>
#include <mutex>

using downloader::TransferTiming;
using midi::Protocol;
using sim::SimulatedPedal;
using sim::TestImage;
using sim::VirtualMidiService;
using testsupport::bytes;
using testsupport::hex;
using testsupport::messageOf;

namespace
{
// The link waits for answers at half time; the pedal and the transfer's pauses run faster.
const midi::Pacing halfTime { midi::Pacing::lowestLinkScale };
// At 0.05 a pause of 1000 ms takes about 50 ms. The pedal and the pauses between blocks share this
// pacing, because the ratio between them decides which blocks are lost.
const midi::Pacing fast { 0.05 };
constexpr juce::uint16 pedalId = 0x003A;
// This version goes into the image and the other one is what the pedal holds beforehand. They
// differ so that a version read tells which firmware answers.
constexpr juce::uint32 newFirmware = 0x10023001;
constexpr juce::uint32 oldFirmware = 0x10022F00;
// Far more than the link's usual 20 polls, so a slow machine does not turn a late answer into a
// failure. Tests that expect silence pass 20 instead, to keep the wait short.
constexpr int patientPolls = 500;

/** The host's side of a port: whole messages and SysEx parts, in order. */
class PartsRecorder final : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        // The lock lets the service deliver on a thread of its own while the test reads the
        // events.
        const std::lock_guard<std::mutex> sl (lock);
        events.push_back ("whole " + hex (message));
    }

    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8* data, int numBytesSoFar, double) override
    {
        const std::lock_guard<std::mutex> sl (lock);
        // The data holds the message from its start, not just the new bytes, so each part repeats
        // the one before it and adds to it.
        events.push_back ("part " + hex (data, numBytesSoFar));
    }

    std::vector<juce::String> getEvents() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        // Returns a copy made under the lock, so the caller can compare it while further events
        // come in.
        return events;
    }

private:
    mutable std::mutex lock;
    std::vector<juce::String> events;
};

class TimedEar final : public VirtualMidiService::Device
{
public:
    void receivedFromHost (const juce::String&, const juce::MidiMessage&, double arrivedAtMs) override
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            times.push_back (arrivedAtMs);
        }
        // Signalled after the time is stored, so a woken waiter finds the new count, and after the
        // lock is released, so it does not run into a lock still held here.
        arrived.signal();
    }

    /** Waits until `count` messages have arrived; false after `timeoutMs`. */
    bool waitFor (size_t count, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        // The loop looks at the number of stored times and not at the number of signals, since
        // several signals in a row may wake the waiter only once.
        while (getTimes().size() < count)
            if (! arrived.wait (juce::jmax (1.0, end - juce::Time::getMillisecondCounterHiRes())) && juce::Time::getMillisecondCounterHiRes() >= end)
                return false;

        return true;
    }

    std::vector<double> getTimes() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return times;
    }

private:
    mutable std::mutex lock;
    std::vector<double> times;
    juce::WaitableEvent arrived;
};

// The size includes both end bytes: 599 gives F0, 597 times 0x11 and F7. A size below 2 still
// gives the two end bytes.
juce::MidiMessage blockOf (int size)
{
    juce::Array<juce::uint8> raw { 0xF0 };
    while (raw.size() < size - 1)
        raw.add (0x11);
    raw.add (0xF7);
    return juce::MidiMessage (raw.begin(), raw.size());
}
} // namespace

//==============================================================================
TEST (VirtualMidiServiceDelivery, SysExReachesTheHostInPartsThenWholeWithRealTimeBytesApart)
{
    VirtualMidiService service;
    // The 3 is the number of bytes per part. The stream below is cut into F0 00 5E, F8 17 00, 3A
    // 02 F7 and 90 40 7F.
    service.setDelivery ({ 0.0, 0.0, 3 });
    const auto in = service.addInputPort ("Pedal");
    PartsRecorder recorder;
    auto port = service.openInput (in, &recorder);
    port->start();

    // A clock byte in the middle of a SysEx message, then a note.
    service.sendBytesToHost (in, bytes ("F0 00 5E F8 17 00 3A 02 F7 90 40 7F"));
    ASSERT_TRUE (service.flush());

    // The clock byte heads the second piece, so it is handed out alone before the SysEx grows from
    // three bytes to five. The third piece completes the message, which then arrives whole and
    // without the F8 in it.
    const std::vector<juce::String> expected {
        "part F0 00 5E",
        "whole F8",
        "part F0 00 5E 17 00",
        "whole F0 00 5E 17 00 3A 02 F7",
        "whole 90 40 7F",
    };
    EXPECT_EQ (recorder.getEvents(), expected);
}

TEST (VirtualMidiServiceDelivery, BandwidthAndLatencyDelayArrival)
{
    // A 599-byte data block over a 5-pin DIN cable takes 599 / 3125 s = 192 ms:
    // longer than the transfer's pause between blocks.
    VirtualMidiService service;
    const auto din = VirtualMidiService::Delivery::dinCable();
    EXPECT_NEAR (1000.0 * 599 / din.bytesPerSecond, 191.7, 0.1);

    // Scaling by 0.1 shortens the time on the line from 191.7 ms to 19.17 ms per block and keeps
    // the test quick.
    service.setDelivery (din.scaled (0.1));
    TimedEar ear;
    const auto out = service.addOutputPort ("Pedal", &ear);
    auto port = service.openOutput (out);

    // Taken before the first send, so the time until arrival includes all the delay the service
    // adds.
    const auto sentAt = juce::Time::getMillisecondCounterHiRes();
    port->sendMessageNow (blockOf (599));
    port->sendMessageNow (blockOf (599)); // waits for the line
    ASSERT_TRUE (ear.waitFor (2, 10000)) << "the two blocks never arrived";

    const auto times = ear.getTimes();
    // The bound of 19.2 ms lies just above the 19.17 ms on the line, so some latency has to come
    // on top.
    EXPECT_GE (times[0] - sentAt, 19.1 + 0.1);
    // Both blocks have the same latency, so it cancels out and the gap is the line time of one
    // block. Blocks sent side by side would give a gap near 0.
    EXPECT_NEAR (times[1] - times[0], 19.17, 0.5) << "one message at a time on the line";
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - sentAt, times[1] - sentAt - 1.0) << "delivered no earlier than it arrived";

    // USB-MIDI at full speed carries the block with room to spare.
    const auto usb = VirtualMidiService::Delivery::usbFullSpeed();
    EXPECT_LT (1000.0 * 599 / usb.bytesPerSecond, TransferTiming::unattendedBlockPauseMs / 2.0);
}

TEST (VirtualMidiServiceDelivery, ReusedIdentifiersDoNotRevivePortsOpenedBefore)
{
    VirtualMidiService service;
    service.setReusesIdentifiers (true);
    TimedEar ear;
    const auto in = service.addInputPort ("Pedal boot");
    const auto out = service.addOutputPort ("Pedal boot", &ear);
    PartsRecorder before;
    auto oldIn = service.openInput (in, &before);
    oldIn->start();
    auto oldOut = service.openOutput (out);

    service.removePort (in);
    service.removePort (out);
    // The new ports must get the very identifiers of the removed ones. Otherwise the old handles
    // would be dead simply because their identifiers no longer exist.
    EXPECT_EQ (service.addInputPort ("Pedal boot"), in);
    EXPECT_EQ (service.addOutputPort ("Pedal boot", &ear), out);

    oldOut->sendMessageNow (messageOf ("F0 01 F7"));
    service.sendToHost (in, messageOf ("F0 02 F7"));
    // Delivery has to be finished before the checks for emptiness, or they would pass merely
    // because nothing had arrived yet.
    ASSERT_TRUE (service.flush());
    EXPECT_TRUE (ear.getTimes().empty()) << "the old output handle is dead";
    EXPECT_TRUE (before.getEvents().empty()) << "the old input handle is dead";

    PartsRecorder after;
    auto newIn = service.openInput (in, &after);
    newIn->start();
    service.sendToHost (in, messageOf ("F0 03 F7"));
    service.openOutput (out)->sendMessageNow (messageOf ("F0 04 F7"));
    ASSERT_TRUE (service.flush());
    EXPECT_EQ (after.getEvents(), std::vector<juce::String> { "whole F0 03 F7" });
    // The same ear listens on the old and the new output port, so a count of one means that F0 04
    // F7 arrived and F0 01 F7 never did.
    EXPECT_EQ (ear.getTimes().size(), 1u);
}

//==============================================================================
/** A realistic pedal and the link, without the transfer's long pauses. */
class HardwarePedal : public ::testing::Test
{
protected:
    SimulatedPedal::Config hardware() const
    {
        auto config = SimulatedPedal::Config::likeHardware();
        // The config keeps a raw pointer into the fixture's image. That image is const and
        // outlives the pedals, which are locals of the tests.
        config.expectedImage = image.begin();
        config.expectedImageSize = (size_t) image.size();
        config.oldVersion = oldFirmware;
        config.restartDelayMs = 0;
        return config;
    }

    /** Sends the image: the erase command, `eraseWaitMs`, then the blocks `blockPauseMs` apart (scaled). */
    void sendImage (midi::Midi& target, int eraseWaitMs, int blockPauseMs)
    {
        const auto messages = TestImage::split (image);

        for (int i = 0; i < messages.size(); ++i)
        {
            ASSERT_TRUE (target.sendSysEx (messages[i]));
            // Message 0 is the erase command and gets the long wait. The pause also follows the
            // last block, which gives the pedal time to write it.
            fast.sleep (i == 0 ? eraseWaitMs : blockPauseMs);
        }
    }

    // Gives nothing both when no answer comes within the polls and when the answer holds fewer
    // than four bytes after unpacking.
    static std::optional<juce::uint32> readVersion (midi::Midi& target, int polls = patientPolls)
    {
        juce::Array<juce::uint8> reply;

        if (! target.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, polls))
            return std::nullopt;

        const auto unpacked = Protocol::unpack7Bit (reply.begin() + Protocol::headerAndCommandSize, reply.size() - Protocol::headerAndCommandSize);

        if (unpacked.size() < 4)
            return std::nullopt;

        // The lowest byte comes first: 01 30 02 10 is read as 0x10023001.
        return juce::ByteOrder::littleEndianInt (unpacked.begin());
    }

    // One erase command and six data blocks. The image is declared first because configs point
    // into it, and the service stands before the link, which uses it until its own destruction.
    const juce::Array<juce::uint8> image = TestImage::make (pedalId, 6, 590, newFirmware);
    VirtualMidiService service;
    midi::Midi link { midi::Protocol::shortForm, service, halfTime };
};

TEST_F (HardwarePedal, TheProtocolsPacingSuitsItsFlash)
{
    SimulatedPedal pedal (service, hardware(), fast);
    ASSERT_TRUE (link.connect (pedalId));
    sendImage (link, TransferTiming::eraseWaitMs, TransferTiming::unattendedBlockPauseMs);
    // The link lets go of its ports before the pedal restarts, which is why no handles on old
    // ports are counted at the end.
    link.disconnect();

    ASSERT_TRUE (pedal.waitUntilBack (5000));
    EXPECT_EQ (pedal.countLostBlocks(), 0);
    EXPECT_TRUE (pedal.isTransferIntact()) << pedal.getTransferProblem();
    EXPECT_FALSE (pedal.isInBootLoader());
    EXPECT_EQ (pedal.countHandlesOnOldPorts(), 0);
}

TEST_F (HardwarePedal, ShortenedPausesLoseBlocks)
{
    struct Case
    {
        const char* what;
        int eraseWaitMs, blockPauseMs, blockWriteMs;
        int lost;
    };

    // The pedal erases for 15 s.
    const Case cases[] = {
        { "erase wait too short", TransferTiming::eraseWaitMs / 2, TransferTiming::unattendedBlockPauseMs, 60, 6 },
        { "blocks sent back to back", TransferTiming::eraseWaitMs, 0, 2000, 5 },
    };

    for (const auto& c : cases)
    {
        // Each case gets its own service and link, so ports and messages of the previous pedal
        // cannot affect it.
        VirtualMidiService ownService;
        auto config = hardware();
        config.blockWriteMs = c.blockWriteMs;
        SimulatedPedal pedal (ownService, config, fast);
        midi::Midi ownLink (midi::Protocol::shortForm, ownService, halfTime);
        ASSERT_TRUE (ownLink.connect (pedalId)) << c.what;
        sendImage (ownLink, c.eraseWaitMs, c.blockPauseMs);
        // The pedal does not restart here, so the test waits for the deliveries to finish and not
        // for the pedal to come back.
        ASSERT_TRUE (ownService.flush()) << c.what;

        EXPECT_EQ (pedal.countLostBlocks(), c.lost) << c.what;
        EXPECT_FALSE (pedal.hasRestarted()) << c.what << ": the last block was lost too";
        EXPECT_TRUE (pedal.isInBootLoader()) << c.what;
        EXPECT_FALSE (pedal.isTransferIntact()) << c.what;
        EXPECT_TRUE (pedal.getPortName().endsWith (" boot")) << c.what;
        ownLink.disconnect();
        ASSERT_TRUE (ownLink.connect (pedalId)) << c.what;
        EXPECT_EQ (readVersion (ownLink), std::optional<juce::uint32> (oldFirmware)) << c.what;
    }
}

TEST_F (HardwarePedal, BlocksBeforeAnyEraseAreRefused)
{
    SimulatedPedal pedal (service, hardware(), fast);
    ASSERT_TRUE (link.connect (pedalId));
    const auto messages = TestImage::split (image);

    // Starts at 1 to leave out the erase command. No pauses are needed, since the blocks are
    // refused however slowly they come.
    for (int i = 1; i < messages.size(); ++i)
        ASSERT_TRUE (link.sendSysEx (messages[i]));

    ASSERT_TRUE (service.flush());
    EXPECT_EQ (pedal.countLostBlocks(), 6);
    EXPECT_TRUE (pedal.getAcceptedBlocks().isEmpty());
    EXPECT_FALSE (pedal.hasRestarted());
}

TEST_F (HardwarePedal, ASilentBootLoaderGivesNoVersion)
{
    auto config = hardware();
    // A damaged block, unlike a lost last one, still lets the pedal restart, but it comes back in
    // its boot loader. The second read therefore meets the same silence as the first.
    config.corruptBlock = 2;
    config.bootLoaderAnswersVersion = false;
    SimulatedPedal pedal (service, config, fast);
    ASSERT_TRUE (link.connect (pedalId));
    // A silent pedal is given the link's usual 20 polls.
    EXPECT_EQ (readVersion (link, 20), std::nullopt);

    sendImage (link, TransferTiming::eraseWaitMs, TransferTiming::unattendedBlockPauseMs);
    link.disconnect();
    ASSERT_TRUE (pedal.waitUntilBack (5000));
    ASSERT_TRUE (link.connect (pedalId));
    juce::String name;
    link.getDeviceName (name);
    EXPECT_TRUE (name.containsIgnoreCase ("boot"));
    EXPECT_EQ (readVersion (link, 20), std::nullopt);
}

TEST_F (HardwarePedal, NoiseAndAStaleAnswerOverUsbPartsReachTheLinkCleanly)
{
    // The line is scaled like the pedal, so transmission times keep their proportion to the flash
    // times.
    service.setDelivery (VirtualMidiService::Delivery::usbFullSpeed().scaled (fast.getScale()));
    auto config = hardware();
    config.activeSensingMs = 300;
    config.clockInsideAnswers = true;
    config.unsolicitedAnswers = true;
    config.staleVersionAnswer = true;
    SimulatedPedal pedal (service, config, fast);

    ASSERT_TRUE (link.connect (pedalId)) << "the identity answer with a clock byte inside";
    sendImage (link, TransferTiming::eraseWaitMs, TransferTiming::unattendedBlockPauseMs);
    link.disconnect();
    ASSERT_TRUE (pedal.waitUntilBack (5000));
    ASSERT_TRUE (pedal.isTransferIntact()) << pedal.getTransferProblem();
    ASSERT_TRUE (link.connect (pedalId));

    // The stale answer comes first, the foreign one is dropped; the next read is clean.
    EXPECT_EQ (readVersion (link), std::optional<juce::uint32> (oldFirmware));
    // The order of the two reads matters: the first one uses up the stale answer with the old
    // version, and only then does the new version come through.
    EXPECT_EQ (readVersion (link), std::optional<juce::uint32> (newFirmware));
}

TEST_F (HardwarePedal, AFloodOfAnswersIsCutAtTheReplyBuffer)
{
    auto config = hardware();
    config.floodAnswers = 400;
    SimulatedPedal pedal (service, config, fast);
    ASSERT_TRUE (link.connect (pedalId));

    juce::Array<juce::uint8> reply;
    ASSERT_TRUE (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, patientPolls));
    // Lets the rest of the flood arrive first, so the reply size and the dropped count are checked
    // against all of it.
    ASSERT_TRUE (service.flush());
    EXPECT_LE (reply.size(), midi::Midi::maxReplyBytes);
    EXPECT_GT (link.getDroppedAnswerCount(), 0);
    // Byte 5 holds 0x3A in this pedal's own messages, so 0x7E there shows that the reply begins
    // with an answer of the flood.
    EXPECT_EQ (reply[5], 0x7E) << "junk first";
}

TEST_F (HardwarePedal, UnpluggedMidTransferItIsGoneOrBackInItsBootLoader)
{
    // With -1 the pedal stays away for good, with 200 it comes back after that many milliseconds,
    // scaled.
    for (const auto backAfterMs : { -1, 200 })
    {
        VirtualMidiService ownService;
        auto config = hardware();
        config.unplugAtBlock = 3;
        config.unpluggedForMs = backAfterMs;
        SimulatedPedal pedal (ownService, config, fast);
        midi::Midi ownLink (midi::Protocol::shortForm, ownService, halfTime);
        ASSERT_TRUE (ownLink.connect (pedalId));
        // The blocks after the unplugging must still be reported as sent, since the helper asserts
        // each send. The loss shows only in what the pedal received.
        sendImage (ownLink, TransferTiming::eraseWaitMs, TransferTiming::unattendedBlockPauseMs);
        ASSERT_TRUE (ownService.flush());

        EXPECT_EQ (pedal.getTransferProblem(), "unplugged during the transfer");
        EXPECT_EQ (pedal.countReceived (Protocol::dataBlock), 3) << "nothing arrives after the unplugging";
        ownLink.disconnect();

        if (backAfterMs < 0)
        {
            EXPECT_FALSE (pedal.waitUntilBack (300));
            EXPECT_FALSE (ownLink.connect (pedalId));
        }
        else
        {
            ASSERT_TRUE (pedal.waitUntilBack (5000));
            ASSERT_TRUE (ownLink.connect (pedalId));
            EXPECT_TRUE (pedal.getPortName().endsWith (" boot"));
            // The interrupted transfer has not put the new version in place, so the boot loader
            // still gives the old one.
            EXPECT_EQ (readVersion (ownLink), std::optional<juce::uint32> (oldFirmware));
        }
    }
}

TEST_F (HardwarePedal, PortsThatRefuseToOpenAfterTheRestart)
{
    auto config = hardware();
    config.refusesToOpenAfterRestart = true;
    SimulatedPedal pedal (service, config, fast);
    ASSERT_TRUE (link.connect (pedalId));
    sendImage (link, TransferTiming::eraseWaitMs, TransferTiming::unattendedBlockPauseMs);
    link.disconnect();

    ASSERT_TRUE (pedal.waitUntilBack (5000));
    // An intact transfer rules out a failed update as the reason why the connection below is
    // refused.
    EXPECT_TRUE (pedal.isTransferIntact()) << pedal.getTransferProblem();
    EXPECT_FALSE (link.connect (pedalId));
}

TEST_F (HardwarePedal, NoticesAPortLeftOpenOverTheRestart)
{
    SimulatedPedal pedal (service, hardware(), fast);
    ASSERT_TRUE (link.connect (pedalId));
    sendImage (link, TransferTiming::eraseWaitMs, TransferTiming::unattendedBlockPauseMs);
    // The link is deliberately not disconnected first, so its handles outlive the ports they were
    // opened on.
    ASSERT_TRUE (pedal.waitUntilBack (5000));

    // One handle for the input and one for the output. Disconnecting must release both.
    EXPECT_EQ (pedal.countHandlesOnOldPorts(), 2) << "the link still holds the boot loader's pair";
    link.disconnect();
    EXPECT_EQ (pedal.countHandlesOnOldPorts(), 0);
}
