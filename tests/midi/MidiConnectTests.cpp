#include "midi/LinkTiming.h"
#include "midi/Midi.h"
#include "midi/Protocol.h"
#include "sim/ScriptedDevice.h"
#include "sim/SimulatedPedal.h"
#include "support/Bytes.h"
#include "support/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <atomic>

using testsupport::bytes;
using testsupport::hex;

namespace
{
// The link's waits at the lowest pace a scaled run gives them: half the
// identity wait is long enough for an answer on a loaded machine.
const midi::Pacing halfTime { midi::Pacing::lowestLinkScale };
constexpr juce::uint16 pedalId = 0x003A;
const juce::String bootName { "VelvetStack42 boot" };

// A device of another kind that answers an identity request correctly.
using testsupport::answersIdentity;

double millisecondsSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }
} // namespace

class MidiConnect : public ::testing::Test
{
protected:
    juce::String connectedName()
    {
        juce::String name;
        link.getDeviceName (name);
        return name;
    }

    sim::VirtualMidiService service;
    midi::Midi link { midi::Protocol::shortForm, service, halfTime };
};

//==============================================================================
TEST_F (MidiConnect, WithoutAnyPortsFailsAtOnce)
{
    // Every wait stretched to 30 s: one slept would show whatever the load.
    midi::Midi slowTime (midi::Protocol::shortForm, service, midi::Pacing { 100.0 });
    const auto start = juce::Time::getMillisecondCounterHiRes();

    EXPECT_FALSE (slowTime.connect (pedalId));
    EXPECT_LT (millisecondsSince (start), 10000.0) << "an identity wait was slept";
}

TEST_F (MidiConnect, PortsWithoutSameNamedPartnersAreNeverTried)
{
    // The pedal's output differs only in letter case, a lone input and a lone
    // output stand beside it: no pair to try, so no wait either.
    sim::SimulatedPedal pedal (service, {}, halfTime);
    service.renamePort (pedal.getOutputPortId(), "VelvetStack42 Boot");
    service.addInputPort ("Keyboard");
    sim::ScriptedDevice synth (service, "Synth", answersIdentity (pedalId));
    service.removePort (synth.getInputPortId());

    midi::Midi slowTime (midi::Protocol::shortForm, service, midi::Pacing { 100.0 });
    const auto start = juce::Time::getMillisecondCounterHiRes();

    EXPECT_FALSE (slowTime.connect (pedalId));
    EXPECT_LT (millisecondsSince (start), 10000.0) << "an identity wait was slept";
    ASSERT_TRUE (service.flush());
    EXPECT_TRUE (pedal.getReceived().empty());
    EXPECT_EQ (synth.getReceivedCount(), 0);
    EXPECT_EQ (service.getOpenCount(), 0);
}

TEST_F (MidiConnect, FindsThePedalWithEitherIdentityRequest)
{
    for (const auto form : { midi::Protocol::shortForm, midi::Protocol::longForm })
    {
        sim::VirtualMidiService ownService;
        sim::SimulatedPedal pedal (ownService, {}, halfTime);
        midi::Midi ownLink (form, ownService, halfTime);

        ASSERT_TRUE (ownLink.connect (pedalId)) << form;

        juce::String name;
        ownLink.getDeviceName (name);
        EXPECT_EQ (name, bootName);
        EXPECT_EQ (ownLink.getMidiIdHigh(), 0x00);
        EXPECT_EQ (ownLink.getMidiIdLow(), 0x3A);

        const auto requests = pedal.getReceived (midi::Protocol::identityRequest);
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (hex (requests[0].bytes), form == midi::Protocol::longForm ? "F0 00 5E 17 00 3A 00 00 66 77 F7" : "F0 00 5E 17 00 3A 00 F7");

        // Both ports stay open and the input keeps listening.
        EXPECT_EQ (ownService.getOpenCount (pedal.getInputPortId()), 1);
        EXPECT_EQ (ownService.getOpenCount (pedal.getOutputPortId()), 1);
        juce::Array<juce::uint8> reply;
        EXPECT_TRUE (ownLink.sendAndReceive (midi::Protocol::makeVersionRequest (pedalId, midi::Protocol::shortForm), reply, 500));
    }
}

TEST_F (MidiConnect, AnIdentityAnswerAfterTheWaitIsTooLate)
{
    sim::SimulatedPedal::Config late;
    late.identityDelayMs = 900; // three times the wait
    sim::SimulatedPedal pedal (service, late, halfTime);

    EXPECT_FALSE (link.connect (pedalId));
    EXPECT_EQ (connectedName(), juce::String());
    EXPECT_EQ (service.getOpenCount(), 0);

    // With another pair behind it, connect goes on to that one.
    sim::ScriptedDevice spare (service, "Spare", answersIdentity (pedalId), 0, halfTime);
    EXPECT_TRUE (link.connect (pedalId));
    EXPECT_EQ (connectedName(), "Spare");
    EXPECT_EQ (service.getOpenCount (pedal.getInputPortId()), 0);
}

