/*
 * Plays a pedal on the virtual MIDI service, from identity and version requests through erase,
 * data blocks and closing to the restart on new ports. Host messages enter at receivedFromHost,
 * which logs them and hands them to the answer and take methods; the last block or the closing
 * message leads to restart, which judges the transfer and schedules the ports' removal and return.
 * One mutex guards the state: entry points and timer callbacks take it, while helpers such as
 * addPorts, answer and restart expect it held.
 */
#include "sim/SimulatedPedal.h"

#include "midi/Protocol.h"
#include "model/Model.h"
#include "sim/TestImage.h"

namespace sim
{

using midi::Protocol;

namespace
{
constexpr int commandOffset = Protocol::commandIndex;
// Counted from the 0xF0 start byte, which bytesOf keeps; takeBlock reads 0x01 here as the mark of
// the last block.
constexpr int flagOffset = 7;

constexpr juce::uint8 activeSensing = 0xFE;
constexpr juce::uint8 timingClock = 0xF8;
constexpr juce::uint8 junkCommand = 0x7E;
constexpr juce::uint8 statusReportCommand = 0x60;

juce::Array<juce::uint8> bytesOf (const juce::MidiMessage& message)
{
    juce::Array<juce::uint8> bytes;
    bytes.addArray (message.getRawData(), message.getRawDataSize());
    return bytes;
}
} // namespace

SimulatedPedal::Config SimulatedPedal::Config::likeHardware()
{
    Config config;
    // At full scale, blocks that arrive within 15 seconds of the erase command, or within 60 ms of
    // the block taken before, are lost; see isBusyAt.
    config.eraseTimeMs = 15000;
    config.blockWriteMs = 60;
    config.fallsBackToBootLoader = true;
    return config;
}

SimulatedPedal::Config SimulatedPedal::Config::forFirmware (const FirmwareBaseClass& firmware)
{
    Config config;
    config.name = firmware.getProductName();
    // findTransferProblem reads the image through this pointer at restart, so the data must stay
    // alive until then.
    config.expectedImage = firmware.getImageData();
    config.expectedImageSize = firmware.getImageSize();
    config.newVersion = (juce::uint32) firmware.getFirmwareId();

    // The id the program looks for; an image too short to carry one leaves
    // the pedal's default.
    if (firmware.getImageSize() > (juce::uint32) Protocol::midiIdIndex + 1)
        config.midiId = model::Model::midiIdOf (firmware);

    return config;
}

SimulatedPedal::SimulatedPedal (VirtualMidiService& serviceToUse, Config configToUse, midi::Pacing pacingToUse)
    : service (serviceToUse),
      config (std::move (configToUse)),
      pacing (pacingToUse),
      inBootLoader (config.startsInBootLoader),
      runningVersion (config.oldVersion)
{
    const std::lock_guard<std::mutex> sl (lock);

    // Below 0, plugIn adds them.
    if (config.pluggedInAfterMs > 0)
        service.callAfter (
            pacing.scaled (config.pluggedInAfterMs), [this] {
                const std::lock_guard<std::mutex> later (lock);
                addPorts();
            },
            this);
    else if (config.pluggedInAfterMs == 0)
        addPorts();

    if (config.activeSensingMs > 0)
        service.callAfter (
            pacing.scaled (config.activeSensingMs), [this] { sendActiveSensing(); }, this);
}

void SimulatedPedal::plugIn()
{
    const std::lock_guard<std::mutex> sl (lock);

    if (inputId.isEmpty())
        addPorts();
}

void SimulatedPedal::replug (int awayMs)
{
    const std::lock_guard<std::mutex> sl (lock);

    if (inputId.isEmpty())
        return;

    // The erase command and the blocks taken so far survive, unlike in unplug, so a transfer can
    // go on over the new ports.
    removePorts();

    if (awayMs <= 0)
    {
        addPorts();
        return;
    }

    service.callAfter (
        pacing.scaled (awayMs), [this] {
            const std::lock_guard<std::mutex> later (lock);
            addPorts();
        },
        this);
}

SimulatedPedal::~SimulatedPedal()
{
    {
        // Scoped so that the lock is free before forget is called: the delivery that forget waits
        // for may itself be waiting for this lock, and neither would ever finish.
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

    // The log also holds foreign and malformed messages, so the header is checked again, from
    // index 1 because hasHeader expects the bytes after 0xF0. The size check comes first and keeps
    // the command index in range.
    for (const auto& message : received)
        if (message.bytes.size() > commandOffset + 1 && Protocol::hasHeader (message.bytes.begin() + 1, message.bytes.size() - 1, config.midiId) && message.bytes[commandOffset] == command)
            matching.push_back (message);

    return matching;
}

int SimulatedPedal::countReceived (juce::uint8 command) const
{
    // getReceived takes the lock; holding it here as well would deadlock, as std::mutex is not
    // recursive.
    return (int) getReceived (command).size();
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
    // The problem text is filled in by restart or unplug, so an empty text proves nothing until
    // restarted is set as well.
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
    // No lock here: the callback that signals needs it, so waiting with it held would keep the
    // pedal from coming back. The timeout is real time, not scaled by pacing.
    return back.wait ((double) timeoutMs);
}

juce::StringArray SimulatedPedal::getAllPortIds() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return allPortIds;
}

int SimulatedPedal::countHandlesOnOldPorts() const
{
    const std::lock_guard<std::mutex> sl (lock);
    int count = 0;

    for (const auto& id : allPortIds)
        if (id != inputId && id != outputId)
            count += service.getOpenCount (id);

    return count;
}

int SimulatedPedal::countLostBlocks() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return lostBlocks;
}

