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

    Port identifiers are never reused: a port that comes back is a new port.
    An open port whose port vanished stays a valid object that carries nothing.
    Port objects may outlive the service; they go dead with it.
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
            (juce::Time::getMillisecondCounterHiRes). */
        virtual void receivedFromHost (const juce::String& outputIdentifier, const juce::MidiMessage& message, double sentAtMs) = 0;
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

    struct Core;

private:
    std::shared_ptr<Core> core;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualMidiService)
};

} // namespace sim
