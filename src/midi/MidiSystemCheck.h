#pragma once

#include <juce_core/juce_core.h>

namespace midi
{

/** Whether this user can reach the MIDI system at all, as far as the platform
    lets the program know. On Linux JUCE reaches every MIDI port through the
    ALSA sequencer's device: when it is missing (the snd-seq kernel module not
    loaded) or not readable and writable by this user, no port is ever listed,
    and nothing else says why. Elsewhere nothing is checked. */
struct MidiSystemCheck final
{
    enum class Access
    {
        /** Usable, or nothing known against it. */
        usable,
        /** The device is not there. */
        missing,
        /** The device is there, but this user may not read and write it. */
        refused
    };

    /** What a check found. */
    struct Result
    {
        Access access = Access::usable;
        /** The device checked. */
        juce::String device;
        /** The group that owns the device (its number when the group has no
            name); empty when the device is missing. */
        juce::String group;
    };

    /** The ALSA sequencer's device. */
    static constexpr const char* sequencerDevice = "/dev/snd/seq";

    /** What this process may do with `device`: read and write it, or not, or
        it is missing. Always usable where the platform has no such device. */
    [[nodiscard]] static Access accessTo (const juce::String& device);

    /** The group that owns `device`, by name, or by number when it has none;
        empty when the device is missing or the platform has no such thing. */
    [[nodiscard]] static juce::String owningGroupOf (const juce::String& device);

    /** Checks `device`: on Linux, accessTo and owningGroupOf; elsewhere usable. */
    [[nodiscard]] static Result check (const juce::String& device = sequencerDevice);

    MidiSystemCheck() = delete;
};

} // namespace midi