TEST_F (MidiConnect, PedalNotAnsweringIsNotFound)
{
    sim::SimulatedPedal::Config mute;
    mute.answersIdentity = false;
    sim::SimulatedPedal pedal (service, mute, halfTime);

    EXPECT_FALSE (link.connect (pedalId));
    EXPECT_EQ (pedal.countReceived (midi::Protocol::identityRequest), 1);
    EXPECT_EQ (service.getOpenCount(), 0);
}

TEST_F (MidiConnect, TheSecondOfTwoPairsIsFoundAndTheFirstClosed)
{
    sim::ScriptedDevice silent (service, "USB Keyboard");
    sim::SimulatedPedal pedal (service, {}, halfTime);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (link.connect (pedalId));
    EXPECT_GE (millisecondsSince (start), 140.0) << "the silent pair costs one identity wait";

    EXPECT_EQ (connectedName(), bootName);
    EXPECT_EQ (silent.getReceivedCount(), 1);
    EXPECT_EQ (service.getOpenCount (silent.getInputPortId()), 0);
    EXPECT_EQ (service.getOpenCount (silent.getOutputPortId()), 0);
    EXPECT_EQ (service.getOpenCount (pedal.getInputPortId()), 1);
    EXPECT_EQ (service.getOpenCount(), 2);
}

TEST_F (MidiConnect, TwoDevicesOfOneNameAreTriedCrosswise)
{
    // Two ports of each direction share the name: every input meets every
    // output of that name, in list order. Only the pedal's own pair can hear
    // its answer.
    sim::ScriptedDevice silent (service, bootName);
    sim::SimulatedPedal pedal (service, {}, halfTime);

    ASSERT_TRUE (link.connect (pedalId));
    EXPECT_EQ (silent.getReceivedCount(), 2);
    EXPECT_EQ (pedal.countReceived (midi::Protocol::identityRequest), 2);
    EXPECT_EQ (service.getOpenCount (pedal.getInputPortId()), 1);
    EXPECT_EQ (service.getOpenCount (pedal.getOutputPortId()), 1);
    EXPECT_EQ (service.getOpenCount(), 2);
}

TEST_F (MidiConnect, AnswersThatAreNotThePedalsAreIgnored)
{
    const char* strangers[] = {
        "F0 00 5E 18 00 3A 01 F7", // another maker
        "F0 00 5E 17 00 3B 01 F7", // another model
        "F0 00 5E 17 00 3A 02 F7", // a data answer, not an identity answer
        "F0 00 5E 17 F7",          // too short
        "90 3C 64",                // a note
    };

    for (const auto* answer : strangers)
    {
        sim::VirtualMidiService ownService;
        const auto raw = bytes (answer);
        sim::ScriptedDevice stranger (ownService, "Stranger", sim::ScriptedDevice::answerSysExWith ({ { raw.begin(), raw.end() } }), 0, halfTime);
        sim::SimulatedPedal pedal (ownService, {}, halfTime);
        midi::Midi ownLink (midi::Protocol::shortForm, ownService, halfTime);

        ASSERT_TRUE (ownLink.connect (pedalId)) << answer;
        juce::String name;
        ownLink.getDeviceName (name);
        EXPECT_EQ (name, bootName) << answer;
        EXPECT_EQ (stranger.getReceivedCount(), 1) << answer;
    }
}

TEST_F (MidiConnect, APedalOfAnotherModelIsNotFound)
{
    sim::SimulatedPedal::Config otherModel;
    otherModel.midiId = 0x003B;
    sim::SimulatedPedal pedal (service, otherModel, halfTime);

    EXPECT_FALSE (link.connect (pedalId));
    EXPECT_EQ (pedal.getReceived().size(), 1u);
    EXPECT_EQ (service.getOpenCount(), 0);

    EXPECT_TRUE (link.connect (0x003B));
}

TEST_F (MidiConnect, PortsThatRefuseToOpenAreSkipped)
{
    for (const auto refuseInput : { true, false })
    {
        sim::VirtualMidiService ownService;
        sim::ScriptedDevice stubborn (ownService, "Stubborn", answersIdentity (pedalId), 0, halfTime);
        sim::SimulatedPedal pedal (ownService, {}, halfTime);
        ownService.setRefusesToOpen (refuseInput ? stubborn.getInputPortId() : stubborn.getOutputPortId(), true);
        midi::Midi ownLink (midi::Protocol::shortForm, ownService, halfTime);

        ASSERT_TRUE (ownLink.connect (pedalId)) << refuseInput;
        juce::String name;
        ownLink.getDeviceName (name);
        EXPECT_EQ (name, bootName);
        EXPECT_EQ (stubborn.getReceivedCount(), 0) << "nothing is sent on a half-open pair";
        EXPECT_EQ (ownService.getOpenCount (stubborn.getInputPortId()), 0);
        EXPECT_EQ (ownService.getOpenCount(), 2);
    }
}

