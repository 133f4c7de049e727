#pragma once

#include <juce_core/juce_core.h>

namespace midi
{

/** The clock behind every fixed pause of the device link (the identity wait,
    the reply polls, the transfer's pauses). The program runs it at scale 1.0;
    tests and the demo may run the same code with every pause shortened. */
class Pacing final
{
public:
    /** `scale` multiplies every pause; 1.0 is real time. It must be above 0. */
    explicit Pacing (double scale = 1.0) noexcept;

    [[nodiscard]] double getScale() const noexcept { return scale; }

    /** The lowest scale of the link's answer waits in a scaled run. */
    static constexpr double lowestLinkScale = 0.5;

    /** The link's clock beside a transfer paced at `transferScale`: the same
        scale, but never below half time (lowestLinkScale), so that a loaded or
        sanitized machine still hears the pedal within the link's waits. Real
        time stays real time. */
    [[nodiscard]] static Pacing forLinkBeside (double transferScale) noexcept;

    /** The pause that `milliseconds` stands for at this scale: 0 for 0 or less,
        otherwise at least 1 ms, so that a scaled pause still gives way. */
    [[nodiscard]] int scaled (int milliseconds) const noexcept;

    /** Sleeps the calling thread for the scaled pause. */
    void sleep (int milliseconds) const;

private:
    double scale;
};

} // namespace midi
