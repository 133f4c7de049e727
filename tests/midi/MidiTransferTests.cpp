/*
 * Runs a midi::Midi link against a scripted device on a virtual MIDI service and checks both what
 * the device receives and what the link makes of the answers. The link connects first, which takes
 * an identity exchange; after that a request goes out and the device's rule decides what comes
 * back. Answers arrive independently of the calls that cause them, so tests flush the service
 * where a check depends on everything having been delivered. The fixture serves tests that change
 * the answers as they go, while the MidiReplies tests build their own service, device and link to
 * choose delays, pacing and floods of answers.
 */
#include "midi/Midi.h"
#include "midi/Protocol.h"
#include "sim/ScriptedDevice.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>
#include <mutex>

using midi::Protocol;
using testsupport::bytes;
using testsupport::hex;
using testsupport::messageOf;

namespace
{
// Halves the link's pauses to keep the suite quick. A poll that takes 10 ms at scale 1 takes 5 ms
// here, so 20 polls are about 100 ms and 500 polls about 2.5 s.
const midi::Pacing halfTime { 0.5 };
constexpr juce::uint16 pedalId = 0x003A;
// Enough polls that an answer always makes it on a loaded machine.
constexpr int patientPolls = 500;

// Looks at the command byte and not at the maker or model, so a SysEx message with 00 in that
// place counts whatever its header says.
bool isIdentityRequest (const juce::MidiMessage& m)
{
    // The size is compared before the byte is read, because a short message such as F0 00 5E F7
    // has nothing at commandIndex.
    return m.isSysEx() && m.getRawDataSize() > Protocol::commandIndex && m.getRawData()[Protocol::commandIndex] == Protocol::identityRequest;
}

/** A device rule: the identity answer to an identity request, and what
    `others` gives to every other message. */
sim::ScriptedDevice::Rule identityThen (std::function<std::vector<juce::MidiMessage>()> others)
{
    // `others` is captured by value, as the rule is kept by the device and called long after this
    // function has returned.
    return [others] (const juce::MidiMessage& m) -> std::vector<juce::MidiMessage> {
        if (isIdentityRequest (m))
            return { messageOf ("F0 00 5E 17 00 3A 01 F7") };
        return others();
    };
}

/** An answer to the version request with `dataBytes` bytes between F0 and F7. */
juce::MidiMessage answerOfSize (int dataBytes)
{
    // F0 and six data bytes. The size asked for must be at least 6, or the resize below would cut
    // into the header.
    std::vector<juce::uint8> raw { 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x02 };
    // The extra 1 is for F0, which does not count as data. For 96 data bytes the vector grows to
    // 97, and the F7 makes 98 raw bytes.
    raw.resize ((size_t) dataBytes + 1, 0x11);
    raw.push_back (0xF7);
    return juce::MidiMessage (raw.data(), (int) raw.size());
}
} // namespace

/** A device that answers the identity request and then whatever the test
    asks it to answer to each further SysEx message. */
class MidiTransfer : public ::testing::Test
{
protected:
    // A failed connection ends the test here, before its body runs against a link that has no
    // device.
    void SetUp() override
    {
        ASSERT_TRUE (link.connect (pedalId));
    }

    // Replaces the whole list, which then answers each further SysEx message until the next call.
    // An empty list makes the device silent.
    void answerWith (std::vector<const char*> messages)
    {
        // Pairs with the lock in answer(), so a message that arrives during the change gets the
        // old list or the new one, not a half-filled one.
        const std::lock_guard<std::mutex> sl (answersLock);
        answers.clear();

        for (const auto* text : messages)
            answers.push_back (messageOf (text));
    }

    /** The last message the device received, once everything sent has arrived. */
    juce::String lastReceived()
    {
        EXPECT_TRUE (service.flush());
        const auto received = device.getReceived();
        return received.empty() ? juce::String() : hex (received.back());
    }

    // The device's rule. Identity requests are answered without a look at `answers`, so the link
    // can connect in SetUp while the list is still empty.
    std::vector<juce::MidiMessage> answer (const juce::MidiMessage& fromHost)
    {
        if (isIdentityRequest (fromHost))
            return { messageOf ("F0 00 5E 17 00 3A 01 F7") };

        // Held until the returned copy has been made, so answerWith cannot change the list in the
        // middle of it.
        const std::lock_guard<std::mutex> sl (answersLock);
        return answers;
    }

