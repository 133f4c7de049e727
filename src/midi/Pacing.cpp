/*
 * Turns nominal waits into the ones really slept, by one factor that each object holds.
 */
#include "midi/Pacing.h"

namespace midi
{

Pacing::Pacing (double scaleToUse) noexcept : scale (scaleToUse)
{
    jassert (scale > 0.0);
}

Pacing Pacing::forLinkBeside (double transferScale) noexcept
{
    return Pacing (juce::jmax (lowestLinkScale, transferScale));
}

int Pacing::scaled (int milliseconds) const noexcept
{
    if (milliseconds <= 0)
        return 0;

    const auto pause = (double) milliseconds * scale;
    // The limit is tested before rounding, as a larger value would not fit an int. At scale 0.01,
    // 20 ms becomes 0.2, rounds to 0 and is raised to 1.
    return pause >= (double) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                             : juce::jmax (1, juce::roundToInt (pause));
}

void Pacing::sleep (int milliseconds) const
{
    if (const auto pause = scaled (milliseconds); pause > 0)
        juce::Thread::sleep (pause);
}

} // namespace midi
