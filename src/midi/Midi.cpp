#include "midi/Midi.h"

#include "midi/JucePortLayer.h"
#include "midi/Protocol.h"

namespace midi
{

namespace
{
// The pedal answers the identity request within this time.
constexpr int identityWaitMs = 300;
constexpr int replyPollMs = 10;
} // namespace

Midi::Midi (bool longIdentity)
    : Midi (longIdentity, std::make_unique<JucePortLayer>(), Pacing {})
{
}

Midi::Midi (bool longIdentity, std::unique_ptr<PortLayer> owned, Pacing pacingToUse)
    : longIdentityRequest (longIdentity),
      ownedPorts (std::move (owned)),
      ports (*ownedPorts),
      pacing (pacingToUse)
{
}

Midi::Midi (bool longIdentity, PortLayer& portsToUse, Pacing pacingToUse)
    : longIdentityRequest (longIdentity),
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
    identified = false;
    midiId = newMidiId;

    const auto inputPorts = ports.getInputPorts();
    const auto outputPorts = ports.getOutputPorts();

    for (const auto& inputPort : inputPorts)
    {
        for (const auto& outputPort : outputPorts)
        {
            // Exact, case-sensitive: the pedal's two ports carry one name.
            if (outputPort.name != inputPort.name)
                continue;

            if (tryPair (inputPort, outputPort))
            {
                deviceName = inputPort.name;
                return true;
            }
        }
    }

    // A connect while connected that finds nothing must not leave the old pair open.
    disconnect();
    return false;
}

bool Midi::tryPair (const juce::MidiDeviceInfo& inputPort, const juce::MidiDeviceInfo& outputPort)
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
        return false;
    }

    input->start();

    output.reset();
    output = ports.openOutput (outputPort.identifier);

    if (output == nullptr)
    {
        disconnect();
        return false;
    }

    sendSysEx (Protocol::makeIdentityRequest (midiId.load(), longIdentityRequest));
    pacing.sleep (identityWaitMs);

    if (identified.load())
        return true;

    input->stop();
    disconnect();
    return false;
}

void Midi::disconnect()
{
    deviceName = {};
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
    {
        output->sendMessageNow (juce::MidiMessage (message.begin(), message.size()));
    }
    else
    {
        // An empty array still needs a valid pointer to copy nothing from.
        const juce::uint8 nothing = 0;
        const auto* data = message.isEmpty() ? &nothing : message.begin();
        output->sendMessageNow (juce::MidiMessage::createSysExMessage (data, message.size()));
    }

    return true;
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
        pacing.sleep (replyPollMs);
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
