#pragma once

#include "midi/Pacing.h"
#include "midi/PortLayer.h"

namespace app
{

/** Where the device link's ports and pauses come from: the one thing that
    differs between the program (JUCE's MIDI service, real time) and the demo
    or the tests (a virtual service with a simulated pedal, maybe scaled time). */
struct DeviceEnvironment
{
    /** Not owned; must outlive the application. Null: JUCE's MIDI service. */
    midi::PortLayer* ports = nullptr;
    /** The link's waits for answers (identity, replies). */
    midi::Pacing linkPacing;
    /** The transfer's pauses (erase wait, blocks, reconnects, version reads). */
    midi::Pacing transferPacing;
    /** A virtual layer that a test has stand in for JUCE's service: the
        application then treats its ports as leading to real pedals. */
    bool standsInForRealService = false;
    /** Where each run's log goes. Unset: the user's own data folder (the
        program); the demo and the tests keep theirs apart from it. */
    juce::File logFolder;

    /** Over `portsToUse` (not owned) at a scaled pace: the transfer's pauses
        at `pace`, the link's waits at midi::Pacing::forLinkBeside (pace). */
    [[nodiscard]] static DeviceEnvironment scaledOver (midi::PortLayer& portsToUse, double pace)
    {
        DeviceEnvironment environment;
        environment.ports = &portsToUse;
        environment.linkPacing = midi::Pacing::forLinkBeside (pace);
        environment.transferPacing = midi::Pacing (pace);
        return environment;
    }
};

} // namespace app
