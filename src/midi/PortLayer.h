#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace midi
{

/** The MIDI service as the link sees it: port lists, an input port that calls
    back with what arrives, an output port that sends. The program runs it over
    JUCE's MIDI classes (JucePortLayer); anything else that offers ports can
    stand in for them.

    Ports close when their object is destroyed. Once an input port's `stop`
    has returned, or it is destroyed, its callback is not running and is not
    called again.
*/
class PortLayer
{
public:
    /** An open input port. The callback runs on the service's own thread; its
        `source` argument may be null when the port is not a juce::MidiInput. */
    class Input
    {
    public:
        virtual ~Input() = default;
        /** Starts delivering incoming messages to the callback. */
        virtual void start() = 0;
        /** Stops delivering; returns when no callback is running any more. */
        virtual void stop() = 0;
    };

    /** An open output port. */
    class Output
    {
    public:
        virtual ~Output() = default;
        /** Sends the message at once. */
        virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
    };

    virtual ~PortLayer() = default;

    /** Input ports (name and identifier) in the order the service reports them. */
    [[nodiscard]] virtual juce::Array<juce::MidiDeviceInfo> getInputPorts() = 0;
    /** Output ports (name and identifier) in the order the service reports them. */
    [[nodiscard]] virtual juce::Array<juce::MidiDeviceInfo> getOutputPorts() = 0;

    /** Opens an input port, not yet started; null when it cannot be opened. */
    [[nodiscard]] virtual std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback* callback) = 0;
    /** Opens an output port; null when it cannot be opened. */
    [[nodiscard]] virtual std::unique_ptr<Output> openOutput (const juce::String& identifier) = 0;
};

} // namespace midi