TEST_F (MidiConnect, RefusingPedalPortsMeanNoPedal)
{
    sim::SimulatedPedal pedal (service, {}, halfTime);
    service.setRefusesToOpen (pedal.getOutputPortId(), true);

    EXPECT_FALSE (link.connect (pedalId));
    EXPECT_EQ (service.getOpenCount(), 0);

    service.setRefusesToOpen (pedal.getOutputPortId(), false);
    EXPECT_TRUE (link.connect (pedalId));
}

TEST_F (MidiConnect, ASearchTellsPairsThatDidNotOpenFromPairsThatDidNotAnswer)
{
    // Pairs before the first answer are held while asked, those after it are
    // opened beside the held one: both ways tell a pair that did not open
    // (another program holds it) from one that opened and stayed silent.
    sim::ScriptedDevice refusingInput (service, "Held A", answersIdentity (pedalId), 0, halfTime);
    sim::ScriptedDevice silentBefore (service, "Silent A");
    sim::SimulatedPedal pedal (service, {}, halfTime);
    sim::ScriptedDevice refusingOutput (service, "Held B", answersIdentity (pedalId), 0, halfTime);
    sim::ScriptedDevice silentAfter (service, "Silent B");
    service.setRefusesToOpen (refusingInput.getInputPortId(), true);
    service.setRefusesToOpen (refusingOutput.getOutputPortId(), true);

    ASSERT_TRUE (link.connect (pedalId));
    EXPECT_EQ (connectedName(), bootName);

    const auto named = [] (const juce::StringArray& keys) {
        juce::StringArray names;
        for (const auto& key : keys)
            names.add (midi::MidiIf::pairNameOf (key));
        return names.joinIntoString (", ");
    };
    EXPECT_EQ (named (link.getPairsListed()), "Held A, Silent A, " + bootName + ", Held B, Silent B");
    EXPECT_EQ (named (link.getPairsSilent()), "Held A, Silent A, Held B, Silent B") << "a pair that did not open is silent too";
    EXPECT_EQ (named (link.getPairsRefused()), "Held A, Held B");
    EXPECT_EQ (refusingInput.getReceivedCount() + refusingOutput.getReceivedCount(), 0) << "nothing is sent on a half-open pair";

    // Whether a refusing pair opens now: nothing is sent, nothing stays open
    // beside the held pair, and the held pair stays held.
    const auto heldA = link.getPairsRefused()[0];
    EXPECT_FALSE (link.pairOpens (heldA));
    service.setRefusesToOpen (refusingInput.getInputPortId(), false);
    EXPECT_TRUE (link.pairOpens (heldA));
    EXPECT_FALSE (link.pairOpens ("Nowhere\n1\nNowhere\n2")) << "a pair not listed";
    ASSERT_TRUE (service.flush());
    EXPECT_EQ (refusingInput.getReceivedCount(), 0);
    EXPECT_EQ (service.getOpenCount(), 2);
    EXPECT_EQ (connectedName(), bootName);

    // The next search starts afresh.
    service.setRefusesToOpen (refusingOutput.getOutputPortId(), false);
    EXPECT_FALSE (link.connect (pedalId)) << "three pairs answer now";
    EXPECT_TRUE (link.getPairsRefused().isEmpty());
}

//==============================================================================
TEST_F (MidiConnect, DisconnectClosesEverything)
{
    sim::SimulatedPedal pedal (service, {}, halfTime);
    ASSERT_TRUE (link.connect (pedalId));

    link.disconnect();
    EXPECT_EQ (connectedName(), juce::String());
    EXPECT_EQ (service.getOpenCount(), 0);
    EXPECT_FALSE (link.sendSysEx (bytes ("00 5E 17 00 3A 03")));

    link.disconnect(); // harmless twice
    EXPECT_TRUE (link.connect (pedalId));
    EXPECT_EQ (connectedName(), bootName);
}

TEST_F (MidiConnect, ConnectWhileConnectedHoldsOnePairOnly)
{
    sim::SimulatedPedal pedal (service, {}, halfTime);
    ASSERT_TRUE (link.connect (pedalId));
    ASSERT_TRUE (link.connect (pedalId));
    EXPECT_EQ (service.getOpenCount(), 2);

    // The pedal is gone: the next connect ends with nothing open.
    service.removePort (pedal.getInputPortId());
    service.removePort (pedal.getOutputPortId());
    EXPECT_FALSE (link.connect (pedalId));
    EXPECT_EQ (connectedName(), juce::String());
    EXPECT_EQ (service.getOpenCount(), 0);
}