    // Guards `answers`. Both are declared before the device, whose rule uses them, so they are
    // destroyed after it.
    std::mutex answersLock;
    std::vector<juce::MidiMessage> answers;

    // Must stay ahead of the device and the link, which are built on it. Destruction runs the
    // other way round: link, device, service.
    sim::VirtualMidiService service;
    // The 0 is the delay before an answer, in milliseconds; tests that need a late answer build a
    // device of their own with 5.
    sim::ScriptedDevice device { service, "VelvetStack42 boot", [this] (const juce::MidiMessage& m) { return answer (m); },
                                 0, halfTime };
    midi::Midi link { midi::Protocol::shortForm, service, halfTime };
};

//==============================================================================
TEST_F (MidiTransfer, SendSysExFramesOnlyWhatIsNotWhole)
{
    struct Case
    {
        const char* given;
        const char* sent;
    };

    // The first byte alone decides. Data that starts with F0 goes out untouched, even without an
    // F7 at its end; anything else gets both framing bytes, so empty data becomes F0 F7.
    const Case cases[] = {
        { "F0 00 5E 17 00 3A 51 01 F7", "F0 00 5E 17 00 3A 51 01 F7" }, // an image message, byte for byte
        { "00 5E 17 00 3A 03", "F0 00 5E 17 00 3A 03 F7" },
        { "00 5E 17 00 3A 03 00 66 77", "F0 00 5E 17 00 3A 03 00 66 77 F7" },
        { "00 5E 17 00 3A 55", "F0 00 5E 17 00 3A 55 F7" },
        { "", "F0 F7" },
        { "F0 00 5E 17 00 3A 52 00 01 02", "F0 00 5E 17 00 3A 52 00 01 02" }, // starts F0: sent as it is
    };

    for (const auto& c : cases)
    {
        // lastReceived below flushes the service, so each case is compared with its own message
        // and not with the one before.
        EXPECT_TRUE (link.sendSysEx (bytes (c.given))) << c.given;
        EXPECT_EQ (lastReceived(), c.sent) << c.given;
    }
}

TEST_F (MidiTransfer, NothingIsSentWithoutBothPorts)
{
    link.disconnect();
    // Counted after the identity exchange of SetUp, so the comparison below covers just the two
    // refused calls.
    const auto before = device.getReceivedCount();
    // Filled beforehand to show that a refused call does not clear the caller's array.
    juce::Array<juce::uint8> reply = bytes ("AA BB");

    EXPECT_FALSE (link.sendSysEx (bytes ("00 5E 17 00 3A 03")));
    EXPECT_FALSE (link.sendAndReceive (bytes ("00 5E 17 00 3A 03"), reply, patientPolls));
    ASSERT_TRUE (service.flush());
    EXPECT_EQ (device.getReceivedCount(), before);
    EXPECT_EQ (hex (reply), "AA BB");
}

//==============================================================================
TEST_F (MidiTransfer, ADataAnswerIsReturnedWithoutItsFraming)
{
    answerWith ({ "F0 00 5E 17 00 3A 02 10 20 F7" });
    // Ten bytes, longer than the eight expected, so that old bytes left at the end of the reply
    // would show.
    juce::Array<juce::uint8> reply = bytes ("AA BB CC DD EE FF 11 22 33 44");

    // The version request is built without F0 and F7. The link adds them, as the last check of
    // this test shows.
    EXPECT_TRUE (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, patientPolls));
    EXPECT_EQ (hex (reply), "00 5E 17 00 3A 02 10 20");
    EXPECT_EQ (lastReceived(), "F0 00 5E 17 00 3A 03 F7");
}

// A poll count of zero or below fails even with an answer ready, and leaves the reply as it was.
TEST_F (MidiTransfer, NoPollsMeansNoAnswer)
{
    answerWith ({ "F0 00 5E 17 00 3A 02 10 20 F7" });
    juce::Array<juce::uint8> reply = bytes ("AA");

    EXPECT_FALSE (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, 0));
    EXPECT_FALSE (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, -3));
    EXPECT_EQ (hex (reply), "AA");
}

// Twenty polls, about 100 ms, are waited out in vain. The call reports failure and does not empty
// the reply.
TEST_F (MidiTransfer, WithoutAnAnswerTheReplyIsLeftAlone)
{
    answerWith ({});
    juce::Array<juce::uint8> reply = bytes ("AA BB");

    EXPECT_FALSE (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, 20));
    EXPECT_EQ (hex (reply), "AA BB");
    EXPECT_EQ (lastReceived(), "F0 00 5E 17 00 3A 03 F7") << "the request still went out";
}

