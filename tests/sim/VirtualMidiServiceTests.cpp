/*
 * Checks a virtual MIDI service that stands in for the system's ports, from both ends of a
 * connection. Messages sent through an opened output reach a device object, and messages the
 * service sends to the host reach the callback of a started input. Delivery is asynchronous, so
 * the tests flush the service, or wait for an event or a count, before they read what was
 * recorded. Recorder and DeviceEar keep those records under a lock. The remaining tests cover port
 * identity, the timing of messages and the order in which handles, callbacks and the service may
 * end.
 */
#include "sim/VirtualMidiService.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <thread>

using testsupport::hex;
using testsupport::messageOf;

namespace
{
/** The host's side: records what arrives and on which thread. */
class Recorder final : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        // Signalled on entry, before the message is stored, so a thread that waits for it cannot
        // yet rely on finding the message in the list. The pause comes before the lock, which
        // keeps a slow callback from blocking the getters.
        arrived.signal();
        juce::Thread::sleep (pauseMs);

        const std::lock_guard<std::mutex> sl (lock);
        // Both lists grow under one lock, so the same index in each belongs to the same message.
        messages.push_back (hex (message));
        threads.push_back (std::this_thread::get_id());
    }

    std::vector<juce::String> getMessages() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        // Returns a copy, so the caller can go through it without the lock while more messages
        // arrive.
        return messages;
    }

    std::vector<std::thread::id> getThreads() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return threads;
    }

    int pauseMs = 0;
    juce::WaitableEvent arrived;

private:
    mutable std::mutex lock;
    std::vector<juce::String> messages;
    std::vector<std::thread::id> threads;
};

/** The device's side. */
class DeviceEar final : public sim::VirtualMidiService::Device
{
public:
    void receivedFromHost (const juce::String& output, const juce::MidiMessage& message, double sentAtMs) override
    {
        const std::lock_guard<std::mutex> sl (lock);
        // Keeps the sending time handed over by the service instead of reading the clock, so delay
        // on the way to the device does not enter the record.
        heard.push_back ({ output, hex (message), sentAtMs });
    }

    struct Heard
    {
        juce::String output, message;
        double sentAtMs;
    };

    std::vector<Heard> getHeard() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return heard;
    }

private:
    mutable std::mutex lock;
    std::vector<Heard> heard;
};

juce::StringArray names (const juce::Array<juce::MidiDeviceInfo>& ports)
{
    juce::StringArray result;

    for (const auto& port : ports)
        result.add (port.name);

    return result;
}
} // namespace

//==============================================================================
TEST (VirtualMidiService, PortsAppearVanishAndAreRenamed)
{
    sim::VirtualMidiService service;
    DeviceEar ear;

    const auto inA = service.addInputPort ("A");
    const auto outA = service.addOutputPort ("A", &ear);
    const auto inB = service.addInputPort ("B");

    EXPECT_EQ (names (service.getInputPorts()), juce::StringArray ({ "A", "B" }));
    EXPECT_EQ (names (service.getOutputPorts()), juce::StringArray ({ "A" }));
    EXPECT_EQ (service.getInputPorts()[0].identifier, inA);
    EXPECT_NE (inA, outA);
    EXPECT_NE (inA, inB);

    // Renaming keeps the port's identifier and its place in the list, unlike removing and adding
    // it again, which gives a new identifier and a place at the end.
    service.renamePort (inB, "B2");
    EXPECT_EQ (names (service.getInputPorts()), juce::StringArray ({ "A", "B2" }));

    service.removePort (inA);
    EXPECT_FALSE (service.hasPort (inA));
    EXPECT_EQ (names (service.getInputPorts()), juce::StringArray ({ "B2" }));

    // A port that comes back is a new port.
    const auto inAAgain = service.addInputPort ("A");
    EXPECT_NE (inAAgain, inA);
    EXPECT_EQ (names (service.getInputPorts()), juce::StringArray ({ "B2", "A" }));
}

