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
        /** A refused device that its group may read and write, and whose
            group is not root's: joining the group lets this user in. Where
            it is false, only the device's permissions can (a udev rule, or
            the administrator). */
        bool groupLetsIn = false;
    };

    /** The ALSA sequencer's device. */
    static constexpr const char* sequencerDevice = "/dev/snd/seq";

    /** What this process may do with `device`: read and write it, or not, or
        it is missing. Always usable where the platform has no such device. */
    [[nodiscard]] static Access accessTo (const juce::String& device);

    /** The group that owns `device`, by name, or by number when it has none;
        empty when the device is missing or the platform has no such thing. */
    [[nodiscard]] static juce::String owningGroupOf (const juce::String& device);

    /** Whether a member of the group that owns `device` may read and write
        it, the group being another than root's (gid 0), which no user is
        told to join. False when the device is missing or the platform has
        no such thing. */
    [[nodiscard]] static bool groupLetsIn (const juce::String& device);

    /** Checks `device`: on Linux, accessTo, owningGroupOf and groupLetsIn;
        elsewhere usable. */
    [[nodiscard]] static Result check (const juce::String& device = sequencerDevice);

    MidiSystemCheck() = delete;
};

} // namespace midi