TEST_F (MidiTransfer, OnlyDataAnswersAreCollected)
{
    struct Case
    {
        const char* answer;
        const char* collected; // null: not collected, the call fails
    };

    // To be collected, an answer needs the right maker and model and a command other than 01, 53
    // and 54. Other commands pass without being known: 55 is collected just like 02.
    const Case cases[] = {
        { "F0 00 5E 17 00 3A 02 10 20 F7", "00 5E 17 00 3A 02 10 20" },
        { "F0 00 5E 17 00 3A 55 F7", "00 5E 17 00 3A 55" },
        { "F0 00 5E 17 00 3A F7", "00 5E 17 00 3A" }, // five data bytes: its "command" is the F7
        { "F0 00 5E 17 00 3A 01 F7", nullptr },       // identity answer
        { "F0 00 5E 17 00 3A 53 12 F7", nullptr },    // erase done
        { "F0 00 5E 17 00 3A 54 F7", nullptr },       // block acknowledgement
        { "F0 00 5E 17 00 3B 02 10 20 F7", nullptr }, // another model
        { "F0 00 5E 18 00 3A 02 10 20 F7", nullptr }, // another maker
        { "F0 00 5E F7", nullptr },                   // too short
        { "F0 00 5E 17 00 F7", nullptr },
        { "90 3C 64", nullptr }, // note-on
        { "F8", nullptr },       // clock
    };

    for (const auto& c : cases)
    {
        answerWith ({ c.answer });
        juce::Array<juce::uint8> reply = bytes ("AA");
        // Cases that expect nothing have no answer to end the wait, so they get 20 polls instead
        // of 500. That keeps the nine of them under a second or so.
        const auto polls = c.collected != nullptr ? patientPolls : 20;

        EXPECT_EQ (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, polls), c.collected != nullptr) << c.answer;
        EXPECT_EQ (hex (reply), c.collected != nullptr ? c.collected : "AA") << c.answer;
    }
}

TEST_F (MidiTransfer, EraseDoneAndBlockAckAreEventsThatResetWhenTaken)
{
    // Neither event may be pending after connecting: the identity answer must not set one.
    EXPECT_FALSE (link.pollEraseDone());
    EXPECT_FALSE (link.waitForBlockAck (0));

    answerWith ({ "F0 00 5E 17 00 3A 53 12 F7" });
    ASSERT_TRUE (link.sendSysEx (bytes ("F0 00 5E 17 00 3A 51 01 F7")));
    // pollEraseDone does not wait, so the answer must have been delivered before it is asked.
    ASSERT_TRUE (service.flush());
    EXPECT_TRUE (link.pollEraseDone());
    // The first call took the event. A second true would let one erase answer stand for two
    // erases.
    EXPECT_FALSE (link.pollEraseDone());
    EXPECT_FALSE (link.waitForBlockAck (0)) << "erase done is not a block acknowledgement";

    answerWith ({ "F0 00 5E 17 00 3A 54 F7" });
    ASSERT_TRUE (link.sendSysEx (bytes ("F0 00 5E 17 00 3A 52 00 01 F7")));
    // No flush is needed here, since this call waits for the acknowledgement itself.
    EXPECT_TRUE (link.waitForBlockAck (4000));
    EXPECT_FALSE (link.waitForBlockAck (0));
    EXPECT_FALSE (link.pollEraseDone());

    // Another model's signals are not ours.
    answerWith ({ "F0 00 5E 17 00 3B 53 F7", "F0 00 5E 17 00 3B 54 F7" });
    ASSERT_TRUE (link.sendSysEx (bytes ("F0 00 5E 17 00 3A 52 00 01 F7")));
    // Without this flush the two checks below could pass merely because the signals had not
    // arrived yet.
    ASSERT_TRUE (service.flush());
    EXPECT_FALSE (link.pollEraseDone());
    EXPECT_FALSE (link.waitForBlockAck (0));
}

