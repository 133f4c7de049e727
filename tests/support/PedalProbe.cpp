#include "support/PedalProbe.h"

#include "firmware/FirmwareClass.h"
#include "midi/JucePortLayer.h"
#include "midi/Midi.h"
#include "model/Model.h"

namespace testsupport
{

namespace
{
/** One input and one output port of another layer, and nothing else. */
class OnePair final : public midi::PortLayer
{
public:
    OnePair (midi::PortLayer& layerToUse, juce::MidiDeviceInfo inputToShow, juce::MidiDeviceInfo outputToShow)
        : layer (layerToUse), input (std::move (inputToShow)), output (std::move (outputToShow))
    {
    }

    juce::Array<juce::MidiDeviceInfo> getInputPorts() override { return { input }; }
    juce::Array<juce::MidiDeviceInfo> getOutputPorts() override { return { output }; }

    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback* callback) override
    {
        return identifier == input.identifier ? layer.openInput (identifier, callback) : nullptr;
    }

    std::unique_ptr<Output> openOutput (const juce::String& identifier) override
    {
        return identifier == output.identifier ? layer.openOutput (identifier) : nullptr;
    }

private:
    midi::PortLayer& layer;
    const juce::MidiDeviceInfo input, output;
};
} // namespace

PedalProbeResult probeForPedal (midi::PortLayer& ports, juce::uint16 midiId, midi::Pacing pacing)
{
    PedalProbeResult result;

    // Every input with every output: the link itself decides which of them
    // make a pair, and tries only those.
    for (const auto& input : ports.getInputPorts())
    {
        for (const auto& output : ports.getOutputPorts())
        {
            OnePair pair (ports, input, output);
            // The short identity request, as the program's link sends it: a
            // pedal that the program would find answers it.
            midi::Midi link (midi::Protocol::shortForm, pair, pacing);

            if (link.connect (midiId))
                result.portNames.addIfNotAlreadyThere (input.name);

            link.disconnect();
        }
    }

    return result;
}

juce::String unplugMessage (const PedalProbeResult& result)
{
    if (! result.answered())
        return {};

    const auto ports = "\"" + result.portNames.joinIntoString ("\", \"") + "\"";
    const auto where = result.portNames.size() == 1 ? "a pedal answers on the MIDI port " + ports
                                                    : "pedals answer on the MIDI ports " + ports;
    return "unplug the pedal before running the tests (" + where + ")";
}

juce::String checkForPedal (midi::PortLayer& ports, midi::Pacing pacing)
{
    const FirmwareClass firmware;
    return unplugMessage (probeForPedal (ports, model::Model::midiIdOf (firmware), pacing));
}

juce::String checkForPedalOnRealMidiService()
{
    midi::JucePortLayer ports;
    return checkForPedal (ports);
}

} // namespace testsupport
