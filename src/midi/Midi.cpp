#include "midi/Midi.h"

#include "midi/JucePortLayer.h"
#include "midi/LinkTiming.h"
#include "midi/Protocol.h"

#include <algorithm>
#include <utility>

namespace midi
{

namespace
{
/** A pair as the port lists show it: names and identifiers. ALSA gives a
    device that comes back its old numbers, so the same key may be a device
    that left and came back. The name comes first (MidiIf::pairNameOf). */
juce::String pairKey (const juce::MidiDeviceInfo& inputPort, const juce::MidiDeviceInfo& outputPort)
{
    return inputPort.name + "\n" + inputPort.identifier + "\n" + outputPort.name + "\n" + outputPort.identifier;
}

/** A port as the lists show it: direction, name and identifier. */
juce::String portKey (bool isInput, const juce::MidiDeviceInfo& port)
{
    return (isInput ? "in\n" : "out\n") + port.name + "\n" + port.identifier;
}

/** A port key (portKey) as the log shows it: in "name" identifier. */
juce::String describePortKey (const juce::String& key)
{
    const auto parts = juce::StringArray::fromLines (key);
    return parts[0] + " \"" + parts[1] + "\" " + parts[2];
}

juce::String describePortKeys (const juce::StringArray& keys)
{
    juce::StringArray described;

    for (const auto& key : keys)
        described.add (describePortKey (key));

    return described.joinIntoString (", ");
}

/** Every input with every output of the same name (exact, case-sensitive:
    the pedal's two ports carry one name), inputs and outputs in list order,
    except that an input's own output comes first: where the service gives
    a device's two directions one identifier (ALSA's client and port), the
    pair that surely reaches one device is asked before those that mix two
    devices of one name. */
template <typename Visit>
void forEachSameNamedPair (const juce::Array<juce::MidiDeviceInfo>& inputPorts, const juce::Array<juce::MidiDeviceInfo>& outputPorts, Visit&& visit)
{
    for (const auto& inputPort : inputPorts)
    {
        for (const auto& outputPort : outputPorts)
            if (outputPort.name == inputPort.name && outputPort.identifier == inputPort.identifier)
                visit (inputPort, outputPort);

        for (const auto& outputPort : outputPorts)
            if (outputPort.name == inputPort.name && outputPort.identifier != inputPort.identifier)
                visit (inputPort, outputPort);
    }
}

/** Hears nothing: for ports opened only to see whether they open. */
class DeafCallback final : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
};

/** Hears the identity answer on a pair tried while another pair is held. */
class IdentityProbe final : public juce::MidiInputCallback
{
public:
    explicit IdentityProbe (juce::uint16 id) : midiId (id) {}

    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        if (Protocol::isAnswer (message, midiId) && Protocol::answerCommand (message) == Protocol::identityAnswer)
            answered = true;
    }

    std::atomic<bool> answered { false };

private:
    const juce::uint16 midiId;
};
} // namespace

Midi::Midi (Protocol::RequestForm identityRequest)
    : Midi (identityRequest, std::make_unique<JucePortLayer>(), Pacing {})
{
}

Midi::Midi (Protocol::RequestForm identityRequest, std::unique_ptr<PortLayer> owned, Pacing pacingToUse)
    : identityRequestForm (identityRequest),
      ownedPorts (std::move (owned)),
      ports (*ownedPorts),
      pacing (pacingToUse)
{
}

Midi::Midi (Protocol::RequestForm identityRequest, PortLayer& portsToUse, Pacing pacingToUse)
    : identityRequestForm (identityRequest),
      ports (portsToUse),
      pacing (pacingToUse)
{
}

Midi::~Midi()
{
    disconnect();
}