// The device sends a data answer to a block, before any request is made. It must not turn up in
// the reply to the request that follows.
TEST_F (MidiTransfer, AnswersBeforeTheRequestAreNotTakenForItsReply)
{
    answerWith ({ "F0 00 5E 17 00 3A 02 0A 0B F7" });
    ASSERT_TRUE (link.sendSysEx (bytes ("F0 00 5E 17 00 3A 52 00 01 F7")));
    // Makes sure the early answer has reached the link before the request goes out; otherwise it
    // could arrive during the wait and count as a reply.
    ASSERT_TRUE (service.flush());

    // Different data from the early answer, 10 20 instead of 0A 0B, so the reply tells which of
    // the two was taken.
    answerWith ({ "F0 00 5E 17 00 3A 02 10 20 F7" });
    juce::Array<juce::uint8> reply;
    EXPECT_TRUE (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, patientPolls));
    EXPECT_EQ (hex (reply), "00 5E 17 00 3A 02 10 20");
}

//==============================================================================
TEST (MidiReplies, SeveralAnswersInOneWaitAreAppended)
{
    // Polls of 30 ms and two answers 5 ms after the request: both are in
    // before the first poll ends.
    sim::VirtualMidiService service;
    sim::ScriptedDevice device (
        service, "Device", identityThen ([]() -> std::vector<juce::MidiMessage> { return { messageOf ("F0 00 5E 17 00 3A 02 01 F7"), messageOf ("F0 00 5E 17 00 3A 04 02 03 F7") }; }),
        5);
    midi::Midi link (midi::Protocol::shortForm, service, midi::Pacing { 3.0 });
    ASSERT_TRUE (link.connect (pedalId));

    juce::Array<juce::uint8> reply;
    EXPECT_TRUE (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, 20));
    // Seven bytes of the first answer, then eight of the second, in order of arrival. Each keeps
    // its own header, and nothing marks the border between them.
    EXPECT_EQ (hex (reply), "00 5E 17 00 3A 02 01 00 5E 17 00 3A 04 02 03");
}

TEST (MidiReplies, AFloodOfAnswersIsCappedAndTheNextRequestStillWorks)
{
    // Ten answers of 1000 data bytes to one request: four fit, six are dropped.
    std::vector<juce::uint8> big { 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x02 };
    // 1001 bytes are F0 and 1000 data bytes; the F7 that follows is not counted as data either.
    big.resize (1001, 0x11);
    big.push_back (0xF7);

    // Atomic because the device's rule reads it while the test changes it. The rule holds it and
    // `big` by reference, so both are declared before the device.
    std::atomic<bool> flood { true };
    sim::VirtualMidiService service;
    sim::ScriptedDevice device (service, "Device", identityThen ([&]() -> std::vector<juce::MidiMessage> {
        if (! flood)
            return { messageOf ("F0 00 5E 17 00 3A 02 00 01 30 02 10 F7") };

        return std::vector<juce::MidiMessage> (10, juce::MidiMessage (big.data(), (int) big.size())); }));
    midi::Midi link (midi::Protocol::shortForm, service, halfTime);
    ASSERT_TRUE (link.connect (pedalId));

    juce::Array<juce::uint8> reply;
    EXPECT_TRUE (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, patientPolls));
    // The call may return before all ten answers are in. The dropped ones can be counted once the
    // service has delivered the rest.
    ASSERT_TRUE (service.flush());

    // Four answers make 4000 bytes and a fifth would make 5000, past the cap of 4096. The reply
    // may be copied before the fourth is in, so its size is checked as a limit and a multiple of
    // 1000.
    EXPECT_LE (reply.size(), midi::Midi::maxReplyBytes);
    EXPECT_EQ (reply.size() % 1000, 0) << "only whole answers are kept";
    EXPECT_EQ (link.getDroppedAnswerCount(), 6);

    flood = false;
    EXPECT_TRUE (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, patientPolls));
    // The array still held the flood's answers before this call: the new reply replaces them, and
    // a full buffer does not block the next request.
    EXPECT_EQ (hex (reply), "00 5E 17 00 3A 02 00 01 30 02 10");
}

