#pragma once

#include "midi/PortLayer.h"

namespace midi
{

/** The port layer over the operating system's MIDI service, through
    juce::MidiInput and juce::MidiOutput. */
class JucePortLayer final : public PortLayer
{
public:
    JucePortLayer() = default;

    [[nodiscard]] juce::Array<juce::MidiDeviceInfo> getInputPorts() override;
    [[nodiscard]] juce::Array<juce::MidiDeviceInfo> getOutputPorts() override;
    [[nodiscard]] std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback* callback) override;
    [[nodiscard]] std::unique_ptr<Output> openOutput (const juce::String& identifier) override;
    /** On Linux, the ALSA sequencer's device (MidiSystemCheck::sequencerDevice). */
    [[nodiscard]] MidiSystemCheck::Result checkSystem() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JucePortLayer)
};

} // namespace midi
