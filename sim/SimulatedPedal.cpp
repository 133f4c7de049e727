#include "sim/SimulatedPedal.h"

#include "midi/Protocol.h"
#include "sim/TestImage.h"

namespace sim
{

using midi::Protocol;

namespace
{
constexpr int commandOffset = 6;
constexpr int flagOffset = 7;

juce::Array<juce::uint8> bytesOf (const juce::MidiMessage& message)
{
    juce::Array<juce::uint8> bytes;
    bytes.addArray (message.getRawData(), message.getRawDataSize());
    return bytes;
}
} // namespace

SimulatedPedal::SimulatedPedal (VirtualMidiService& serviceToUse, Config configToUse, midi::Pacing pacingToUse)
    : service (serviceToUse),
      config (std::move (configToUse)),
      pacing (pacingToUse),
      inBootLoader (config.startsInBootLoader),
      runningVersion (config.oldVersion)
{
    const std::lock_guard<std::mutex> sl (lock);
    addPorts();
}

SimulatedPedal::~SimulatedPedal()
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        removePorts();
    }

    // Cancels the pending restart and waits out a delivery that is running.
    service.forget (this);
}

//==============================================================================
std::vector<SimulatedPedal::Received> SimulatedPedal::getReceived() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return received;
}

std::vector<SimulatedPedal::Received> SimulatedPedal::getReceived (juce::uint8 command) const
{
    const std::lock_guard<std::mutex> sl (lock);
    std::vector<Received> matching;

    for (const auto& message : received)
        if (message.bytes.size() > commandOffset + 1 && Protocol::hasHeader (message.bytes.begin() + 1, message.bytes.size() - 1, config.midiId) && message.bytes[commandOffset] == command)
            matching.push_back (message);

    return matching;
}

int SimulatedPedal::countReceived (juce::uint8 command) const
{
    return (int)getReceived (command).size();
}

juce::Array<juce::Array<juce::uint8>> SimulatedPedal::getAcceptedBlocks() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return acceptedBlocks;
}

bool SimulatedPedal::isInBootLoader() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return inBootLoader;
}

bool SimulatedPedal::hasRestarted() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return restarted;
}

bool SimulatedPedal::isTransferIntact() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return restarted && transferProblem.isEmpty();
}

juce::String SimulatedPedal::getTransferProblem() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return transferProblem;
}

juce::uint32 SimulatedPedal::getRunningVersion() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return runningVersion;
}

juce::String SimulatedPedal::getPortName() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return portName;
}

juce::String SimulatedPedal::getInputPortId() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return inputId;
}

juce::String SimulatedPedal::getOutputPortId() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return outputId;
}

bool SimulatedPedal::waitUntilBack (int timeoutMs) const
{
    return back.wait ((double)timeoutMs);
}

//==============================================================================
void SimulatedPedal::receivedFromHost (const juce::String&, const juce::MidiMessage& message, double sentAtMs)
{
    const std::lock_guard<std::mutex> sl (lock);
    const auto bytes = bytesOf (message);
    received.push_back ({ bytes, sentAtMs });

    if (config.echo)
        answer (bytes, 0);

    // Only messages in the pedal's own frame, with a command byte, mean anything to it.
    if (! message.isSysEx() || message.getSysExDataSize() <= Protocol::headerSize || ! Protocol::hasHeader (message.getSysExData(), message.getSysExDataSize(), config.midiId))
        return;

    switch (bytes[commandOffset])
    {
    case Protocol::identityRequest:
        answerIdentity();
        break;
    case Protocol::versionRequest:
        answerVersion();
        break;
    case Protocol::erase:
        takeErase (bytes);
        break;
    case Protocol::dataBlock:
        takeBlock (bytes);
        break;
    case Protocol::closing:
        takeClosing();
        break;
    default:
        break;
    }
}

void SimulatedPedal::addPorts()
{
    portName = inBootLoader ? config.name + " boot" : config.name;
    inputId = service.addInputPort (portName);
    outputId = service.addOutputPort (portName, this);
}

void SimulatedPedal::removePorts()
{
    service.removePort (inputId);
    service.removePort (outputId);
    inputId = {};
    outputId = {};
}

void SimulatedPedal::answer (const juce::Array<juce::uint8>& message, int delayMs)
{
    if (inputId.isNotEmpty() && ! message.isEmpty())
        service.sendToHost (inputId, juce::MidiMessage (message.begin(), message.size()), pacing.scaled (delayMs));
}

juce::Array<juce::uint8> SimulatedPedal::header (juce::uint8 command) const
{
    juce::Array<juce::uint8> message{ Protocol::sysExStart };
    message.addArray (Protocol::makeHeader (config.midiId, command));
    return message;
}

void SimulatedPedal::answerIdentity()
{
    if (! config.answersIdentity)
        return;

    if (restarted && identityRequestsIgnored < config.identityRequestsIgnoredAfterRestart)
    {
        ++identityRequestsIgnored;
        return;
    }

    auto message = header (Protocol::identityAnswer);
    message.add (Protocol::sysExEnd);
    answer (message, config.identityDelayMs);
}

