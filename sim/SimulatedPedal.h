#pragma once

#include "firmware/FirmwareBaseClass.h"
#include "midi/Pacing.h"
#include "sim/VirtualMidiService.h"

#include <functional>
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

    By default the pedal takes anything at any speed. Config::likeHardware
    adds what real flash and a real boot loader do: an erase that takes time,
    a write time per block, a fall-back into the boot loader after a damaged
    image. Its timing is judged on when messages arrived, as the service
    models it (not when the service's thread got round to them), so a loaded
    machine cannot make a well-paced transfer look too fast.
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
        juce::String name { "VelvetStack42" };
        juce::uint16 midiId = 0x003A;
        bool startsInBootLoader = true;
        /** Its ports appear this long after it is made: plugged in later. 0: at
            once; below 0: when plugIn is called. */
        int pluggedInAfterMs = 0;

        // Identity request
        bool answersIdentity = true;
        /** Delay of the identity answer; the link waits
            midi::LinkTiming::identityWaitMs for it. */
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
        /** How long its boot loader stays listed after the last block (or the
            closing command) before it resets: it finishes writing and checks
            the image. 0: at once. */
        int resetAfterMs = 0;
        /** How long the ports are gone after the last block. */
        int restartDelayMs = 1500;
        /** False: the ports never come back. */
        bool comesBack = true;
        /** After the last block (or the closing command) it hangs instead of
            resetting: its ports stay listed, it answers nothing and takes
            nothing more, and it never restarts. whenRestarting runs all the
            same, when the reset was due. */
        bool hangsBeforeReset = false;
        /** Identity requests left unanswered after the restart: with N - 1 the
            N-th reconnect attempt finds the pedal. */
        int identityRequestsIgnoredAfterRestart = 0;
        /** Identity requests left unanswered each time its ports appear
            (plugged in, or back after a restart): a device that lists its
            ports before it listens. */
        int identityRequestsIgnoredAfterPortsAppear = 0;
        /** Identity requests that arrive within this long (scaled by the
            pedal's pacing) of its ports appearing go unanswered: a device
            whose USB link takes a while to settle after it is plugged in. */
        int deafAfterPortsAppearMs = 0;
        /** Below 0: no limit. Otherwise the identity requests it answers after
            its restart, after which it answers none: a pedal that fell silent
            (boot-looping on a damaged image, or too slow for the wait). */
        int identityAnswersAfterRestart = -1;
        /** Run on the service's thread, with the pedal's lock held (so never
            calling this pedal), as its ports vanish for the restart (or
            when they would, see hangsBeforeReset) and as they come back:
            what happens elsewhere on the desk at that moment. */
        std::function<void()> whenRestarting;
        std::function<void()> whenBack;
        /** Like whenRestarting, as the last block (or the closing command) has
            been taken, before the reset. */
        std::function<void()> whenLastBlock;

        // Version
        juce::uint32 oldVersion = 0x10022F00;
        /** The new firmware's number; unset: read from the last block's payload. */
        std::optional<juce::uint32> newVersion;
        /** Reported whatever firmware runs (a pedal that reports another version). */
        std::optional<juce::uint32> reportedVersion;
        bool answersVersion = true;
        /** Below 0: no limit. Otherwise the version requests it answers, after
            which it answers none. */
        int versionAnswers = -1;
        /** Delay of the version answer; the link polls for it
            downloader::TransferTiming::replyPolls times, one
            midi::LinkTiming::replyPollMs apart. */
        int versionDelayMs = 0;
        VersionForm versionForm = VersionForm::number;
        juce::uint8 versionCommand = 0x02;
        juce::String versionText { "1.0.8" };
        juce::Array<juce::uint8> customVersionAnswer;

        /** Sends every message it receives straight back. */
        bool echo = false;

        // Flash. Blocks lost to these never reach the image: the pedal keeps
        // (or, with fallsBackToBootLoader, falls back from) its old firmware.
        /** Erasing takes this long after the erase command has arrived; blocks
            arriving before it has finished are lost. 0: at once. */
        int eraseTimeMs = 0;
        /** Writing a block takes this long: a block arriving sooner after the
            last block taken is lost. 0: at once. */
        int blockWriteMs = 0;

        // After the last block
        /** A damaged image leaves it in its boot loader after the restart
            (ports named with "boot") instead of running the old firmware. */
        bool fallsBackToBootLoader = false;
        /** False: the boot loader does not answer the version request. */
        bool bootLoaderAnswersVersion = true;
        /** After the restart its ports come back but refuse to open. */
        bool refusesToOpenAfterRestart = false;

        // Noise from the pedal itself
        /** Active sensing (FE) this often while its ports exist; 0: none. Real
            devices send it every 300 ms. */
        int activeSensingMs = 0;
        /** A clock byte (F8) inside every SysEx answer, where MIDI allows it. */
        bool clockInsideAnswers = false;
        /** During the transfer: a data answer (a status report) after every
            data block, an identity answer after the erase command, and an
            answer for another MIDI id. */
        bool unsolicitedAnswers = false;
        /** The first version request after the restart is answered twice: first
            with the number of the firmware before the update (an answer left
            over from an earlier request), then properly. */
        bool staleVersionAnswer = false;
        /** This many junk data answers (command 0x7E) go ahead of every answer. */
        int floodAnswers = 0;

        // Unplugged during the transfer
        /** On this data block (by number, 0: never) the pedal is unplugged: its
            ports vanish, and it comes back in its boot loader, with nothing
            written, after unpluggedForMs (below 0: never). */
        int unplugAtBlock = 0;
        int unpluggedForMs = -1;

        /** After this data block (by number, 0: never) its output port stops
            draining: a send to it does not return until the port vanishes. */
        int stallsAfterBlock = 0;

        /** A realistic pedal: the flash times of a small microcontroller's
            boot loader (an erase of 15 s within the transfer's erase wait,
            downloader::TransferTiming::eraseWaitMs, and 60 ms per block within
            its shortest block pause) and the fall-back into the boot loader
            after a damaged image. */
        [[nodiscard]] static Config likeHardware();

        /** A pedal for this firmware: its product's name, the image's MIDI id,
            the image to expect, and the firmware's identifier as the number it
            reports once it runs the new firmware. `firmware` must outlive the pedal. */
        [[nodiscard]] static Config forFirmware (const FirmwareBaseClass& firmware);
    };

    /** One message from the host, as it arrived, and when: when the host sent
        it (juce::Time::getMillisecondCounterHiRes) plus the service's modelled
        delivery time, which is none by default. */
    struct Received
    {
        juce::Array<juce::uint8> bytes;
        double timeMs = 0.0;
    };

    /** Adds the pedal's port pair to `service` (which must outlive it). */
    SimulatedPedal (VirtualMidiService& service, Config config, midi::Pacing pacing = midi::Pacing {});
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

    /** Plugs in a pedal made with a negative pluggedInAfterMs: its ports appear now. */
    void plugIn();
    /** Its ports vanish now and appear again `awayMs` later (scaled), the
        same firmware running: a hub's hiccup or a loose cable. With a service
        that reuses identifiers they come back under the old ones. */
    void replug (int awayMs = 0);

    /** Waits until the pedal has restarted and its ports are back. */
    bool waitUntilBack (int timeoutMs) const;

    /** Every port identifier it has had, the current ones included. */
    [[nodiscard]] juce::StringArray getAllPortIds() const;
    /** Host handles still open on ports it no longer has: a host that left its
        ports open over the restart. */
    [[nodiscard]] int countHandlesOnOldPorts() const;
    /** Blocks lost to the erase or write time, or refused before any erase. */
    [[nodiscard]] int countLostBlocks() const;