//==============================================================================
bool Midi::connect (juce::uint16 newMidiId)
{
    // A search starts from nothing held. JUCE's ALSA backend runs one input
    // thread for all of a program's inputs: closing the last input tells it
    // to end, and an input started while it is still ending is never heard
    // (the ending thread is not started again). With the output closed too
    // the backend's client goes, and with it the thread; the next input
    // opened gets a new one.
    disconnect();
    midiId = newMidiId;
    pedalsAnswering = 0;
    pairsListed.clear();
    pairsSilent.clear();
    pairsRefused.clear();

    const auto inputPorts = ports.getInputPorts();
    const auto outputPorts = ports.getOutputPorts();
    forEachSameNamedPair (inputPorts, outputPorts, [&] (const auto& in, const auto& out) { pairsListed.add (pairKey (in, out)); });

    // While the written pedal is listed it has not restarted yet, so whatever
    // else answers now is another device; once another device has left and
    // something appeared, nothing answering can be told from it.
    if (restartExpected && (lookDuringRestart (inputPorts, outputPorts) || untellable))
        return false;

    // Every pair is asked, not only up to the first answer: with two pedals
    // of the model connected, neither may be taken for the one meant. An
    // answer comes from the device behind the input it is heard on, so the
    // pedals that answered are the inputs that heard one: a pedal whose late
    // answer to one pair's request lands in the wait of a later pair on its
    // input (two devices of one name make such pairs) is still one pedal.
    juce::StringArray answeringInputs;
    juce::String heldName;

    forEachSameNamedPair (inputPorts, outputPorts, [&] (const auto& in, const auto& out) {
        const auto key = pairKey (in, out);

        if (isStaying (in, out))
            return;

        const auto answer = answeringInputs.isEmpty() ? tryPair (in, out) : probePair (in, out);

        if (answer == PairAnswer::answered)
        {
            if (answeringInputs.isEmpty())
                heldName = in.name;

            answeringInputs.addIfNotAlreadyThere (in.identifier);
        }
        else
        {
            pairsSilent.add (key);

            if (answer == PairAnswer::refused)
                pairsRefused.add (key);
        }
    });

    pedalsAnswering = answeringInputs.size();

    if (answeringInputs.size() == 1)
    {
        // Asking takes a while: the lists are looked at again, so that a
        // device that came or went meanwhile is not missed.
        if (! restartExpected || ! (lookDuringRestart (ports.getInputPorts(), ports.getOutputPorts()) || untellable))
        {
            deviceName = heldName;
            return true;
        }
    }

    // Nothing, or more than one pedal: no pair stays open.
    disconnect();
    return false;
}

Midi::PairAnswer Midi::tryPair (const juce::MidiDeviceInfo& inputPort, const juce::MidiDeviceInfo& outputPort)
{
    // Close what was held before opening: some services refuse a second
    // handle on a port that is still open. Destroyed, not stopped, so that no
    // answer of the old port is still being delivered below.
    input.reset();
    // Only an answer heard on this pair may count for it, not one that the
    // port held before let in.
    identified = false;
    input = ports.openInput (inputPort.identifier, this);

    if (input == nullptr)
    {
        disconnect();
        return PairAnswer::refused;
    }

    input->start();

    output.reset();

    if (auto port = ports.openOutput (outputPort.identifier))
        output = std::make_unique<GuardedOutput> (std::move (port));

    if (output == nullptr)
    {
        disconnect();
        return PairAnswer::refused;
    }

    sendSysEx (Protocol::makeIdentityRequest (midiId.load(), identityRequestForm));
    pacing.sleep (LinkTiming::identityWaitMs);

    if (identified.load())
    {
        heldInput = inputPort;
        heldOutput = outputPort;
        return PairAnswer::answered;
    }

    input->stop();
    disconnect();
    return PairAnswer::silent;
}

Midi::PairAnswer Midi::probePair (const juce::MidiDeviceInfo& inputPort, const juce::MidiDeviceInfo& outputPort)
{
    IdentityProbe probe (midiId.load());
    // Declared after the probe, so the input closes (and its callback ends) first.
    auto probeInput = ports.openInput (inputPort.identifier, &probe);

    if (probeInput == nullptr)
        return PairAnswer::refused;

    probeInput->start();
    auto port = ports.openOutput (outputPort.identifier);

    if (port == nullptr)
        return PairAnswer::refused;

    GuardedOutput probeOutput (std::move (port));
    const auto request = Protocol::makeIdentityRequest (midiId.load(), identityRequestForm);
    probeOutput.send (juce::MidiMessage (request.begin(), request.size()), pacing.scaled (LinkTiming::sendTimeoutMs));
    pacing.sleep (LinkTiming::identityWaitMs);
    probeInput.reset();
    return probe.answered.load() ? PairAnswer::answered : PairAnswer::silent;
}