TEST (MidiReplies, TheCapKeepsAReplyOf4096BytesAndNoMore)
{
    // Two answers to one request; the second brings the reply to the cap or
    // one byte past it.
    struct Case
    {
        int secondAnswerBytes;
        int dropped;
    };
    // 4000 + 96 = 4096 bytes are kept. With 97 the sum is 4097, and the second answer is dropped
    // whole rather than cut.
    for (const auto c : { Case { 96, 0 }, Case { 97, 1 } })
    {
        sim::VirtualMidiService service;
        sim::ScriptedDevice device (service, "Device", identityThen ([&c]() -> std::vector<juce::MidiMessage> {
                                        return { answerOfSize (4000), answerOfSize (c.secondAnswerBytes) };
                                    }));
        midi::Midi link (midi::Protocol::shortForm, service, halfTime);
        ASSERT_TRUE (link.connect (pedalId));

        juce::Array<juce::uint8> reply;
        EXPECT_TRUE (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, patientPolls));
        // Once the service has delivered both, the second was kept or dropped.
        ASSERT_TRUE (service.flush());
        EXPECT_EQ (link.getDroppedAnswerCount(), c.dropped) << c.secondAnswerBytes << " bytes after 4000";
    }
}

TEST (MidiReplies, AnAnswerDuringTheLastPollCountsAsNone)
{
    // Polls of 200 ms (and the link's identity wait, 6 s), and the answer
    // 5 ms after the request: it comes during the first poll, which with one
    // poll is the last one.
    const midi::Pacing slowPolls { 20.0 };
    // With one poll nothing looks at the answer after the wait, so the call fails. With two, the
    // answer from the first 200 ms is found by the second.
    for (const auto& [polls, answered] : { std::pair { 1, false }, std::pair { 2, true } })
    {
        sim::VirtualMidiService service;
        sim::ScriptedDevice device (service, "Device", identityThen ([]() -> std::vector<juce::MidiMessage> {
                                        return { messageOf ("F0 00 5E 17 00 3A 02 01 F7") };
                                    }),
                                    5);
        midi::Midi link (midi::Protocol::shortForm, service, slowPolls);
        ASSERT_TRUE (link.connect (pedalId));

        juce::Array<juce::uint8> reply;
        EXPECT_EQ (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, polls), answered) << polls << " polls";
    }
}

TEST (MidiReplies, TheLinkCanGoWhileAnswersKeepComing)
{
    sim::VirtualMidiService service;
    sim::ScriptedDevice device (service, "Device", identityThen ([]() -> std::vector<juce::MidiMessage> { return std::vector<juce::MidiMessage> (200, messageOf ("F0 00 5E 17 00 3A 02 01 02 03 F7")); }));

    for (int round = 0; round < 20; ++round)
    {
        // Declared inside the loop, so the link is destroyed at the end of each round, possibly
        // with many of the 200 answers still on their way.
        midi::Midi link (midi::Protocol::shortForm, service, halfTime);
        ASSERT_TRUE (link.connect (pedalId));
        juce::Array<juce::uint8> reply;
        // The result is ignored on purpose: with a single poll, either outcome is allowed.
        link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, 1);
        // Whole answers only, 9 data bytes each (none at all when the one
        // poll ended first).
        EXPECT_EQ (reply.size() % 9, 0) << reply.size();
    }

    EXPECT_TRUE (service.flush());
    // Every link has closed its ports. The device, which still exists here, does not count as
    // open.
    EXPECT_EQ (service.getOpenCount(), 0);
}

TEST (MidiReplies, RepliesStayWholeUnderSteadyTraffic)
{
    // Each request brings five answers while the caller copies: every reply
    // holds whole answers only.
    sim::VirtualMidiService service;
    sim::ScriptedDevice device (service, "Device", identityThen ([]() -> std::vector<juce::MidiMessage> { return std::vector<juce::MidiMessage> (5, messageOf ("F0 00 5E 17 00 3A 02 7F 7F 7F 7F F7")); }));
    midi::Midi link (midi::Protocol::shortForm, service, halfTime);
    ASSERT_TRUE (link.connect (pedalId));

    for (int round = 0; round < 50; ++round)
    {
        juce::Array<juce::uint8> reply;
        ASSERT_TRUE (link.sendAndReceive (Protocol::makeVersionRequest (pedalId, Protocol::shortForm), reply, 5000));
        // An empty reply would pass the remainder check and skip the loop below, so it is ruled
        // out first.
        ASSERT_FALSE (reply.isEmpty());
        ASSERT_EQ (reply.size() % 10, 0) << round;

        // An answer has 10 data bytes and 5E is its second, so it must stand at 1, 11, 21 and so
        // on. A torn or interleaved answer would shift it.
        for (int i = 0; i < reply.size(); i += 10)
            ASSERT_EQ (reply[i + 1], 0x5E) << round;
    }
}