//==============================================================================
void SimulatedPedal::receivedFromHost (const juce::String&, const juce::MidiMessage& message, double arrivedAtMs)
{
    const std::lock_guard<std::mutex> sl (lock);
    const auto bytes = bytesOf (message);
    // Logged before the hung check, so messages that a hung pedal ignores still show up in
    // getReceived.
    received.push_back ({ bytes, arrivedAtMs });

    if (hung)
        return;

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
            takeErase (bytes, arrivedAtMs);
            break;
        case Protocol::dataBlock:
            takeBlock (bytes, arrivedAtMs);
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
    // The name follows the boot loader state at this moment. A change of state shows in the port
    // list only when the ports are added anew, which is why restart sets inBootLoader before it
    // schedules this call.
    portName = inBootLoader ? config.name + " boot" : config.name;
    identityRequestsSincePortsAppeared = 0;
    portsAppearedAtMs = juce::Time::getMillisecondCounterHiRes();
    inputId = service.addInputPort (portName);
    outputId = service.addOutputPort (portName, this);
    allPortIds.addIfNotAlreadyThere (inputId);
    allPortIds.addIfNotAlreadyThere (outputId);
}

void SimulatedPedal::removePorts()
{
    service.removePort (inputId);
    service.removePort (outputId);
    // Empty ids are what answer, plugIn, replug and sendActiveSensing test to learn that the pedal
    // is away.
    inputId = {};
    outputId = {};
}

void SimulatedPedal::answer (const juce::Array<juce::uint8>& message, int delayMs)
{
    if (inputId.isEmpty() || message.isEmpty())
        return;

    // Runs for each answer, echoes and unsolicited ones included, so one request can set off
    // several floods.
    sendJunk (config.floodAnswers);

    if (config.clockInsideAnswers && message.getFirst() == Protocol::sysExStart && message.size() > 2)
    {
        // Real-time bytes may come between any two bytes, SysEx included.
        auto withClock = message;
        // A 10-byte message gets the clock byte at index 5. With more than 2 bytes the index lies
        // between 1 and size - 1, so the clock lands inside the frame, not before its start or
        // after its end.
        withClock.insert (message.size() / 2, timingClock);
        service.sendBytesToHost (inputId, withClock, pacing.scaled (delayMs));
        return;
    }

    service.sendToHost (inputId, juce::MidiMessage (message.begin(), message.size()), pacing.scaled (delayMs));
}

void SimulatedPedal::sendJunk (int count)
{
    for (int i = 0; i < count; ++i)
    {
        auto junk = header (junkCommand);
        junk.addArray (juce::Array<juce::uint8> ({ 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x11, 0x22, 0x33, 0x44, 0x55 }));
        junk.add (Protocol::sysExEnd);
        service.sendToHost (inputId, juce::MidiMessage (junk.begin(), junk.size()));
    }
}