void Midi::expectRestart (PedalNameTest pedalNameTest)
{
    restartOver();
    restartExpected = true;
    mayBeAPedal = std::move (pedalNameTest);

    if (input != nullptr && output != nullptr)
    {
        writtenPair = pairKey (heldInput, heldOutput);
        writtenPorts = { portKey (true, heldInput), portKey (false, heldOutput) };
    }

    // Every pair listed now is the written pedal's or another device's.
    const auto inputPorts = ports.getInputPorts();
    const auto outputPorts = ports.getOutputPorts();
    forEachSameNamedPair (inputPorts, outputPorts, [this] (const auto& in, const auto& out) { noteStaying (in, out); });
    lookDuringRestart (inputPorts, outputPorts);
}

void Midi::lookDuringRestart()
{
    if (restartExpected)
        lookDuringRestart (ports.getInputPorts(), ports.getOutputPorts());
}

bool Midi::lookDuringRestart (const juce::Array<juce::MidiDeviceInfo>& inputPorts, const juce::Array<juce::MidiDeviceInfo>& outputPorts)
{
    juce::StringArray portsNow, pairsNow;

    for (const auto& port : inputPorts)
        portsNow.add (portKey (true, port));
    for (const auto& port : outputPorts)
        portsNow.add (portKey (false, port));

    forEachSameNamedPair (inputPorts, outputPorts, [&] (const auto& in, const auto& out) { pairsNow.add (pairKey (in, out)); });

    // A device that was there has left (a re-plug, a hub's hiccup): if it
    // may be a pedal, it may come back under the written pedal's old numbers,
    // and the written pedal under its. Whatever appears once the written
    // pedal has left may be either, even under the numbers the device had.
    if (std::any_of (stayingPorts.begin(), stayingPorts.end(), [&] (const auto& port) { return ! portsNow.contains (port) && portMayBeAPedals (port); }))
        anotherDeviceLeft = true;

    const auto writtenListed = writtenPair.isNotEmpty() && pairsNow.contains (writtenPair);
    const auto appeared = std::any_of (pairsNow.begin(), pairsNow.end(), [this] (const auto& key) { return ! pairsAtLastLook.contains (key); });

    if (anotherDeviceLeft && appeared && ! writtenListed)
        untellable = true;

    pairsAtLastLook = pairsNow;
    noteChanges (portsNow, writtenListed);

    // The written pedal has not left yet: whatever else is listed is another device.
    if (writtenListed)
        forEachSameNamedPair (inputPorts, outputPorts, [this] (const auto& in, const auto& out) { noteStaying (in, out); });

    return writtenListed;
}

void Midi::noteChanges (const juce::StringArray& portsNow, bool writtenListed)
{
    const auto firstLook = ! lookedYet;
    lookedYet = true;
    juce::StringArray gone, added, stayingGone;

    for (const auto& port : portsAtLastLook)
        if (! portsNow.contains (port))
            gone.add (port);

    for (const auto& port : portsNow)
        if (! portsAtLastLook.contains (port))
            added.add (port);

    for (const auto& port : stayingPorts)
        if (! portsNow.contains (port))
            stayingGone.add (port);

    const auto pedalsGone = std::any_of (stayingGone.begin(), stayingGone.end(), [this] (const auto& port) { return portMayBeAPedals (port); });

    portsAtLastLook = portsNow;

    if (! firstLook && gone.isEmpty() && added.isEmpty())
        return;

    juce::String line = "ports during the restart: ";

    if (firstLook)
        line << "listed " << describePortKeys (portsNow);
    else
    {
        if (! gone.isEmpty())
            line << "gone " << describePortKeys (gone) << (added.isEmpty() ? "" : "; ");
        if (! added.isEmpty())
            line << "new " << describePortKeys (added);
    }

    line << "; the written pair " << (writtenListed ? "listed" : "not listed") << "; " << stayingPorts.size() << " other devices' ports";

    if (! stayingGone.isEmpty())
        line << ", gone: " << describePortKeys (stayingGone) << (pedalsGone ? " (may be a pedal's)" : " (no pedal's)");

    if (untellable)
        line << "; a pair appeared after another device left: nothing can be told from the written pedal";

    restartNotes.add (line);
}