TEST_F (MidiConnect, DestroyingTheLinkClosesItsPorts)
{
    sim::SimulatedPedal pedal (service, {}, halfTime);

    {
        midi::Midi ownLink (midi::Protocol::shortForm, service, halfTime);
        ASSERT_TRUE (ownLink.connect (pedalId));
        EXPECT_EQ (service.getOpenCount(), 2);
    }

    EXPECT_EQ (service.getOpenCount(), 0);
}

//==============================================================================
namespace
{
/** The virtual service with an input thread that, once asked to, takes its
    time over each message: the message has started to be delivered, the link
    has not seen it yet. */
class SlowInputPorts final : public midi::PortLayer
{
public:
    explicit SlowInputPorts (midi::PortLayer& portsToUse) : ports (portsToUse) {}

    juce::Array<juce::MidiDeviceInfo> getInputPorts() override { return ports.getInputPorts(); }
    juce::Array<juce::MidiDeviceInfo> getOutputPorts() override { return ports.getOutputPorts(); }
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override { return ports.openOutput (identifier); }

    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback* callback) override
    {
        slow.target = callback;
        return ports.openInput (identifier, &slow);
    }

    struct SlowCallback final : public juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
        {
            const bool slowly = holding.load();

            if (slowly)
            {
                entered.signal();
                juce::Thread::sleep (200);
            }

            target->handleIncomingMidiMessage (source, message);

            if (slowly)
                delivered = true;
        }

        juce::MidiInputCallback* target = nullptr;
        std::atomic<bool> holding { false }, delivered { false };
        juce::WaitableEvent entered;
    };

    SlowCallback slow;

private:
    midi::PortLayer& ports;
};
} // namespace

TEST (MidiPorts, TheLinkLetsGoOfItsInputOnlyOnceAnAnswerInDeliveryHasReachedIt)
{
    // Stopping an input does not wait for a callback that is running; only
    // destroying it does. A link that only stopped its input would return here
    // while the answer is still on its way into it (and, destroyed, be called
    // after its end).
    for (const auto* way : { "disconnect", "destruction" })
    {
        sim::VirtualMidiService service;
        sim::SimulatedPedal pedal (service, {}, halfTime);
        SlowInputPorts ports (service);
        auto link = std::make_unique<midi::Midi> (midi::Protocol::shortForm, ports, halfTime);
        ASSERT_TRUE (link->connect (pedalId)) << way;

        ports.slow.holding = true;
        service.sendToHost (pedal.getInputPortId(), testsupport::messageOf ("F0 00 5E 17 00 3A 53 F7"));
        ASSERT_TRUE (ports.slow.entered.wait (10000)) << way << ": the answer never started to arrive";

        if (juce::String (way) == "disconnect")
            link->disconnect();
        else
            link.reset();

        EXPECT_TRUE (ports.slow.delivered.load()) << way << " returned while an answer was still being delivered to the link";
        EXPECT_EQ (service.getOpenCount(), 0) << way;
    }
}

//==============================================================================
TEST_F (MidiConnect, TwoAnsweringPedalsAreNeitherTaken)
{
    // A pedal in its boot loader and another of the model, running its
    // firmware, on one desk: taking either could update or confirm the wrong one.
    sim::SimulatedPedal inBootLoader (service, {}, halfTime);
    sim::SimulatedPedal::Config runningConfig;
    runningConfig.startsInBootLoader = false;
    auto running = std::make_unique<sim::SimulatedPedal> (service, runningConfig, halfTime);

    EXPECT_FALSE (link.connect (pedalId));
    EXPECT_EQ (link.getPedalsAnswering(), 2);
    EXPECT_EQ (connectedName(), juce::String());
    EXPECT_EQ (service.getOpenCount(), 0) << "no pair stays open";
    EXPECT_EQ (inBootLoader.countReceived (midi::Protocol::erase), 0);

    // With the second one unplugged, the first is found.
    running.reset();
    ASSERT_TRUE (link.connect (pedalId));
    EXPECT_EQ (link.getPedalsAnswering(), 1);
    EXPECT_EQ (connectedName(), bootName);
}

