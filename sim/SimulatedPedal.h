#pragma once

#include "midi/Pacing.h"
#include "sim/VirtualMidiService.h"

#include <mutex>
#include <optional>
#include <vector>

namespace sim
{

/** A pedal on the virtual MIDI service, speaking the boot loader's side of
    the SysEx dialogue.

    It shows a port pair "<name> boot" while its boot loader runs, "<name>"
    when its firmware runs. It answers the identity request (0x01) and the
    version request (a data answer carrying the 7-bit packed number of the
    firmware it runs), takes the erase command and the data blocks, and after
    the last block (flag byte 01) restarts: its ports vanish and come back,
    without "boot", after the restart delay. It runs the new firmware only when
    the transfer delivered the image intact and in order; otherwise its old one.

    Every delay in Config is in unscaled milliseconds and is scaled by the
    pacing given, like the code under test. All of it runs on the service's
    thread; the inspection methods may be called from any thread.
*/
class SimulatedPedal final : private VirtualMidiService::Device
{
public:
    /** The form of the version answer. */
    enum class VersionForm
    {
        number,      ///< header, versionCommand, the 32-bit number packed (LSB first)
        text,        ///< header, versionCommand, versionText and a zero byte, packed
        shortNumber, ///< header, versionCommand, only 2 bytes of the number packed
        headerOnly,  ///< F0 00 5E 17 hi lo F7: five data bytes, no command
        custom       ///< customVersionAnswer, sent as it is
    };

    struct Config
    {
        /** Port name while the firmware runs; the boot loader's ports add " boot". */
        juce::String name{ "VelvetStack42" };
        juce::uint16 midiId = 0x003A;
        bool startsInBootLoader = true;

        // Identity request
        bool answersIdentity = true;
        /** Delay of the identity answer; the link waits 300 ms for it. */
        int identityDelayMs = 0;

        // What a correct transfer delivers. Not owned; must outlive the pedal.
        // Without it only the pedal's own transit faults make a transfer bad.
        const juce::uint8* expectedImage = nullptr;
        size_t expectedImageSize = 0;

        // Transit faults, by data block number (1 is the first data block, 0 none)
        int dropBlock = 0;      ///< lost on the way: never arrives
        int duplicateBlock = 0; ///< arrives twice
        int corruptBlock = 0;   ///< arrives with its last payload byte altered

        // Acknowledgements (for acknowledged transfers)
        bool sendsEraseDone = false;
        int eraseDoneDelayMs = 2000;
        /** With block acknowledgements the pedal restarts on the closing
            command (answered with a data answer 0x55), not after the last block. */
        bool sendsBlockAcks = false;
        int blockAckDelayMs = 0;
        int missingAck = 0; ///< this data block (by number) is not acknowledged

        // Restart
        /** How long the ports are gone after the last block. */
        int restartDelayMs = 1500;
        /** False: the ports never come back. */
        bool comesBack = true;
        /** Identity requests left unanswered after the restart: with N - 1 the
            N-th reconnect attempt finds the pedal. */
        int identityRequestsIgnoredAfterRestart = 0;

        // Version
        juce::uint32 oldVersion = 0x10022F00;
        /** The new firmware's number; unset: read from the last block's payload. */
        std::optional<juce::uint32> newVersion;
        /** Reported whatever firmware runs (a pedal that reports another version). */
        std::optional<juce::uint32> reportedVersion;
        bool answersVersion = true;
        /** Delay of the version answer; the link polls 20 × 10 ms for it. */
        int versionDelayMs = 0;
        VersionForm versionForm = VersionForm::number;
        juce::uint8 versionCommand = 0x02;
        juce::String versionText{ "1.0.8" };
        juce::Array<juce::uint8> customVersionAnswer;

        /** Sends every message it receives straight back. */
        bool echo = false;
    };

    /** One message from the host, as it arrived, and when the host sent it
        (juce::Time::getMillisecondCounterHiRes). */
    struct Received
    {
        juce::Array<juce::uint8> bytes;
        double timeMs = 0.0;
    };

    /** Adds the pedal's port pair to `service` (which must outlive it). */
    SimulatedPedal (VirtualMidiService& service, Config config, midi::Pacing pacing = midi::Pacing{});
    ~SimulatedPedal() override;

    //==============================================================================
    /** Everything the host sent to the pedal's output ports, in order. */
    [[nodiscard]] std::vector<Received> getReceived() const;
    /** The received messages with the pedal's header and this command. */
    [[nodiscard]] std::vector<Received> getReceived (juce::uint8 command) const;
    [[nodiscard]] int countReceived (juce::uint8 command) const;

    /** The data blocks the boot loader took, after the transit faults, in order. */
    [[nodiscard]] juce::Array<juce::Array<juce::uint8>> getAcceptedBlocks() const;

    [[nodiscard]] bool isInBootLoader() const;
    [[nodiscard]] bool hasRestarted() const;
    /** After the restart: the transfer delivered the image intact and in order. */
    [[nodiscard]] bool isTransferIntact() const;
    /** Why it was not (the first fault found); empty when it was, or before the restart. */
    [[nodiscard]] juce::String getTransferProblem() const;
    /** The number of the firmware it runs. */
    [[nodiscard]] juce::uint32 getRunningVersion() const;

    /** The current port name; the identifiers are empty while the ports are gone. */
    [[nodiscard]] juce::String getPortName() const;
    [[nodiscard]] juce::String getInputPortId() const;
    [[nodiscard]] juce::String getOutputPortId() const;

    /** Waits until the pedal has restarted and its ports are back. */
    bool waitUntilBack (int timeoutMs) const;

private:
    void receivedFromHost (const juce::String& outputIdentifier, const juce::MidiMessage& message, double sentAtMs) override;

    // All below run with `lock` held.
    void addPorts();
    void removePorts();
    void answer (const juce::Array<juce::uint8>& message, int delayMs);
    void answerIdentity();
    void answerVersion();
    void takeErase (const juce::Array<juce::uint8>& message);
    void takeBlock (const juce::Array<juce::uint8>& message);
    void takeClosing();
    void restart();
    [[nodiscard]] juce::String findTransferProblem() const;
    [[nodiscard]] juce::Array<juce::uint8> header (juce::uint8 command) const;

    VirtualMidiService& service;
    const Config config;
    const midi::Pacing pacing;

    mutable std::mutex lock;
    std::vector<Received> received;
    juce::Array<juce::Array<juce::uint8>> acceptedBlocks;
    juce::Array<juce::uint8> eraseCommand;
    juce::String inputId, outputId, portName;
    bool inBootLoader;
    bool restarted = false;
    bool waitingForClosing = false;
    bool faultInjected = false;
    int blocksArrived = 0;
    int identityRequestsIgnored = 0;
    juce::String transferProblem;
    juce::uint32 runningVersion;
    juce::WaitableEvent back{ true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimulatedPedal)
};

} // namespace sim
