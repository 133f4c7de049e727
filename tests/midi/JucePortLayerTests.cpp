#include "midi/JucePortLayer.h"
#include "midi/Midi.h"

#include <gtest/gtest.h>

namespace
{
class NoCallback final : public juce::MidiInputCallback
{
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
};
} // namespace

// These machines have no MIDI ports of their own; what can be checked is
// that the program's port layer fails cleanly.
TEST (JucePortLayer, UnknownPortsDoNotOpen)
{
    midi::JucePortLayer ports;
    NoCallback callback;

    EXPECT_EQ (ports.openInput ("no such port", &callback), nullptr);
    EXPECT_EQ (ports.openOutput ("no such port"), nullptr);
}

TEST (JucePortLayer, ListsWhatJuceLists)
{
    midi::JucePortLayer ports;
    EXPECT_EQ (ports.getInputPorts(), juce::MidiInput::getAvailableDevices());
    EXPECT_EQ (ports.getOutputPorts(), juce::MidiOutput::getAvailableDevices());
}

TEST (JucePortLayer, TheProgramsLinkFindsNoPedalHere)
{
    midi::Midi link (false);
    EXPECT_FALSE (link.connect (0x003A));

    juce::String name { "stale" };
    link.getDeviceName (name);
    EXPECT_TRUE (name.isEmpty());
}