TEST (VirtualMidiService, NumberedLikeAlsaADeviceThatComesBackTakesTheLowestFreeCard)
{
    sim::VirtualMidiService service;
    // Set before the first port is added, because the numbering shapes the identifiers that ports
    // receive.
    service.setNumbersLikeAlsa (true);
    DeviceEar earA, earB;

    // Two devices of one name: cards 0 and 1, clients 16 and 20, one
    // identifier for both ports of each.
    const auto inA = service.addInputPort ("Pedal");
    const auto outA = service.addOutputPort ("Pedal", &earA);
    const auto inB = service.addInputPort ("Pedal");
    const auto outB = service.addOutputPort ("Pedal", &earB);
    EXPECT_EQ (inA + " " + outA + " " + inB + " " + outB, "16-0 16-0 20-0 20-0");

    // Either direction opens under the shared identifier, and traffic goes
    // to its own device and back.
    Recorder recorder;
    // The identifier 20-0 names both ports of the second device; the call used to open it decides
    // the direction.
    auto input = service.openInput (inB, &recorder);
    auto output = service.openOutput (outB);
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    input->start();
    output->sendMessageNow (messageOf ("F0 01 F7"));
    service.sendToHost (inB, messageOf ("F0 02 F7"));
    ASSERT_TRUE (service.flush());
    EXPECT_TRUE (earA.getHeard().empty());
    ASSERT_EQ (earB.getHeard().size(), 1u);
    EXPECT_EQ (recorder.getMessages(), std::vector<juce::String> ({ "F0 02 F7" }));

    // A leaves, then B; B comes back first and takes card 0, A's old
    // numbers, and A then card 1, B's. Handles opened on B's old ports
    // reach neither.
    service.removePort (inA);
    EXPECT_FALSE (service.hasPort (inA)) << "both of the device's ports go";
    // Both cards must be free before the next ports are added. If A still held card 0, B would
    // come back on card 1 with its old number, and the exchange of numbers would not happen.
    service.removePort (inB);
    EXPECT_EQ (service.addInputPort ("Pedal"), "16-0");
    EXPECT_EQ (service.addOutputPort ("Pedal", &earB), "16-0");
    EXPECT_EQ (service.addInputPort ("Pedal"), "20-0");
    EXPECT_EQ (service.addOutputPort ("Pedal", &earA), "20-0");
    // This handle was opened when 20-0 belonged to B. The same identifier now belongs to A, so a
    // handle that looked up its port by identifier on each send would reach earA. It must stay
    // tied to the port it was opened on.
    output->sendMessageNow (messageOf ("F0 03 F7"));
    ASSERT_TRUE (service.flush());
    EXPECT_TRUE (earA.getHeard().empty()) << "a handle on a vanished port reached the device under its numbers";
    EXPECT_EQ (earB.getHeard().size(), 1u);

    // A device of another name takes the next free card.
    EXPECT_EQ (service.addInputPort ("Keys"), "24-0");
}

TEST (VirtualMidiService, OpeningFailsForRefusingMissingOrWrongWayPorts)
{
    sim::VirtualMidiService service;
    Recorder recorder;
    const auto in = service.addInputPort ("A");
    const auto out = service.addOutputPort ("A", nullptr);

    service.setRefusesToOpen (in, true);
    service.setRefusesToOpen (out, true);
    EXPECT_EQ (service.openInput (in, &recorder), nullptr);
    EXPECT_EQ (service.openOutput (out), nullptr);

    // The refusals are lifted first, so that the null results below can only come from the wrong
    // direction or the unknown identifier.
    service.setRefusesToOpen (in, false);
    service.setRefusesToOpen (out, false);
    EXPECT_EQ (service.openInput (out, &recorder), nullptr);
    EXPECT_EQ (service.openOutput (in), nullptr);
    EXPECT_EQ (service.openInput ("nothing", &recorder), nullptr);

    auto input = service.openInput (in, &recorder);
    auto output = service.openOutput (out);
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    EXPECT_EQ (service.getOpenCount (in), 1);
    EXPECT_EQ (service.getOpenCount (out), 1);

    // Destroying a handle is what closes the port; the count without an argument covers all ports
    // together.
    input.reset();
    output.reset();
    EXPECT_EQ (service.getOpenCount(), 0);
}