void SimulatedPedal::sendActiveSensing()
{
    const std::lock_guard<std::mutex> sl (lock);

    if (inputId.isNotEmpty())
        service.sendToHost (inputId, juce::MidiMessage (activeSensing));

    // Scheduled again even while no ports are listed, so sensing resumes by itself after a replug
    // or restart; forget in the destructor ends the chain.
    service.callAfter (
        pacing.scaled (config.activeSensingMs), [this] { sendActiveSensing(); }, this);
}

juce::Array<juce::uint8> SimulatedPedal::header (juce::uint8 command) const
{
    juce::Array<juce::uint8> message { Protocol::sysExStart };
    message.addArray (Protocol::makeHeader (config.midiId, command));
    return message;
}

void SimulatedPedal::answerIdentity()
{
    if (! config.answersIdentity)
        return;

    // A request swallowed here is not counted by the next check, so the two limits add up. With 2
    // ignored after the restart and 1 after the ports appear, requests one and two stop here, the
    // third stops below, and the fourth is answered if the deaf time is over.
    if (restarted && identityRequestsIgnored < config.identityRequestsIgnoredAfterRestart)
    {
        ++identityRequestsIgnored;
        return;
    }

    if (identityRequestsSincePortsAppeared++ < config.identityRequestsIgnoredAfterPortsAppear)
        return;

    // Requests in the deaf time have already been counted above, so they use up the ignored ones
    // while the time runs.
    if (juce::Time::getMillisecondCounterHiRes() < portsAppearedAtMs + pacing.scaled (config.deafAfterPortsAppearMs))
        return;

    // A negative limit means no limit. With 1, the first request sees 0 and is answered, and the
    // second sees 1 and is not.
    if (restarted && config.identityAnswersAfterRestart >= 0 && identityAnswersSinceRestart++ >= config.identityAnswersAfterRestart)
        return;

    auto message = header (Protocol::identityAnswer);
    message.add (Protocol::sysExEnd);
    answer (message, config.identityDelayMs);
}

void SimulatedPedal::answerVersion()
{
    if (! config.answersVersion || (inBootLoader && ! config.bootLoaderAnswersVersion))
        return;

    if (config.versionAnswers >= 0 && versionAnswersGiven++ >= config.versionAnswers)
        return;

    if (config.unsolicitedAnswers)
    {
        // The same answer for another model: the link must not take it.
        auto foreign = header (config.versionCommand);
        foreign.set (5, (juce::uint8) (foreign[5] ^ 0x01));
        foreign.addArray (Protocol::pack7Bit (TestImage::littleEndian (runningVersion ^ 0x0101u)));
        foreign.add (Protocol::sysExEnd);
        answer (foreign, 0);
    }

    if (staleAnswerDue)
    {
        // Cleared on use, so a restart yields at most one answer with the old version, queued
        // ahead of the current one.
        staleAnswerDue = false;
        auto stale = header (config.versionCommand);
        stale.addArray (Protocol::pack7Bit (TestImage::littleEndian (config.oldVersion)));
        stale.add (Protocol::sysExEnd);
        answer (stale, 0);
    }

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
            juce::Array<juce::uint8> bytes ((const juce::uint8*) text.data(), (int) text.size());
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
            // Sent as configured, with no header or end byte added; an empty one means no answer,
            // because answer drops it.
            answer (config.customVersionAnswer, config.versionDelayMs);
            return;
    }

    message.add (Protocol::sysExEnd);
    answer (message, config.versionDelayMs);
}

void SimulatedPedal::takeErase (const juce::Array<juce::uint8>& message, double arrivedAtMs)
{
    if (! inBootLoader)
        return;

    // The whole command is kept because findTransferProblem compares it with the image's. A second
    // erase starts the transfer afresh and block numbers begin at 1 again, while lostBlocks keeps
    // adding up.
    eraseCommand = message;
    eraseArrivedAtMs = arrivedAtMs;
    lastBlockTakenAtMs.reset();
    acceptedBlocks.clear();
    blocksArrived = 0;
    faultInjected = false;

    if (config.unsolicitedAnswers)
    {
        auto identity = header (Protocol::identityAnswer);
        identity.add (Protocol::sysExEnd);
        answer (identity, 0);
    }

    if (config.sendsEraseDone)
    {
        auto done = header (Protocol::eraseDone);
        done.add (Protocol::sysExEnd);
        // The longer time wins, so the answer is not due while isBusyAt still refuses blocks: a
        // delay of 200 and an erase time of 15000 give 15000.
        answer (done, juce::jmax (config.eraseDoneDelayMs, config.eraseTimeMs));
    }
}