TEST_F (MidiConnect, APairListedWithoutABreakSinceTheRestartWasExpectedIsNeverTaken)
{
    // Another pedal of the model, already on the new firmware, sits beside the
    // one being written. Only a pair that appears after the restart was
    // expected can be the restarted pedal.
    sim::SimulatedPedal::Config runningConfig;
    runningConfig.startsInBootLoader = false;
    sim::SimulatedPedal bystander (service, runningConfig, halfTime);

    link.expectRestart ({});

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        EXPECT_FALSE (link.connect (pedalId)) << attempt;
        EXPECT_EQ (link.getPedalsAnswering(), 0) << attempt;
    }
    EXPECT_EQ (bystander.countReceived (midi::Protocol::identityRequest), 0) << "a staying pair is not even asked";

    // The written pedal comes back under the same name: only it is taken,
    // and the pairs that mix its ports with the bystander's are not asked
    // either (the bystander's late answer on its own input would count as a
    // second pedal).
    sim::SimulatedPedal restarted (service, runningConfig, halfTime);
    ASSERT_TRUE (link.connect (pedalId));
    EXPECT_EQ (link.getPedalsAnswering(), 1);
    EXPECT_EQ (service.getOpenCount (restarted.getInputPortId()), 1);
    EXPECT_EQ (service.getOpenCount (bystander.getInputPortId()), 0);
    ASSERT_TRUE (service.flush());
    EXPECT_EQ (bystander.countReceived (midi::Protocol::identityRequest), 0) << "the bystander was asked through a mixed pair";
}

TEST_F (MidiConnect, OnlyAPairThatAppearedAfterTheWrittenPedalLeftCanBeTheRestartedPedal)
{
    // ALSA gives a device that comes back its old numbers. The written pedal
    // is held when the restart is expected; another pedal of the model, on
    // the new firmware, is on the desk.
    service.setReusesIdentifiers (true);
    auto written = std::make_unique<sim::ScriptedDevice> (service, bootName, answersIdentity (pedalId), 0, halfTime);
    ASSERT_TRUE (link.connect (pedalId));
    auto bystander = std::make_unique<sim::ScriptedDevice> (service, "VelvetStack42", answersIdentity (pedalId), 0, halfTime);
    link.expectRestart ({});

    // While the written pedal's pair is listed it has not restarted: nothing
    // is taken, and a device that turns up meanwhile is another one.
    sim::ScriptedDevice newcomer (service, "VelvetStack42 (2)", answersIdentity (pedalId), 0, halfTime);
    EXPECT_FALSE (link.connect (pedalId));
    EXPECT_EQ (link.getPedalsAnswering(), 0);
    EXPECT_EQ (newcomer.getReceivedCount(), 0) << "asked while the written pedal was still listed";

    // The written pedal restarts; the bystander re-enumerates once (a hub's
    // hiccup) and comes back under its old identifiers.
    written.reset();
    const auto bystanderInput = bystander->getInputPortId();
    bystander.reset();
    bystander = std::make_unique<sim::ScriptedDevice> (service, "VelvetStack42", answersIdentity (pedalId), 0, halfTime);
    ASSERT_EQ (bystander->getInputPortId(), bystanderInput) << "the service should have reused the identifier";

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        EXPECT_FALSE (link.connect (pedalId)) << attempt;
        EXPECT_EQ (link.getPedalsAnswering(), 0) << attempt;
    }
    EXPECT_EQ (bystander->getReceivedCount(), 0) << "a pair listed when the restart was expected was asked";
    EXPECT_EQ (newcomer.getReceivedCount(), 0) << "a pair that appeared before the written pedal left was asked";

    // The written pedal comes back under its firmware's name: only it is taken.
    sim::ScriptedDevice restarted (service, "VelvetStack42", answersIdentity (pedalId), 0, halfTime);
    ASSERT_TRUE (link.connect (pedalId));
    EXPECT_EQ (connectedName(), "VelvetStack42");
    EXPECT_EQ (service.getOpenCount (restarted.getInputPortId()), 1);

    // Once the restart is over, every pair counts again.
    link.restartOver();
    EXPECT_FALSE (link.connect (pedalId));
    EXPECT_EQ (link.getPedalsAnswering(), 3);
}

TEST_F (MidiConnect, TheWrittenPedalsPairBackInTheListsIsNeverTheRestartedPedal)
{
    // A pedal that came back into its boot loader under its old numbers (a
    // damaged image) is still the written pair; what answers beside it is not
    // the pedal either.
    service.setReusesIdentifiers (true);
    auto written = std::make_unique<sim::ScriptedDevice> (service, bootName, answersIdentity (pedalId), 0, halfTime);
    ASSERT_TRUE (link.connect (pedalId));
    link.expectRestart ({});
    written.reset();
    written = std::make_unique<sim::ScriptedDevice> (service, bootName, answersIdentity (pedalId), 0, halfTime);
    sim::ScriptedDevice other (service, "VelvetStack42", answersIdentity (pedalId), 0, halfTime);

    EXPECT_FALSE (link.connect (pedalId));
    EXPECT_EQ (other.getReceivedCount(), 0);
}

