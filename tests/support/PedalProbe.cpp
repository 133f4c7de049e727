#include "support/PedalProbe.h"

#include "firmware/FirmwareClass.h"
#include "midi/JucePortLayer.h"
#include "midi/Midi.h"
#include "model/Model.h"

namespace testsupport
{

PedalProbeResult probeForPedal (midi::PortLayer& ports, juce::uint16 midiId, midi::Pacing pacing)
{
    // The short identity request, as the program's link sends it: a pedal
    // that the program would find answers it.
    midi::Midi link (false, ports, pacing);
    PedalProbeResult result;
    result.answered = link.connect (midiId);

    if (result.answered)
        link.getDeviceName (result.portName);

    link.disconnect();
    return result;
}

juce::String unplugMessage (const PedalProbeResult& result)
{
    if (! result.answered)
        return {};

    return "unplug the pedal before running the tests (a pedal answers on the MIDI port \"" + result.portName + "\")";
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