bool SimulatedPedal::isBusyAt (double arrivedAtMs) const
{
    const auto scale = pacing.getScale();

    if (arrivedAtMs < eraseArrivedAtMs + config.eraseTimeMs * scale)
        return true;

    // Judged by the block's arrival time, not by the clock now. With blockWriteMs 60 at full scale
    // and a block taken at 1000, one arriving at 1040 is lost and one arriving at 1060 is taken.
    // No value yet means no block since the erase, so only the erase time counts.
    return lastBlockTakenAtMs.has_value() && arrivedAtMs < *lastBlockTakenAtMs + config.blockWriteMs * scale;
}

void SimulatedPedal::takeBlock (const juce::Array<juce::uint8>& message, double arrivedAtMs)
{
    if (! inBootLoader)
        return;

    // A boot loader writes only into flash it has erased.
    if (eraseCommand.isEmpty())
    {
        ++lostBlocks;
        return;
    }

    // Blocks are numbered from 1 as they arrive after an erase, including those dropped or lost
    // below. The block numbers in the config therefore mean arrivals, and 0 matches none.
    const auto number = ++blocksArrived;

    if (number == config.unplugAtBlock)
    {
        unplug();
        return;
    }

    if (number == config.stallsAfterBlock)
        service.setStallsSends (outputId, true);

    if (number == config.dropBlock)
    {
        faultInjected = true;
        return;
    }

    // Still erasing or writing the block before: this one is lost.
    if (isBusyAt (arrivedAtMs))
    {
        ++lostBlocks;
        faultInjected = true;
        return;
    }

    // Set only for a block that is taken, so lost ones do not prolong the busy time.
    lastBlockTakenAtMs = arrivedAtMs;

    if (config.unsolicitedAnswers)
    {
        auto report = header (statusReportCommand);
        report.add ((juce::uint8) (number & 0x7f));
        report.add (Protocol::sysExEnd);
        answer (report, 0);
    }

    auto block = message;

    if (number == config.corruptBlock && block.size() > flagOffset + 2)
    {
        // Steps over the end byte. The size is at least 10 here, so the index is at least 8, past
        // the flag, and flipping the lowest bit keeps a data byte below 0x80.
        const auto last = block.size() - 2;
        block.set (last, (juce::uint8) (block[last] ^ 0x01));
        faultInjected = true;
    }

    const auto copies = number == config.duplicateBlock ? 2 : 1;
    faultInjected = faultInjected || copies > 1;

    for (int i = 0; i < copies; ++i)
    {
        acceptedBlocks.add (block);

        // A block whose acknowledgement is withheld is accepted all the same, so this alone does
        // not make the transfer count as damaged.
        if (config.sendsBlockAcks && number != config.missingAck)
        {
            auto ack = header (Protocol::blockAck);
            ack.add (Protocol::sysExEnd);
            answer (ack, juce::jmax (config.blockAckDelayMs, config.blockWriteMs));
        }
    }

    const auto isLast = block.size() > flagOffset + 1 && block[flagOffset] == 0x01;

    // A last block that was dropped or lost has returned earlier, so no restart follows from it
    // and the pedal stays in its boot loader.
    if (! isLast)
        return;

    if (config.sendsBlockAcks)
        waitingForClosing = true;
    else
        restart();
}

void SimulatedPedal::takeClosing()
{
    // restart clears the flag, so a repeated closing message neither gets an answer nor restarts
    // the pedal twice.
    if (! waitingForClosing)
        return;

    auto done = header (Protocol::closing);
    done.add (Protocol::sysExEnd);
    answer (done, 0);
    restart();
}

