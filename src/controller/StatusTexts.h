#pragma once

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

    StatusTexts() = delete;
};

} // namespace controller
