#pragma once

#include "midi/ConnectionTrial.h"
#include "midi/PortLayer.h"

namespace midi
{

/** The port layer over the operating system's MIDI service, through
    juce::MidiInput and juce::MidiOutput.

    A port opens only when the service connects the program with it: before
    JUCE opens a port, its connection is tried (ConnectionTrial), and a port
    whose connection the service refuses (on Linux, a USB-MIDI device whose
    raw MIDI device another program holds) does not open, as a port in use
    does not open on Windows. */
class JucePortLayer final : public PortLayer
{
public:
    /** With this platform's trial, ConnectionTrial::tryConnection. */
    JucePortLayer();
    /** With `trial` in its place. */
    explicit JucePortLayer (ConnectionTrial::Function trial);

    [[nodiscard]] juce::Array<juce::MidiDeviceInfo> getInputPorts() override;
    [[nodiscard]] juce::Array<juce::MidiDeviceInfo> getOutputPorts() override;
    [[nodiscard]] std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback* callback) override;
    [[nodiscard]] std::unique_ptr<Output> openOutput (const juce::String& identifier) override;
    /** On Linux, the ALSA sequencer's device (MidiSystemCheck::sequencerDevice). */
    [[nodiscard]] MidiSystemCheck::Result checkSystem() override;

private:
    const ConnectionTrial::Function trial;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JucePortLayer)
};

} // namespace midi