void SimulatedPedal::answerVersion()
{
    if (! config.answersVersion)
        return;

    const auto number = TestImage::littleEndian (config.reportedVersion.value_or (runningVersion));
    auto message = header (config.versionCommand);

    switch (config.versionForm)
    {
    case VersionForm::number:
        message.addArray (Protocol::pack7Bit (number));
        break;

    case VersionForm::text:
    {
        const auto text = config.versionText.toStdString();
        juce::Array<juce::uint8> bytes ((const juce::uint8*)text.data(), (int)text.size());
        bytes.add (0);
        message.addArray (Protocol::pack7Bit (bytes));
        break;
    }

    case VersionForm::shortNumber:
        message.addArray (Protocol::pack7Bit (number.begin(), 2));
        break;

    case VersionForm::headerOnly:
        message.removeLast(); // the command byte
        break;

    case VersionForm::custom:
        answer (config.customVersionAnswer, config.versionDelayMs);
        return;
    }

    message.add (Protocol::sysExEnd);
    answer (message, config.versionDelayMs);
}

void SimulatedPedal::takeErase (const juce::Array<juce::uint8>& message)
{
    if (! inBootLoader)
        return;

    eraseCommand = message;
    acceptedBlocks.clear();
    blocksArrived = 0;
    faultInjected = false;

    if (config.sendsEraseDone)
    {
        auto done = header (Protocol::eraseDone);
        done.add (Protocol::sysExEnd);
        answer (done, config.eraseDoneDelayMs);
    }
}

void SimulatedPedal::takeBlock (const juce::Array<juce::uint8>& message)
{
    if (! inBootLoader)
        return;

    const auto number = ++blocksArrived;

    if (number == config.dropBlock)
    {
        faultInjected = true;
        return;
    }

    auto block = message;

    if (number == config.corruptBlock && block.size() > flagOffset + 2)
    {
        const auto last = block.size() - 2;
        block.set (last, (juce::uint8) (block[last] ^ 0x01));
        faultInjected = true;
    }

    const auto copies = number == config.duplicateBlock ? 2 : 1;
    faultInjected = faultInjected || copies > 1;

    for (int i = 0; i < copies; ++i)
    {
        acceptedBlocks.add (block);

        if (config.sendsBlockAcks && number != config.missingAck)
        {
            auto ack = header (Protocol::blockAck);
            ack.add (Protocol::sysExEnd);
            answer (ack, config.blockAckDelayMs);
        }
    }

    const auto isLast = block.size() > flagOffset + 1 && block[flagOffset] == 0x01;

    if (! isLast)
        return;

    if (config.sendsBlockAcks)
        waitingForClosing = true;
    else
        restart();
}

void SimulatedPedal::takeClosing()
{
    if (! waitingForClosing)
        return;

    auto done = header (Protocol::closing);
    done.add (Protocol::sysExEnd);
    answer (done, 0);
    restart();
}

void SimulatedPedal::restart()
{
    transferProblem = findTransferProblem();

    auto newVersion = config.newVersion;

    if (! newVersion.has_value() && ! acceptedBlocks.isEmpty())
        newVersion = TestImage::readFirmwareId (acceptedBlocks.getLast());

    if (transferProblem.isEmpty() && ! newVersion.has_value())
        transferProblem = "the last data block carries no firmware number";

    runningVersion = transferProblem.isEmpty() ? *newVersion : config.oldVersion;
    inBootLoader = false;
    restarted = true;
    waitingForClosing = false;
    identityRequestsIgnored = 0;

    // Ports vanish at once, as a USB device does when it resets. An answer
    // still queued for them (the closing answer) goes out first.
    service.callAfter (
        0, [this]
        {
        const std::lock_guard<std::mutex> sl (lock);
        removePorts();

        if (config.comesBack)
            service.callAfter (pacing.scaled (config.restartDelayMs), [this]
            {
                const std::lock_guard<std::mutex> relock (lock);
                addPorts();
                back.signal();
            }, this); },
        this);
}

juce::String SimulatedPedal::findTransferProblem() const
{
    if (eraseCommand.isEmpty())
        return "no erase command arrived";

    if (config.expectedImage == nullptr)
        return faultInjected ? "a data block was dropped, duplicated or corrupted on the way" : juce::String();

    const auto expected = TestImage::split (config.expectedImage, config.expectedImageSize);

    if (expected.isEmpty())
        return "the expected image is empty";

    if (eraseCommand != expected.getFirst())
        return "the erase command differs from the image's";

    const auto expectedBlocks = expected.size() - 1;

    for (int i = 0; i < juce::jmax (expectedBlocks, acceptedBlocks.size()); ++i)
    {
        const auto number = juce::String (i + 1);

        if (i >= acceptedBlocks.size())
            return "data block " + number + " is missing";

        if (i >= expectedBlocks)
            return "data block " + number + " is one too many";

        if (acceptedBlocks.getReference (i) != expected.getReference (i + 1))
            return "data block " + number + " differs from the image's";
    }

    return {};
}

} // namespace sim
