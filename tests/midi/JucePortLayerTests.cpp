#include "midi/JucePortLayer.h"
#include "midi/Midi.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class NoCallback final : public juce::MidiInputCallback
{
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
};

#if JUCE_LINUX
struct Port
{
    juce::String name, identifier;
    bool operator== (const Port& other) const { return name == other.name && identifier == other.identifier; }
};

std::ostream& operator<< (std::ostream& out, const Port& port)
{
    return out << '"' << port.name << "\" " << port.identifier;
}

std::vector<Port> portsOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    std::vector<Port> ports;
    for (const auto& device : devices)
        ports.push_back ({ device.name, device.identifier });
    return ports;
}

/** The ports that others may read from (inputs) or write to (outputs), as
    the kernel's sequencer lists them in /proc/asound/seq/clients: a line
    `Client  20 : "name" [...]`, then a line `  Port   0 : "name" (RWe-)` for
    each of its ports, where R and W (upper case) mean that a subscription
    may read or write. The identifier is "client-port". */
std::vector<Port> sequencerPorts (const juce::String& clientsFile, bool inputs)
{
    std::vector<Port> ports;
    juce::String client;
    for (const auto& line : juce::StringArray::fromLines (clientsFile))
    {
        const auto trimmed = line.trimStart();
        const auto number = trimmed.fromFirstOccurrenceOf (" ", false, false).trimStart().upToFirstOccurrenceOf (" ", false, false);
        if (trimmed.startsWith ("Client "))
            client = number;
        else if (trimmed.startsWith ("Port ") && client.isNotEmpty())
        {
            const auto name = trimmed.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false);
            const auto flags = trimmed.fromLastOccurrenceOf ("(", false, false);
            if (flags.length() >= 2 && flags[inputs ? 0 : 1] == (inputs ? 'R' : 'W'))
                ports.push_back ({ name, client + "-" + number });
        }
    }
    return ports;
}

// The kernel's listing with a USB-MIDI pedal in its boot loader, as the guest
// of the real MIDI stack (lab/) wrote it at the start of an
// update: the gadget's own port, a virtual raw MIDI port and the pedal.
const char* const clientsWithAPedal = R"(Client info
  cur  clients : 5
  peak clients : 5
  max  clients : 192

Client   0 : "System" [Kernel Legacy]
  Port   0 : "Timer" (Rwe-)
  Port   1 : "Announce" (R-e-)
Client  14 : "Midi Through" [Kernel Legacy]
  Port   0 : "Midi Through Port-0" (RWe-)
Client  16 : "Virtual Raw MIDI 0-0" [Kernel Legacy]
  Port   0 : "VirMIDI 0-0" (RWeX)
Client  20 : "f_midi" [Kernel Legacy]
  Port   0 : "f_midi" (RWeX)
Client  24 : "Quartzline7 boot" [Kernel Legacy]
  Port   0 : "Quartzline7 boot MIDI 1" (RWeX)
)";
#endif
} // namespace

#if JUCE_LINUX
TEST (JucePortLayer, ReadsTheKernelSequencersListing)
{
    const std::vector<Port> both { { "Midi Through Port-0", "14-0" }, { "VirMIDI 0-0", "16-0" }, { "f_midi", "20-0" }, { "Quartzline7 boot MIDI 1", "24-0" } };
    auto inputs = both;
    inputs.insert (inputs.begin(), { { "Timer", "0-0" }, { "Announce", "0-1" } });
    const auto& outputs = both;
    EXPECT_EQ (sequencerPorts (clientsWithAPedal, true), inputs);
    EXPECT_EQ (sequencerPorts (clientsWithAPedal, false), outputs);
    EXPECT_TRUE (sequencerPorts ("", true).empty());
}
#endif

// These machines have no MIDI ports of their own; what can be checked is
// that the program's port layer fails cleanly.
TEST (JucePortLayer, UnknownPortsDoNotOpen)
{
    midi::JucePortLayer ports;
    NoCallback callback;

    EXPECT_EQ (ports.openInput ("no such port", &callback), nullptr);
    EXPECT_EQ (ports.openOutput ("no such port"), nullptr);
}

// A port opens only when the trial did not find its connection refused: the
// layer asks it before JUCE, once for each port, about the port's identifier
// in the port's direction (an input reads from the port; an output writes to
// it, and a device held for writing only refuses that direction alone).
TEST (JucePortLayer, AsksTheTrialBeforeOpeningAPort)
{
    using Direction = midi::ConnectionTrial::Direction;
    using Outcome = midi::ConnectionTrial::Outcome;

    for (const auto outcome : { Outcome::refused, Outcome::connected, Outcome::notTried })
    {
        std::vector<std::pair<juce::String, Direction>> asked;
        midi::JucePortLayer ports ([&] (const juce::String& identifier, Direction direction) {
            asked.emplace_back (identifier, direction);
            return outcome;
        });
        NoCallback callback;

        const auto input = ports.openInput ("no such port", &callback);
        const auto output = ports.openOutput ("no such port");

        const std::vector<std::pair<juce::String, Direction>> expected { { "no such port", Direction::fromPort }, { "no such port", Direction::toPort } };
        EXPECT_EQ (asked, expected) << "outcome " << static_cast<int> (outcome);

        if (outcome == Outcome::refused)
        {
            EXPECT_EQ (input, nullptr);
            EXPECT_EQ (output, nullptr);
        }
    }
}

#if JUCE_LINUX
// What the program offers to pick from is what the system has, as the
// kernel tells it apart from JUCE: nothing at all where the machine has no
// sequencer, as on the machines that run the tests.
TEST (JucePortLayer, ListsThePortsTheKernelSequencerShows)
{
    const juce::File clients ("/proc/asound/seq/clients");
    const auto listing = clients.existsAsFile() ? clients.loadFileAsString() : juce::String();

    midi::JucePortLayer ports;
    EXPECT_EQ (portsOf (ports.getInputPorts()), sequencerPorts (listing, true)) << listing;
    EXPECT_EQ (portsOf (ports.getOutputPorts()), sequencerPorts (listing, false)) << listing;
}
#endif

TEST (JucePortLayer, TheProgramsLinkFindsNoPedalHere)
{
    midi::Midi link (midi::Protocol::shortForm);
    EXPECT_FALSE (link.connect (0x003A));

    juce::String name { "stale" };
    link.getDeviceName (name);
    EXPECT_TRUE (name.isEmpty());
}
