#pragma once

#include "midi/PortLayer.h"

#include <functional>
#include <memory>
#include <thread>

namespace sim
{

/** An in-process MIDI service: ports that simulated devices add, remove,
    rename or make refuse to open, and a thread of its own that carries the
    traffic, as an operating system's MIDI service would.

    The host (the code under test) sees it through midi::PortLayer. Devices
    receive what the host sends to their output ports through Device, and send
    to the host through sendToHost. Everything is delivered on the service's
    thread, one event at a time, in the order of due time and then of sending.

    Inputs behave as JUCE's ALSA inputs do: `stop` keeps further messages
    away but does not wait for a callback that is running; destroying the
    input does.

    Port identifiers are not reused unless setReusesIdentifiers says so (as
    ALSA reuses client and port numbers): a port that comes back is a new port
    either way, and a handle opened on the vanished one carries nothing more.
    An open port whose port vanished stays a valid object that carries nothing.
    Port objects may outlive the service; they go dead with it.

    By default traffic arrives at once and whole. setDelivery makes it arrive
    as over a real cable: after a latency, no faster than a bandwidth allows,
    and SysEx to the host cut into parts, which the host's callback sees
    through handlePartialSysexMessage before the whole message, as JUCE's
    backends deliver it.
*/
class VirtualMidiService final : public midi::PortLayer
{
public:
    /** A simulated device's ear. */
    class Device
    {
    public:
        virtual ~Device() = default;
        /** What the host sent to the output port `outputIdentifier`; runs on the
            service's thread. `sentAtMs` is when the host sent it
            (juce::Time::getMillisecondCounterHiRes), plus the latency and
            transmission time of the delivery set: when the message's last
            byte reached the device. */
        virtual void receivedFromHost (const juce::String& outputIdentifier, const juce::MidiMessage& message, double sentAtMs) = 0;
    };

    /** How traffic travels, in both directions, per port in order. */
    struct Delivery
    {
        /** From the end of transmission to arrival. */
        double latencyMs = 0.0;
        /** 0: unlimited. A port carries one message at a time at this rate. */
        double bytesPerSecond = 0.0;
        /** 0: SysEx reaches the host whole; otherwise in parts of this many bytes. */
        int sysExPartBytes = 0;

        /** 5-pin DIN MIDI: 31,250 baud, 10 bits a byte. */
        [[nodiscard]] static Delivery dinCable();
        /** A USB-MIDI 1.0 device at full speed: see the definition. */
        [[nodiscard]] static Delivery usbFullSpeed();
        /** The same delivery with every time multiplied by `scale` (as the
            pauses of the code under test are). */
        [[nodiscard]] Delivery scaled (double scale) const;
    };

    VirtualMidiService();
    ~VirtualMidiService() override;

    //==============================================================================
    // Ports (any thread)