juce::StringArray Midi::takeRestartNotes()
{
    return std::exchange (restartNotes, {});
}

bool Midi::writtenPedalUntellable() const
{
    return untellable;
}

void Midi::restartOver()
{
    restartExpected = false;
    mayBeAPedal = nullptr;
    writtenPair = {};
    writtenPorts.clear();
    stayingPorts.clear();
    pairsAtLastLook.clear();
    anotherDeviceLeft = false;
    untellable = false;
    portsAtLastLook.clear();
    lookedYet = false;
    restartNotes.clear();
}

bool Midi::portMayBeAPedals (const juce::String& key) const
{
    return mayBeAPedal == nullptr || mayBeAPedal (juce::StringArray::fromLines (key)[1]);
}

void Midi::noteStaying (const juce::MidiDeviceInfo& inputPort, const juce::MidiDeviceInfo& outputPort)
{
    // The written pedal's own ports are not another device's, even in a pair
    // that mixes them with one: they leave at the restart.
    for (const auto& port : { portKey (true, inputPort), portKey (false, outputPort) })
        if (! writtenPorts.contains (port))
            stayingPorts.addIfNotAlreadyThere (port);
}

bool Midi::isStaying (const juce::MidiDeviceInfo& inputPort, const juce::MidiDeviceInfo& outputPort) const
{
    // Either port of another device's: the pair mixes that device in (two
    // devices of one name), and whatever answers on it may be that device.
    return stayingPorts.contains (portKey (true, inputPort)) || stayingPorts.contains (portKey (false, outputPort));
}

juce::StringArray Midi::getPairsListed() const
{
    return pairsListed;
}

juce::StringArray Midi::getPairsSilent() const
{
    return pairsSilent;
}

juce::StringArray Midi::getPairsRefused() const
{
    return pairsRefused;
}

bool Midi::pairOpens (const juce::String& key)
{
    bool opens = false;

    forEachSameNamedPair (ports.getInputPorts(), ports.getOutputPorts(), [&] (const auto& in, const auto& out) {
        if (opens || pairKey (in, out) != key)
            return;

        // Declared first, so that the input closes before its callback goes.
        DeafCallback deaf;
        const auto probeInput = ports.openInput (in.identifier, &deaf);
        opens = probeInput != nullptr && ports.openOutput (out.identifier) != nullptr;
    });

    return opens;
}

MidiSystemCheck::Result Midi::checkSystem()
{
    return ports.checkSystem();
}

bool Midi::heldPairAnswers()
{
    if (input == nullptr || output == nullptr)
        return false;

    // Only an answer to this request counts.
    identified = false;
    identityHeard.reset();

    if (! sendSysEx (Protocol::makeIdentityRequest (midiId.load(), identityRequestForm)))
        return false;

    // The transfer asks this just before its erase: the answer ends the wait
    // at once, and a stop of the asking thread (the program is ending) within
    // one poll, so that nothing is sent after the program was told to stop.
    const auto dueMs = juce::Time::getMillisecondCounterHiRes() + pacing.scaled (LinkTiming::identityWaitMs);

    while (! identified.load())
    {
        if (juce::Thread::currentThreadShouldExit())
            return false;

        const auto leftMs = dueMs - juce::Time::getMillisecondCounterHiRes();

        if (leftMs <= 0.0)
            break;

        identityHeard.wait (juce::jmin (leftMs, (double) pacing.scaled (LinkTiming::replyPollMs)));
    }

    return identified.load() && ! juce::Thread::currentThreadShouldExit();
}