TEST_F (MidiConnect, AfterAnotherDeviceLeftDuringTheRestartNoPairThatAppearsCanBeTheRestartedPedal)
{
    // Numbered as ALSA numbers USB-MIDI devices: a device that comes back
    // takes the lowest free card, and its ports the numbers that follow the
    // card, which may be another device's old ones. The written pedal is held
    // when the restart is expected; a bystander of the model, on the new
    // firmware, and a device of another name are on the desk. What happens on
    // the desk, with looks at the lists between, decides whether the pair
    // that appears can be the restarted pedal: only a device named like the
    // pedal may be one.
    enum class Step
    {
        writtenLeaves,
        bystanderLeaves,
        bystanderBack,
        restartedAppears,
        newcomerAppears,
        /** A device that cannot be a pedal of the model, not named like it
            (a USB gadget's own side, which leaves and comes back with the
            pedal it serves). */
        sideLeaves,
        sideBack,
        look
    };

    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        bool restartedTaken;
        bool untellable;
        /** The bystander ends under the written pedal's old numbers, the restarted pedal under the bystander's. */
        bool swapped = false;
    };

    using S = Step;
    const std::vector<Case> cases {
        { "the written pedal comes back; the bystander stays", { S::writtenLeaves, S::look, S::restartedAppears }, true, false },
        { "the bystander re-enumerates while the written pedal is away and takes its numbers; the written one comes back under the bystander's",
          { S::writtenLeaves, S::look, S::bystanderLeaves, S::look, S::bystanderBack, S::restartedAppears },
          false,
          true,
          true },
        { "the bystander leaves while the written pedal is still listed and comes back after it left",
          { S::bystanderLeaves, S::look, S::writtenLeaves, S::look, S::bystanderBack, S::restartedAppears, S::look },
          false,
          true },
        { "the bystander leaves and is not back when the written pedal's pair appears",
          { S::writtenLeaves, S::bystanderLeaves, S::look, S::restartedAppears },
          false,
          true },
        { "the bystander re-enumerates under its old numbers while the written pedal is still listed",
          { S::bystanderLeaves, S::look, S::bystanderBack, S::look, S::writtenLeaves, S::look, S::restartedAppears },
          false,
          true },
        { "the restarted pedal appeared before the bystander left",
          { S::writtenLeaves, S::look, S::restartedAppears, S::look, S::bystanderLeaves, S::look },
          true,
          false },
        { "a pedal plugged in while the written one is listed stays another device",
          { S::newcomerAppears, S::look, S::writtenLeaves, S::look, S::restartedAppears },
          true,
          false },
        { "a device not named like the pedal leaves with the written pedal and comes back before it",
          { S::writtenLeaves, S::sideLeaves, S::look, S::sideBack, S::look, S::restartedAppears },
          true,
          false },
        { "a device not named like the pedal leaves while the written pedal is listed and comes back after it",
          { S::sideLeaves, S::look, S::writtenLeaves, S::look, S::restartedAppears, S::look, S::sideBack },
          true,
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sim::VirtualMidiService desk;
        desk.setNumbersLikeAlsa (true);
        midi::Midi restartLink (midi::Protocol::shortForm, desk, halfTime);
        const auto onDesk = [&] (const juce::String& name) {
            return std::make_unique<sim::ScriptedDevice> (desk, name, answersIdentity (pedalId), 0, halfTime);
        };

        auto written = onDesk (bootName);
        ASSERT_TRUE (restartLink.connect (pedalId));
        auto bystander = onDesk ("VelvetStack42");
        auto side = std::make_unique<sim::ScriptedDevice> (desk, "f_midi");
        const auto writtenNumbers = written->getInputPortId();
        const auto bystanderNumbers = bystander->getInputPortId();
        ASSERT_NE (writtenNumbers, bystanderNumbers);
        restartLink.expectRestart ([] (const juce::String& name) { return name.contains ("VelvetStack42"); });
        std::unique_ptr<sim::ScriptedDevice> restarted, newcomer;
        juce::StringArray bystanderAsked;

        for (const auto step : c.steps)
        {
            switch (step)
            {
                case S::writtenLeaves:
                    written.reset();
                    break;
                case S::bystanderLeaves:
                    if (bystander->getReceivedCount() > 0)
                        bystanderAsked.add ("before it left");
                    bystander.reset();
                    break;
                case S::bystanderBack:
                    bystander = onDesk ("VelvetStack42");
                    break;
                case S::restartedAppears:
                    restarted = onDesk ("VelvetStack42");
                    break;
                case S::newcomerAppears:
                    newcomer = onDesk ("VelvetStack42");
                    break;
                case S::sideLeaves:
                    side.reset();
                    break;
                case S::sideBack:
                    side = std::make_unique<sim::ScriptedDevice> (desk, "f_midi");
                    break;
                case S::look:
                    restartLink.lookDuringRestart();
                    break;
            }
        }

        if (c.swapped)
        {
            EXPECT_EQ (bystander->getInputPortId(), writtenNumbers);
            EXPECT_EQ (restarted->getInputPortId(), bystanderNumbers);
        }

        EXPECT_EQ (restartLink.connect (pedalId), c.restartedTaken);
        EXPECT_EQ (restartLink.writtenPedalUntellable(), c.untellable);
        // Its input and output share the identifier: both are open when it is held.
        EXPECT_EQ (desk.getOpenCount (restarted->getInputPortId()), c.restartedTaken ? 2 : 0);
        restartLink.disconnect();
        ASSERT_TRUE (desk.flush());

        if (bystander != nullptr && bystander->getReceivedCount() > 0)
            bystanderAsked.add ("at the end");
        EXPECT_TRUE (bystanderAsked.isEmpty()) << "the bystander was asked " << bystanderAsked.joinIntoString (", ");
        if (newcomer != nullptr)
            EXPECT_EQ (newcomer->getReceivedCount(), 0) << "a pedal plugged in while the written one was listed was asked";
        if (c.untellable)
            EXPECT_EQ (restarted->getReceivedCount(), 0) << "asked although no answer could count";
    }
}