TEST (VirtualMidiService, DeliversInOrderOnItsOwnThreadOnlyWhileStarted)
{
    sim::VirtualMidiService service;
    Recorder recorder;
    const auto in = service.addInputPort ("A");
    // Declared after the recorder and therefore destroyed before it. The input holds a pointer to
    // its callback, so the callback has to live longer.
    auto input = service.openInput (in, &recorder);

    // A message for an input that is not started is dropped, not kept for later: the count of 51
    // further down does not include it.
    service.sendToHost (in, messageOf ("90 01 01"));
    ASSERT_TRUE (service.flush());
    EXPECT_TRUE (recorder.getMessages().empty()) << "not started yet";

    input->start();
    // Sent first but due later: it arrives after the others, however slowly
    // this thread queues them.
    service.sendToHost (in, messageOf ("90 02 02"), 1000);
    for (int i = 0; i < 50; ++i)
        service.sendToHost (in, juce::MidiMessage::noteOn (1, i, (juce::uint8) 1));

    // Waits for the count because the last message is due only after a second. The loop ends once
    // 50 notes and the delayed message are in, or after about ten seconds, and the check below
    // then fails.
    for (int wait = 0; wait < 1000 && recorder.getMessages().size() < 51; ++wait)
        juce::Thread::sleep (10);

    const auto messages = recorder.getMessages();
    ASSERT_EQ (messages.size(), 51u);

    // The note numbers run from 0 to 49, so each message is distinct and any swap or loss shows up
    // at its index.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (messages[(size_t) i], hex (juce::MidiMessage::noteOn (1, i, (juce::uint8) 1)));

    EXPECT_EQ (messages.back(), "90 02 02") << "the delayed message comes last";

    for (const auto& thread : recorder.getThreads())
        EXPECT_NE (thread, std::this_thread::get_id());

    input->stop();
    service.sendToHost (in, messageOf ("90 03 03"));
    ASSERT_TRUE (service.flush());
    EXPECT_EQ (recorder.getMessages().size(), 51u) << "stopped";

    // Started again so that the silence that follows is due to the removed port and not to the
    // earlier stop.
    input->start();
    service.removePort (in);
    service.sendToHost (in, messageOf ("90 04 04"));
    ASSERT_TRUE (service.flush());
    EXPECT_EQ (recorder.getMessages().size(), 51u) << "the port vanished";
}

TEST (VirtualMidiService, ASharedInputThreadEndsLateAsJucesAlsaOneDoes)
{
    // The backend's one input thread: an input started while it still ends
    // is never heard; once every handle has closed, the next input is.
    sim::VirtualMidiService service;
    // So long that the ending thread cannot finish by itself during the test; only closing every
    // handle clears it.
    service.setSharedInputThread (600000);
    const auto in = service.addInputPort ("A");
    const auto out = service.addOutputPort ("A", nullptr);
    // Compares the count before and after, so it also works for a recorder that already holds
    // messages. The flush is checked with EXPECT because ASSERT cannot be used in a lambda that
    // returns a value.
    const auto heard = [&] (Recorder& recorder) {
        const auto before = recorder.getMessages().size();
        service.sendToHost (in, messageOf ("90 01 01"));
        EXPECT_TRUE (service.flush());
        return recorder.getMessages().size() > before;
    };

    Recorder first, second, third, fourth;
    auto output = service.openOutput (out);
    auto input = service.openInput (in, &first);
    input->start();
    EXPECT_TRUE (heard (first));

    // The last input closes while the output keeps the client: the thread is ending.
    input.reset();
    // The old input is reset in a separate step before this. A plain assignment would open the new
    // input first and close the old one afterwards, so the last input would never have closed and
    // the thread would not be ending.
    input = service.openInput (in, &second);
    input->start();
    EXPECT_FALSE (heard (second)) << "an input started while the thread ended was heard";

    // A second input beside it starts nothing either: the thread has not ended yet.
    auto another = service.openInput (in, &third);
    another->start();
    EXPECT_FALSE (heard (third));

    // Every handle closed: the client and its thread are gone.
    another.reset();
    input.reset();
    output.reset();
    input = service.openInput (in, &fourth);
    input->start();
    EXPECT_TRUE (heard (fourth)) << "a fresh input after everything closed went unheard";
}

