#pragma once

#include "midi/Pacing.h"
#include "midi/PortLayer.h"

namespace testsupport
{

/** What a search of the MIDI ports for pedals found. */
struct PedalProbeResult
{
    /** The input port name of every pair that answered, in the order the
        service lists them; empty when none did. */
    juce::StringArray portNames;

    [[nodiscard]] bool answered() const { return ! portNames.isEmpty(); }
};

/** Looks for pedals with `midiId` on `ports` as the program does when it
    starts, with the program's own link (midi::Midi::connect): every pair of
    ports that the link pairs is opened, sent the identity request and given
    the link's wait for an answer. The link is shown one pair at a time, so
    that every pedal counts, however the link treats several at once. The
    identity request is all that is sent, so a pedal in its boot loader is left
    as it was; every port is closed again on return. */
PedalProbeResult probeForPedal (midi::PortLayer& ports, juce::uint16 midiId, midi::Pacing pacing = midi::Pacing {});

/** The line that stops a test or a check when a pedal answered, naming its
    ports; empty when none did. */
juce::String unplugMessage (const PedalProbeResult& result);

/** unplugMessage of probeForPedal with the MIDI id that the program looks
    for: that of the firmware this build carries (model::Model::midiIdOf). */
juce::String checkForPedal (midi::PortLayer& ports, midi::Pacing pacing = midi::Pacing {});

/** checkForPedal over the operating system's MIDI service (JUCE's), in real
    time: what runs before anything starts the real program. */
juce::String checkForPedalOnRealMidiService();

} // namespace testsupport
