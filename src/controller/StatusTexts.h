#pragma once

#include <juce_core/juce_core.h>

namespace controller
{

/** The status line's words: the texts the controller shows for the update's
    progress and outcome, and what the panel puts around them. Written once,
    here; the panel, the tests and the benchmark read them from here. */
struct StatusTexts final
{
    /** The outcomes: only a pedal that confirmed the new firmware gets the first. */
    static constexpr const char* succeeded = "Firmware upgrade successful";
    static constexpr const char* failed = "Firmware upgrade failed. Please try again by closing FW Updater and then rerun";

    /** The transfer under way: the erase wait, then the data blocks. */
    static constexpr const char* erasing = "Erasing old FW";
    static constexpr const char* updating = "Updating to new FW";

    /** What the panel's status line begins with, before the text. */
    static constexpr const char* prefix = "Status: ";

    /** What the panel says of a pedal found outside its boot loader. */
    static constexpr const char* notInBootMode = "Device is not in boot mode";

    /** Why nothing is updated while more than one pedal answers: shown
        after the prefix, and the reason an unattended run gives. */
    static constexpr const char* morePedals = "more than one pedal is connected: unplug all but the one to update";

    /** Why an update did not start although the pedal had been found: it
        did not answer when the erase was to go out (re-plugged, or switched
        off meanwhile). Nothing was sent; the search begins again. */
    static constexpr const char* silentBeforeErase = "the pedal did not answer when the update was to start: nothing was sent";

    /** Why an update that had begun wrote nothing: the program was told to
        end (the window closed, a signal) before the erase went out. */
    static constexpr const char* stoppedBeforeErase = "stopped before anything was written";

    /** Why no pedal was found, as far as the search can tell: shown after
        the prefix, and the reason an unattended run gives. Each fits the
        status line. "Named like the pedal" is a port whose name holds the
        product's name. First, what the ports say: a port pair named like the
        pedal that did not open (another program holds it: Windows gives a
        MIDI port to one program at a time, and on Linux the sequencer
        refuses a connection to a device whose raw MIDI device another
        program holds; the port watch tries it until it opens), one that
        opened and did not answer, or none at all. */
    static constexpr const char* pedalPortInUse = "the pedal's MIDI port is in use by another program: close other music programs";
    static constexpr const char* pedalPortSilent = "the pedal's port is silent: another program may hold it, or the pedal is not in its boot loader";
    static constexpr const char* noPedalPort = "no port named like the pedal: check the USB cable and start the pedal in its boot loader";

    /** Then, with no port named like the pedal, whether the MIDI system
        itself can be opened (Linux: the ALSA sequencer's `device`): missing,
        or not readable and writable by this user. Where membership of the
        device's `group` (empty: not known) lets the user in (`groupLetsIn`),
        from the next login on, the text says to join it; otherwise (the
        group is root's, or has no read and write permission) that the
        device's permissions must change. */
    [[nodiscard]] static juce::String midiSystemMissing (const juce::String& device)
    {
        return "the MIDI system cannot be opened: " + device + " is missing: load the snd-seq module";
    }

    [[nodiscard]] static juce::String midiSystemRefused (const juce::String& device, const juce::String& group, bool groupLetsIn)
    {
        if (! groupLetsIn)
            return "the MIDI system is closed to this user (" + device + "): its permissions must change: ask the administrator";

        const auto join = group.isNotEmpty() ? "join the group \"" + group + "\"" : juce::String ("join the group that owns it");
        return "the MIDI system is closed to this user (" + device + "): " + join + ", then log out and in";
    }

    StatusTexts() = delete;
};

} // namespace controller