TEST (VirtualMidiService, StopDoesNotWaitForARunningCallbackButDestructionDoes)
{
    // A callback that runs until the test lets it go, then takes a while more.
    struct HeldCallback final : public juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override
        {
            ++calls;
            entered.signal();
            // The limit keeps a failing test from hanging for ever if the callback is never
            // released.
            release.wait (60000);
            juce::Thread::sleep (lingerMs);
            // Read as the callback's last act before it reports itself finished. If the
            // destruction has already returned by then, it did not wait, and the flag records it.
            destroyedBeforeItEnded = destroyed.load();
            finished = true;
        }

        std::atomic<int> calls { 0 };
        juce::WaitableEvent entered, release;
        int lingerMs = 0;
        std::atomic<bool> finished { false }, destroyed { false }, destroyedBeforeItEnded { false };
    };

    sim::VirtualMidiService service;
    HeldCallback callback;
    const auto in = service.addInputPort ("A");
    auto input = service.openInput (in, &callback);
    input->start();

    service.sendToHost (in, messageOf ("90 01 01"));
    ASSERT_TRUE (callback.entered.wait (10000)) << "the message never arrived";

    // stop returns while the callback still runs, as JUCE's does.
    juce::WaitableEvent stopReturned;
    // Runs on its own thread so that a stop that blocks shows up as a timeout and does not hang
    // the test.
    std::thread stopper ([&] { input->stop(); stopReturned.signal(); });
    const auto returned = stopReturned.wait (10000);

    // If stop is stuck behind the callback, releasing the callback lets it return. Without this
    // the join below would wait until the callback's own limit runs out. The ASSERT comes after
    // the join because destroying a thread that has not been joined ends the program.
    if (! returned)
        callback.release.signal();

    stopper.join();
    ASSERT_TRUE (returned) << "stop waited for the running callback";
    EXPECT_FALSE (callback.finished.load());

    // Nothing new is delivered after stop.
    service.sendToHost (in, messageOf ("90 02 02"));

    // Destruction waits for the callback, however long it takes after it is let go.
    callback.lingerMs = 100;
    juce::WaitableEvent destroying;
    std::thread destroyer ([&] {
                               destroying.signal();
                               input.reset();
                               callback.destroyed = true; });
    ASSERT_TRUE (destroying.wait (10000));
    // Released only once the destroyer is about to reset the input. Released earlier, the callback
    // could finish before the destruction began, and the test would show nothing. The 100 ms it
    // lingers give the reset time to start while the callback still runs.
    callback.release.signal();
    destroyer.join();

    EXPECT_TRUE (callback.finished.load());
    EXPECT_FALSE (callback.destroyedBeforeItEnded.load()) << "the input was destroyed while its callback still ran";
    ASSERT_TRUE (service.flush());
    EXPECT_EQ (callback.calls.load(), 1) << "delivered after stop";
}

TEST (VirtualMidiService, OutputsReachTheirDeviceWithTheSendingTime)
{
    sim::VirtualMidiService service;
    DeviceEar ear;
    const auto out = service.addOutputPort ("A", &ear);
    auto output = service.openOutput (out);

    const auto before = juce::Time::getMillisecondCounterHiRes();
    output->sendMessageNow (messageOf ("F0 01 02 F7"));
    output->sendMessageNow (messageOf ("F0 03 F7"));
    ASSERT_TRUE (service.flush());

    const auto heard = ear.getHeard();
    ASSERT_EQ (heard.size(), 2u);
    EXPECT_EQ (heard[0].output, out);
    EXPECT_EQ (heard[0].message, "F0 01 02 F7");
    EXPECT_EQ (heard[1].message, "F0 03 F7");
    // The device gets the time of sending on the clock that was read above, so the values can be
    // compared directly: before, then the first message, then the second.
    EXPECT_GE (heard[0].sentAtMs, before);
    EXPECT_LE (heard[0].sentAtMs, heard[1].sentAtMs);

    service.removePort (out);
    // The handle outlives its port; sending through it is allowed and has no effect.
    output->sendMessageNow (messageOf ("F0 04 F7"));
    ASSERT_TRUE (service.flush());
    EXPECT_EQ (ear.getHeard().size(), 2u) << "a vanished port carries nothing";
}