TEST_F (MidiConnect, TheRestartNotesSayEachChangeOfTheListsOnce)
{
    // For the run's log: one line at the first look, then one for each look
    // at which the lists had changed, none for the looks between.
    sim::VirtualMidiService desk;
    desk.setNumbersLikeAlsa (true);
    midi::Midi restartLink (midi::Protocol::shortForm, desk, halfTime);
    auto written = std::make_unique<sim::ScriptedDevice> (desk, bootName, answersIdentity (pedalId), 0, halfTime);
    ASSERT_TRUE (restartLink.connect (pedalId));
    auto side = std::make_unique<sim::ScriptedDevice> (desk, "f_midi");
    auto bystander = std::make_unique<sim::ScriptedDevice> (desk, "VelvetStack42");
    const auto mayBeAPedal = [] (const juce::String& name) { return name.contains ("VelvetStack42"); };

    restartLink.expectRestart (mayBeAPedal);
    restartLink.lookDuringRestart();
    auto notes = restartLink.takeRestartNotes();
    ASSERT_EQ (notes.size(), 1) << notes.joinIntoString ("\n");
    EXPECT_TRUE (notes[0].contains ("listed in \"" + bootName + "\"")) << notes[0];
    EXPECT_TRUE (notes[0].contains ("the written pair listed")) << notes[0];

    written.reset();
    side.reset();
    restartLink.lookDuringRestart();
    restartLink.lookDuringRestart();
    notes = restartLink.takeRestartNotes();
    ASSERT_EQ (notes.size(), 1) << notes.joinIntoString ("\n");
    EXPECT_TRUE (notes[0].contains ("gone in \"" + bootName + "\"")) << notes[0];
    EXPECT_TRUE (notes[0].contains ("the written pair not listed")) << notes[0];
    EXPECT_TRUE (notes[0].contains ("(no pedal's)")) << notes[0];

    bystander.reset();
    restartLink.lookDuringRestart();
    auto restarted = std::make_unique<sim::ScriptedDevice> (desk, "VelvetStack42", answersIdentity (pedalId), 0, halfTime);
    restartLink.lookDuringRestart();
    notes = restartLink.takeRestartNotes();
    ASSERT_EQ (notes.size(), 2) << notes.joinIntoString ("\n");
    EXPECT_TRUE (notes[0].contains ("(may be a pedal's)")) << notes[0];
    EXPECT_TRUE (notes[1].contains ("new in \"VelvetStack42\"")) << notes[1];
    EXPECT_TRUE (notes[1].contains ("nothing can be told from the written pedal")) << notes[1];
    EXPECT_TRUE (restartLink.takeRestartNotes().isEmpty()) << "taken notes came again";
}

TEST_F (MidiConnect, ASearchWhileAPairIsHeldHearsThePairsItTries)
{
    // JUCE's ALSA backend hears every input through one thread that ends
    // only some time after its last input closed, and an input started
    // meanwhile is never heard. A search that closed the held input and
    // opened the next one in that window would not hear the held pedal: it
    // would take a newcomer alone, or find nothing.
    service.setSharedInputThread (60000);
    sim::SimulatedPedal held (service, {}, halfTime);
    ASSERT_TRUE (link.connect (pedalId));

    EXPECT_TRUE (link.connect (pedalId)) << "the held pedal was not heard by the next search";
    EXPECT_EQ (connectedName(), bootName);

    sim::SimulatedPedal::Config runningConfig;
    runningConfig.startsInBootLoader = false;
    sim::SimulatedPedal newcomer (service, runningConfig, halfTime);
    EXPECT_FALSE (link.connect (pedalId));
    EXPECT_EQ (link.getPedalsAnswering(), 2) << "a pedal beside the held one went unheard";
    EXPECT_EQ (service.getOpenCount(), 0);
}