    /** Adds a port the host reads from (the device's sending side); returns its identifier. */
    juce::String addInputPort (const juce::String& name);
    /** Adds a port the host writes to; what the host sends there goes to `device`
        (not owned; null swallows it). Returns its identifier. */
    juce::String addOutputPort (const juce::String& name, Device* device);
    /** The port vanishes from the lists; handles open on it carry nothing more. */
    void removePort (const juce::String& identifier);
    void renamePort (const juce::String& identifier, const juce::String& newName);
    /** While set, opening the port fails. */
    void setRefusesToOpen (const juce::String& identifier, bool refuses);
    /** While set, a send on this output port does not return until the port
        vanishes, the setting is cleared or the service ends: a driver that has
        stopped draining. */
    void setStallsSends (const juce::String& identifier, bool stalls);
    /** Sends that are stalled in a port now. */
    [[nodiscard]] int getStalledSendCount() const;
    /** While set, a port added with the name and direction of a vanished one
        gets that one's identifier. Handles opened on the vanished port stay dead. */
    void setReusesIdentifiers (bool reuses);
    /** While set, ports are numbered as ALSA's sequencer numbers a USB-MIDI
        device's: the device is a sound card that takes the lowest free card
        index, its sequencer client number follows the card (16 + 4 × card),
        and both its ports carry the identifier "client-0". A port joins the
        lowest card that has a port of its name in the other direction only;
        otherwise it takes the lowest free card. So a device that comes back
        gets the lowest free numbers, which may be another device's old ones.
        Handles opened on a vanished port stay dead. Calls that name a port
        by its identifier (removePort, renamePort, setRefusesToOpen,
        setStallsSends) then act on both of the device's ports. */
    void setNumbersLikeAlsa (bool likeAlsa);
    /** While set, a message the host sends that carries a timestamp
        (juce::Time::getMillisecondCounterHiRes' scale) counts as sent then,
        not when the send is called: a bridge from a real MIDI link passes on
        when each message arrived there. */
    void setSendTimesFromMessages (bool fromMessages);
    /** What checkSystem reports from now on, as a platform's check of its
        MIDI system would (midi::MidiSystemCheck). The service itself has
        nothing to check: usable until this says otherwise. */
    void setSystemCheck (const midi::MidiSystemCheck::Result& result);
    /** How traffic travels from now on. */
    void setDelivery (const Delivery& delivery);
    /** While `endingMs` is above 0, every input is heard through one input
        thread, as JUCE's ALSA backend runs one for all of a program's ports:
        the thread starts when an input is started and none was; when the last
        started input stops or closes, it is told to end and takes `endingMs`
        to do so (ALSA's poll). An input started meanwhile is never heard: the
        ending thread is not started again until the started inputs have
        dropped to none once more, or until every handle, input and output,
        has closed (the backend's client goes, and its thread with it). 0, the
        default: every started input is heard. */
    void setSharedInputThread (int endingMs);

    [[nodiscard]] bool hasPort (const juce::String& identifier) const;
    /** Handles open on this port now. */
    [[nodiscard]] int getOpenCount (const juce::String& identifier) const;
    /** Handles open on any port now. */
    [[nodiscard]] int getOpenCount() const;

    //==============================================================================
    // Traffic (any thread)

    /** Delivers `message` to every open, started handle of the input port
        `inputIdentifier`, `delayMs` from now. Nothing arrives when the port
        has vanished or no handle is listening by then. */
    void sendToHost (const juce::String& inputIdentifier, const juce::MidiMessage& message, int delayMs = 0);

    /** Delivers raw bytes as a device's MIDI line carries them, for instance a
        SysEx message with clock bytes inside it. Each open, started handle
        cuts them into messages as JUCE does (juce::MidiDataConcatenator). */
    void sendBytesToHost (const juce::String& inputIdentifier, const juce::Array<juce::uint8>& bytes, int delayMs = 0);

    /** Runs `action` on the service's thread `delayMs` from now. `owner` tags it
        for forget. */
    void callAfter (int delayMs, std::function<void()> action, const void* owner = nullptr);

    /** Cancels the pending actions of `owner` and returns once none of the
        service's work is running: a device calls it before it goes away. */
    void forget (const void* owner);

    /** Waits until nothing is due any more (answers to answers included);
        false when that takes longer than `timeoutMs`. */
    bool flush (int timeoutMs = 10000);

    //==============================================================================
    // midi::PortLayer
    [[nodiscard]] juce::Array<juce::MidiDeviceInfo> getInputPorts() override;
    [[nodiscard]] juce::Array<juce::MidiDeviceInfo> getOutputPorts() override;
    [[nodiscard]] std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback* callback) override;
    [[nodiscard]] std::unique_ptr<Output> openOutput (const juce::String& identifier) override;
    [[nodiscard]] midi::MidiSystemCheck::Result checkSystem() override;

    struct Core;

private:
    std::shared_ptr<Core> core;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualMidiService)
};

} // namespace sim