TEST (VirtualMidiService, ABridgeMayGiveEachMessageTheTimeItArrivedOnTheRealLink)
{
    sim::VirtualMidiService service;
    DeviceEar ear;
    const auto out = service.addOutputPort ("A", &ear);
    auto output = service.openOutput (out);

    // Timestamps in the past, as a bridge from a real link sets them.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    auto stamped = [] (const char* bytes, double timeMs) {
        auto message = messageOf (bytes);
        message.setTimeStamp (timeMs);
        return message;
    };

    output->sendMessageNow (stamped ("F0 01 F7", now - 500.0));
    // The first message may still be queued when this switch is set, yet it must keep the time at
    // which it was sent. The choice between clock and timestamp is therefore made on sending, not
    // on delivery.
    service.setSendTimesFromMessages (true);
    output->sendMessageNow (stamped ("F0 02 F7", now - 400.0));
    output->sendMessageNow (stamped ("F0 03 F7", now - 340.0));
    output->sendMessageNow (messageOf ("F0 04 F7")); // no timestamp: sent now
    ASSERT_TRUE (service.flush());

    const auto heard = ear.getHeard();
    ASSERT_EQ (heard.size(), 4u);
    EXPECT_GE (heard[0].sentAtMs, now) << "without the setting a timestamp is ignored";
    EXPECT_DOUBLE_EQ (heard[1].sentAtMs, now - 400.0);
    // Both stamps are kept exactly, so the 60 ms between the two messages on the real link survive
    // however quickly they were sent here.
    EXPECT_DOUBLE_EQ (heard[2].sentAtMs, now - 340.0);
    EXPECT_GE (heard[3].sentAtMs, now);
}

TEST (VirtualMidiService, FlushWaitsForAnswersToAnswers)
{
    // A device that answers on its input port: flush covers the answer too.
    struct Echo final : public sim::VirtualMidiService::Device
    {
        // Queues a new message from within a delivery. Flush must therefore go on until nothing is
        // left, not merely handle what was queued when it was called.
        void receivedFromHost (const juce::String&, const juce::MidiMessage& message, double) override { service->sendToHost (in, message); }
        sim::VirtualMidiService* service = nullptr;
        juce::String in;
    };

    sim::VirtualMidiService service;
    Echo echo;
    // The service and the input's identifier are filled in before the output port exists, so no
    // message can reach the device while they are unset.
    echo.service = &service;
    echo.in = service.addInputPort ("Echo");
    const auto out = service.addOutputPort ("Echo", &echo);

    Recorder recorder;
    auto input = service.openInput (echo.in, &recorder);
    input->start();
    auto output = service.openOutput (out);

    for (int i = 0; i < 10; ++i)
        output->sendMessageNow (messageOf ("F0 7E F7"));

    ASSERT_TRUE (service.flush());
    EXPECT_EQ (recorder.getMessages().size(), 10u);
}

TEST (VirtualMidiService, ForgottenActionsNeverRun)
{
    sim::VirtualMidiService service;
    std::atomic<int> ran { 0 };
    // Only its address matters: it is the key under which actions are registered and later
    // forgotten.
    int owner = 0;

    service.callAfter (
        30, [&] { ran += 1; },
        &owner);
    // Has no owner, so forgetting must leave it alone. The increments tell the outcomes apart: 10
    // is right, 11 means the forgotten action ran too, and 1 means the wrong one was removed.
    service.callAfter (30, [&] { ran += 10; });
    service.forget (&owner);

    juce::WaitableEvent later;
    // Due after the two others, so once it signals, both have had their turn.
    service.callAfter (60, [&] { later.signal(); });
    ASSERT_TRUE (later.wait (5000));
    EXPECT_EQ (ran.load(), 10);
}

TEST (VirtualMidiService, PortsMayOutliveTheService)
{
    Recorder recorder;
    std::unique_ptr<midi::PortLayer::Input> input;
    std::unique_ptr<midi::PortLayer::Output> output;

    {
        sim::VirtualMidiService service;
        // The handles are declared outside this block, so the service is destroyed while both are
        // still open and the input is started.
        input = service.openInput (service.addInputPort ("A"), &recorder);
        output = service.openOutput (service.addOutputPort ("A", nullptr));
        input->start();
    }

    // With the service gone, sending, stopping and closing must do nothing harmful. The recorder
    // is declared first, so it outlives the input that points to it.
    output->sendMessageNow (messageOf ("90 01 01"));
    input->stop();
    input.reset();
    output.reset();
    EXPECT_TRUE (recorder.getMessages().empty());
}
