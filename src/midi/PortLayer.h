#pragma once

#include "midi/MidiSystemCheck.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace midi
{

/** The MIDI service as the link sees it: port lists, an input port that calls
    back with what arrives, an output port that sends. The program runs it over
    JUCE's MIDI classes (JucePortLayer); anything else that offers ports can
    stand in for them.

    Ports close when their object is destroyed. An input port's `stop` only
    keeps further messages from its callback: a callback already running may
    still be running when `stop` returns (JUCE's ALSA input only clears a flag
    that the input thread reads before each call). Only destroying the input
    port waits for a running callback; once the destructor has returned the
    callback is not running and is not called again. Code that must know that
    its callback is over destroys the port.
*/
class PortLayer
{
public:
    /** An open input port. The callback runs on the service's own thread; its
        `source` argument may be null when the port is not a juce::MidiInput. */
    class Input
    {
    public:
        /** Closes the port; returns once no callback is running, and none
            will be called again. */
        virtual ~Input() = default;
        /** Starts delivering incoming messages to the callback. */
        virtual void start() = 0;
        /** Stops delivering messages that come from now on. Does not wait for a
            callback that is already running. */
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

    /** Whether this user can reach the MIDI service at all, where the platform
        lets the program know (MidiSystemCheck); a service with nothing to
        check is usable. Opens nothing. */
    [[nodiscard]] virtual MidiSystemCheck::Result checkSystem() { return {}; }
};

} // namespace midi