private:
    void receivedFromHost (const juce::String& outputIdentifier, const juce::MidiMessage& message, double sentAtMs) override;

    // All below run with `lock` held.
    void addPorts();
    void removePorts();
    void answer (const juce::Array<juce::uint8>& message, int delayMs);
    void answerIdentity();
    void answerVersion();
    void takeErase (const juce::Array<juce::uint8>& message, double arrivedAtMs);
    void takeBlock (const juce::Array<juce::uint8>& message, double arrivedAtMs);
    [[nodiscard]] bool isBusyAt (double arrivedAtMs) const;
    void takeClosing();
    void restart();
    void unplug();
    void sendActiveSensing();
    void sendJunk (int count);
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
    bool hung = false;
    bool faultInjected = false;
    int blocksArrived = 0;
    int identityRequestsIgnored = 0;
    int identityRequestsSincePortsAppeared = 0;
    double portsAppearedAtMs = 0.0;
    int identityAnswersSinceRestart = 0;
    int versionAnswersGiven = 0;
    double eraseArrivedAtMs = 0.0;
    std::optional<double> lastBlockTakenAtMs;
    int lostBlocks = 0;
    bool staleAnswerDue = false;
    juce::StringArray allPortIds;
    juce::String transferProblem;
    juce::uint32 runningVersion;
    juce::WaitableEvent back { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimulatedPedal)
};

} // namespace sim