bool Midi::heldPairListed()
{
    if (input == nullptr || output == nullptr)
        return false;

    const auto listed = [] (const juce::Array<juce::MidiDeviceInfo>& list, const juce::MidiDeviceInfo& port) { return list.contains (port); };
    return listed (ports.getInputPorts(), heldInput) && listed (ports.getOutputPorts(), heldOutput);
}

juce::String Midi::describePorts()
{
    juce::StringArray lines;

    for (const auto& port : ports.getInputPorts())
        lines.add ("in  \"" + port.name + "\" " + port.identifier);
    for (const auto& port : ports.getOutputPorts())
        lines.add ("out \"" + port.name + "\" " + port.identifier);

    return lines.joinIntoString ("\n");
}

int Midi::getPedalsAnswering() const
{
    return pedalsAnswering.load();
}

void Midi::disconnect()
{
    deviceName = {};
    heldInput = {};
    heldOutput = {};
    // Destroying the input port, not stopping it, waits for a callback that
    // is running: after this no callback touches the link.
    input.reset();
    output.reset();
    identified = false;
}

void Midi::getDeviceName (juce::String& out)
{
    out = deviceName;
}

bool Midi::sendSysEx (const juce::Array<juce::uint8>& message)
{
    if (input == nullptr || output == nullptr)
        return false;

    if (! message.isEmpty() && message.getFirst() == Protocol::sysExStart)
        return send (juce::MidiMessage (message.begin(), message.size()));

    // An empty array still needs a valid pointer to copy nothing from.
    const juce::uint8 nothing = 0;
    const auto* data = message.isEmpty() ? &nothing : message.begin();
    return send (juce::MidiMessage::createSysExMessage (data, message.size()));
}

bool Midi::send (const juce::MidiMessage& message)
{
    // False when the port has stalled: the message did not leave.
    return output->send (message, pacing.scaled (LinkTiming::sendTimeoutMs));
}

bool Midi::sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, juce::int32 maxPolls)
{
    if (input == nullptr || output == nullptr)
        return false;

    {
        // Both under the lock, so an answer arriving now is either wiped with
        // the old ones or stands complete with its flag.
        const juce::ScopedLock sl (replyLock);
        replyReceived = false;
        replyBuffer.clear();
    }

    sendSysEx (request);

    // A negative count would poll for ever; it counts as none.
    auto pollsLeft = maxPolls;

    while (! replyReceived.load())
    {
        if (pollsLeft <= 0)
            return false;

        --pollsLeft;
        pacing.sleep (LinkTiming::replyPollMs);
    }

    // An answer that came during the last poll counts as none.
    if (pollsLeft <= 0)
        return false;

    const juce::ScopedLock sl (replyLock);
    reply.clear();
    reply.addArray (replyBuffer);
    return true;
}

bool Midi::pollEraseDone()
{
    return eraseDone.wait (0.0);
}

bool Midi::waitForBlockAck (juce::int32 timeoutMs)
{
    // A negative time-out would make WaitableEvent wait for ever.
    return blockAck.wait ((double) pacing.scaled (juce::jmax (0, (int) timeoutMs)));
}

juce::uint8 Midi::getMidiIdHigh() const
{
    return Protocol::midiIdHigh (midiId.load());
}

juce::uint8 Midi::getMidiIdLow() const
{
    return Protocol::midiIdLow (midiId.load());
}

//==============================================================================
void Midi::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (! Protocol::isAnswer (message, midiId.load()))
        return;

    switch (Protocol::answerCommand (message))
    {
        case Protocol::identityAnswer:
            identified = true;
            identityHeard.signal();
            break;
        case Protocol::eraseDone:
            eraseDone.signal();
            break;
        case Protocol::blockAck:
            blockAck.signal();
            break;
        default:
            collectAnswer (message);
            break;
    }
}

void Midi::handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double)
{
}

void Midi::collectAnswer (const juce::MidiMessage& answer)
{
    const auto* data = answer.getSysExData();
    const auto size = answer.getSysExDataSize();

    const juce::ScopedLock sl (replyLock);

    if (replyBuffer.size() + size > maxReplyBytes)
    {
        ++droppedAnswers;
        return;
    }

    replyBuffer.addArray (data, size);
    replyReceived = true;
}

} // namespace midi