TEST_F (MidiConnect, APedalsLateAnswerHeardOnAPairThatMixesTwoDevicesIsStillOnePedal)
{
    // Two devices of one name make pairs that mix them: a request to the
    // pedal's output while another device's input listens, and the reverse.
    // The pedal's first answer comes late and lands in the wait of the next
    // pair on its own input; its second comes at once. Both are heard on its
    // input: one pedal, not two.
    struct LateThenPromptPedal final : public sim::VirtualMidiService::Device
    {
        explicit LateThenPromptPedal (sim::VirtualMidiService& s) : service (s) {}

        void receivedFromHost (const juce::String&, const juce::MidiMessage& message, double) override
        {
            if (! midi::Protocol::isAnswer (message, pedalId) || midi::Protocol::answerCommand (message) != midi::Protocol::identityRequest)
                return;

            const auto delayMs = requests++ == 0 ? identityWaitMs * 3 / 2 : 0;
            service.sendToHost (inputId, testsupport::messageOf ("F0 00 5E 17 00 3A 01 F7"), delayMs);
        }

        sim::VirtualMidiService& service;
        juce::String inputId;
        std::atomic<int> requests { 0 };
        const int identityWaitMs = midi::LinkTiming::identityWaitMs;
    };

    // The other device's ports are listed first, as another device plugged
    // in earlier would be.
    sim::ScriptedDevice other (service, "Pedal");
    LateThenPromptPedal pedal (service);
    pedal.inputId = service.addInputPort ("Pedal");
    const auto pedalOutput = service.addOutputPort ("Pedal", &pedal);

    midi::Midi fullTime (midi::Protocol::shortForm, service, midi::Pacing {});
    EXPECT_TRUE (fullTime.connect (pedalId));
    EXPECT_EQ (fullTime.getPedalsAnswering(), 1);
    EXPECT_EQ (pedal.requests.load(), 2) << "the pairs were not asked as this test expects";
    fullTime.disconnect();
    ASSERT_TRUE (service.flush());
    service.removePort (pedalOutput);
}

TEST_F (MidiConnect, TheHeldPairIsAskedAgainAndLookedForInTheLists)
{
    sim::SimulatedPedal pedal (service, {}, halfTime);
    EXPECT_FALSE (link.heldPairAnswers()) << "nothing held";
    EXPECT_FALSE (link.heldPairListed());
    EXPECT_TRUE (pedal.getReceived().empty()) << "asked without a pair held";

    ASSERT_TRUE (link.connect (pedalId));
    EXPECT_TRUE (link.heldPairAnswers());
    EXPECT_TRUE (link.heldPairListed());
    EXPECT_EQ (pedal.countReceived (midi::Protocol::identityRequest), 2);

    // Re-plugged under the same identifiers: listed as before, and the old
    // handles carry nothing.
    service.setReusesIdentifiers (true);
    pedal.replug();
    EXPECT_TRUE (link.heldPairListed());
    EXPECT_FALSE (link.heldPairAnswers()) << "a dead handle answered";

    service.removePort (pedal.getInputPortId());
    EXPECT_FALSE (link.heldPairListed());
}

TEST_F (MidiConnect, TheHeldPairsCheckEndsOnTheAnswerOrOnAStop)
{
    // The transfer's check just before its erase: it must not sleep out its
    // wait once the pedal has answered (the click would wait for it), nor
    // once the thread that asks is told to stop (the erase would follow the
    // stop). The wait is stretched to 6 s, so that one slept shows whatever
    // the load; connect sleeps it once.
    midi::Midi slowTime (midi::Protocol::shortForm, service, midi::Pacing { 20.0 });
    const double waitMs = midi::Pacing { 20.0 }.scaled (midi::LinkTiming::identityWaitMs);
    sim::SimulatedPedal pedal (service, {}, halfTime);
    ASSERT_TRUE (slowTime.connect (pedalId));

    auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (slowTime.heldPairAnswers());
    EXPECT_LT (millisecondsSince (start), waitMs / 2) << "the wait went on after the answer";

    // Re-plugged under the same identifiers: the handles held are dead, and
    // nothing answers the check, which a stop of its thread ends.
    service.setReusesIdentifiers (true);
    pedal.replug();

    struct Check final : public juce::Thread
    {
        explicit Check (midi::Midi& l) : juce::Thread ("check"), link (l) {}
        void run() override
        {
            asked = true;
            answered = link.heldPairAnswers();
        }
        midi::Midi& link;
        std::atomic<bool> asked { false }, answered { true };
    } check (slowTime);

    ASSERT_TRUE (check.startThread());
    while (! check.asked)
        juce::Thread::yield();
    start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (check.stopThread (10000)) << "the check never ended";
    EXPECT_LT (millisecondsSince (start), waitMs / 2) << "the stop waited for the check's wait";
    EXPECT_FALSE (check.answered.load()) << "a stopped check counts as no answer";
}
