#pragma once

#include "midi/GuardedOutput.h"
#include "midi/MidiIf.h"
#include "midi/Pacing.h"
#include "midi/PortLayer.h"
#include "midi/Protocol.h"

#include <atomic>

namespace midi
{

/** The MIDI link to the pedal: finds it among the MIDI ports, holds one input
    and one output port open to it, sends SysEx and sorts the pedal's answers.

    The downloader calls it from the message thread and from its transfer
    thread, never from both at once; answers arrive on the port layer's input
    thread through handleIncomingMidiMessage.
*/
class Midi final : public juce::MidiInputCallback,
                   public MidiIf
{
public:
    /** Bytes of data answers kept for a waiting caller. A device that keeps
        sending data answers (an echo of the image, say) must not make the
        buffer grow without bound; answers that do not fit whole are dropped. */
    static constexpr int maxReplyBytes = 4096;

    /** Over the operating system's MIDI ports, in real time, asking for the
        pedal's identity in the request form `identityRequest`. */
    explicit Midi (Protocol::RequestForm identityRequest);

    /** Over `ports` (not owned; it must outlive this link), with every pause
        of the link taken from `pacing`. */
    Midi (Protocol::RequestForm identityRequest, PortLayer& ports, Pacing pacing);

    ~Midi() override;

    //==============================================================================
    bool connect (juce::uint16 midiId) override;
    void disconnect() override;
    void getDeviceName (juce::String& out) override;
    bool sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, juce::int32 maxPolls) override;
    bool sendSysEx (const juce::Array<juce::uint8>& message) override;
    bool pollEraseDone() override;
    bool waitForBlockAck (juce::int32 timeoutMs) override;
    [[nodiscard]] juce::uint8 getMidiIdHigh() const override;
    [[nodiscard]] juce::uint8 getMidiIdLow() const override;
    void expectRestart (PedalNameTest mayBeAPedal) override;
    void lookDuringRestart() override;
    [[nodiscard]] bool writtenPedalUntellable() const override;
    [[nodiscard]] juce::StringArray takeRestartNotes() override;
    void restartOver() override;
    [[nodiscard]] int getPedalsAnswering() const override;
    [[nodiscard]] juce::StringArray getPairsListed() const override;
    [[nodiscard]] juce::StringArray getPairsSilent() const override;
    [[nodiscard]] juce::StringArray getPairsRefused() const override;
    [[nodiscard]] bool pairOpens (const juce::String& key) override;
    [[nodiscard]] MidiSystemCheck::Result checkSystem() override;
    [[nodiscard]] juce::String describePorts() override;
    bool heldPairAnswers() override;
    [[nodiscard]] bool heldPairListed() override;

    //==============================================================================
    /** The input dispatcher (port layer's input thread). */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput* source, const juce::uint8* data, int numBytesSoFar, double timestamp) override;

    /** Data answers dropped because the reply buffer was full, since construction. */
    [[nodiscard]] int getDroppedAnswerCount() const noexcept { return droppedAnswers.load(); }

private:
    Midi (Protocol::RequestForm identityRequest, std::unique_ptr<PortLayer> ownedPorts, Pacing pacing);

    /** What asking a pair came to. */
    enum class PairAnswer
    {
        answered,
        silent,
        /** A port of the pair did not open: nothing was sent. */
        refused
    };

    /** Opens the pair and asks it; it stays held when it answered. */
    PairAnswer tryPair (const juce::MidiDeviceInfo& inputPort, const juce::MidiDeviceInfo& outputPort);
    /** Opens the pair, asks it and closes it again, while another pair stays held. */
    PairAnswer probePair (const juce::MidiDeviceInfo& inputPort, const juce::MidiDeviceInfo& outputPort);
    bool send (const juce::MidiMessage& message);
    /** One look at the lists during the restart (see the fields below); true
        while the written pedal's pair is listed. */
    bool lookDuringRestart (const juce::Array<juce::MidiDeviceInfo>& inputPorts, const juce::Array<juce::MidiDeviceInfo>& outputPorts);
    /** Adds a line to restartNotes when the ports differ from the last look's. */
    void noteChanges (const juce::StringArray& portsNow, bool writtenListed);
    /** The port of this key (portKey) is another device's that may be a pedal. */
    [[nodiscard]] bool portMayBeAPedals (const juce::String& key) const;
    void noteStaying (const juce::MidiDeviceInfo& inputPort, const juce::MidiDeviceInfo& outputPort);
    [[nodiscard]] bool isStaying (const juce::MidiDeviceInfo& inputPort, const juce::MidiDeviceInfo& outputPort) const;
    void collectAnswer (const juce::MidiMessage& answer);

    // Read by the input thread while `connect` may set it.
    std::atomic<juce::uint16> midiId { 0 };
    // Set by the input thread, read by the callers.
    std::atomic<bool> identified { false };
    std::atomic<bool> replyReceived { false };
    // Appended by the input thread, cleared and copied by sendAndReceive: under replyLock.
    juce::Array<juce::uint8> replyBuffer;
    juce::String deviceName;
    std::unique_ptr<PortLayer::Input> input;
    std::unique_ptr<GuardedOutput> output;
    // Signalled by the input thread with `identified`: ends heldPairAnswers' wait.
    juce::WaitableEvent identityHeard;
    juce::WaitableEvent eraseDone;
    juce::WaitableEvent blockAck;
    const Protocol::RequestForm identityRequestForm;

    const std::unique_ptr<PortLayer> ownedPorts;
    PortLayer& ports;
    const Pacing pacing;
    juce::CriticalSection replyLock;
    std::atomic<int> droppedAnswers { 0 };
    std::atomic<int> pedalsAnswering { 0 };
    // The pair held now (names and identifiers), empty when none is.
    juce::MidiDeviceInfo heldInput, heldOutput;

    // From expectRestart to restartOver: the written pedal's pair and its two
    // ports, and the ports (direction, name and identifier) that are another
    // device's: those of the pairs listed when the restart was expected, or
    // at a look while the written pedal's pair was still listed. A pair with
    // either of them is never asked. Once one of them that may be a pedal's
    // (mayBeAPedal) has been seen gone, a pedal has left, and may come back
    // under any free numbers (ALSA gives a returning card the lowest free
    // index, and its sequencer client follows the card): a pair that then
    // appears, under new numbers or under a staying port's, cannot be told
    // from it, and nothing is taken any more. Other devices come and go
    // unheeded (a USB gadget's own side leaves and comes back with the
    // pedal it serves). The pairs of the last look tell what appeared. Used
    // by connect and the restart calls only, which never run at once.
    bool restartExpected = false;
    PedalNameTest mayBeAPedal;
    juce::String writtenPair;
    juce::StringArray writtenPorts;
    juce::StringArray stayingPorts;
    juce::StringArray pairsAtLastLook;
    bool anotherDeviceLeft = false;
    bool untellable = false;
    // For the log: the ports of the last look, and what changed since.
    juce::StringArray portsAtLastLook;
    bool lookedYet = false;
    juce::StringArray restartNotes;

    // What the last connect saw: every same-named pair, those that did not
    // answer, and of those the ones that did not open. Same thread as connect.
    juce::StringArray pairsListed;
    juce::StringArray pairsSilent;
    juce::StringArray pairsRefused;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Midi)
};

} // namespace midi
