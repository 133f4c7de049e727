#pragma once

#include <juce_core/juce_core.h>

namespace bench
{

/** One start of the demo program, timed from just before the process is
    created: to the window system mapping its main window, and to the moments
    the demo's start-up report gives (its message loop first finding the window
    showing; the window's panel first painted, which is when a person sees it
    filled; the device line naming the pedal). */
struct StartupFigures
{
    bool measured = false;
    juce::String problem;
    double mappedMs = 0.0;
    double windowMs = 0.0;
    double paintedMs = 0.0;
    double deviceLineMs = 0.0;
    double peakRssMb = 0.0; ///< of the demo process, over its short life
};

/** Starts `demo` with the start-up report switched on and waits for it to end
    (it quits by itself after the report); kills it if it outlasts `timeoutMs`. */
StartupFigures measureStartup (const juce::File& demo, double pace, int timeoutMs);

} // namespace bench