void SimulatedPedal::restart()
{
    // Runs with the lock held, as the other hooks do, so a hook that calls one of the locking
    // getters on the same thread would deadlock.
    if (config.whenLastBlock)
        config.whenLastBlock();

    if (config.hangsBeforeReset)
    {
        // Its boot loader stays listed as it was, and deaf.
        hung = true;
        waitingForClosing = false;

        if (config.whenRestarting)
            service.callAfter (
                0, [this] {
                    const std::lock_guard<std::mutex> sl (lock);
                    config.whenRestarting();
                },
                this);
        return;
    }

    transferProblem = findTransferProblem();

    auto newVersion = config.newVersion;

    if (! newVersion.has_value() && ! acceptedBlocks.isEmpty())
        newVersion = TestImage::readFirmwareId (acceptedBlocks.getLast());

    if (transferProblem.isEmpty() && ! newVersion.has_value())
        transferProblem = "the last data block carries no firmware number";

    // The dereference relies on the check above, which turns a missing number into a transfer
    // problem.
    runningVersion = transferProblem.isEmpty() ? *newVersion : config.oldVersion;
    // A boot loader that finds a damaged image stays in charge.
    inBootLoader = transferProblem.isNotEmpty() && config.fallsBackToBootLoader;
    // The state changes now, though the old ports stay listed until resetAfterMs has passed.
    restarted = true;
    waitingForClosing = false;
    identityRequestsIgnored = 0;
    identityAnswersSinceRestart = 0;
    staleAnswerDue = config.staleVersionAnswer;

    // Ports vanish at the reset, at once, as a USB device's do. An answer
    // still queued for them (the closing answer) goes out first.
    service.callAfter (
        pacing.scaled (config.resetAfterMs), [this] {
        const std::lock_guard<std::mutex> sl (lock);
        removePorts();

        if (config.whenRestarting)
            config.whenRestarting();

        // The delay runs from the removal: with resetAfterMs 100 and restartDelayMs 2000 at full
        // scale, the ports go at about 100 and return at about 2100.
        if (config.comesBack)
            service.callAfter (pacing.scaled (config.restartDelayMs), [this]
            {
                const std::lock_guard<std::mutex> relock (lock);
                addPorts();

                if (config.refusesToOpenAfterRestart)
                {
                    service.setRefusesToOpen (inputId, true);
                    service.setRefusesToOpen (outputId, true);
                }

                // Called before the signal, so whoever waits in waitUntilBack finds the hook
                // already done.
                if (config.whenBack)
                    config.whenBack();

                back.signal();
            }, this); },
        this);
}

void SimulatedPedal::unplug()
{
    removePorts();
    restarted = true;
    inBootLoader = true; // what power brings back after a half-written flash
    transferProblem = "unplugged during the transfer";
    // With no erase command stored, takeBlock counts further blocks as lost until the host erases
    // again.
    eraseCommand.clear();
    acceptedBlocks.clear();
    identityRequestsIgnored = 0;

    // A negative time schedules no return; plugIn can still bring the pedal back.
    if (config.unpluggedForMs >= 0)
        service.callAfter (
            pacing.scaled (config.unpluggedForMs), [this] {
                const std::lock_guard<std::mutex> sl (lock);
                addPorts();
                back.signal();
            },
            this);
}

juce::String SimulatedPedal::findTransferProblem() const
{
    if (eraseCommand.isEmpty())
        return "no erase command arrived";

    // Without an image to compare with, the verdict rests on the faults that takeBlock noted.
    if (config.expectedImage == nullptr)
        return faultInjected ? "a data block was dropped, duplicated or corrupted on the way" : juce::String();

    const auto expected = TestImage::split (config.expectedImage, config.expectedImageSize);

    if (expected.isEmpty())
        return "the expected image is empty";

    if (eraseCommand != expected.getFirst())
        return "the erase command differs from the image's";

    const auto expectedBlocks = expected.size() - 1;

    // The first entry of expected is the erase command, so accepted block i belongs to entry i +
    // 1. The loop covers the longer list and reports the first mismatch: if block 2 of 3 was
    // dropped, block 3 sits in its place and, unless their bytes are equal, the text says that
    // data block 2 differs, not that one is missing.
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
