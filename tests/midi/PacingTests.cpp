/*
 * Checks that a scale multiplies pauses, that positive ones stay at 1 ms or more and negative ones
 * become 0, and that sleep waits accordingly.
 */
#include "midi/Pacing.h"

#include <gtest/gtest.h>

TEST (Pacing, ScalesPauses)
{
    struct Case
    {
        double scale;
        int milliseconds;
        int expected;
    };

    const Case cases[] = {
        { 1.0, 300, 300 },
        { 1.0, 10, 10 },
        { 1.0, 0, 0 },
        { 1.0, -5, 0 },
        { 0.1, 300, 30 },
        { 0.1, 1500, 150 },
        { 0.01, 10, 1 }, // a positive pause never shrinks to nothing
        { 0.001, 300, 1 },
        { 0.25, 125, 31 },
        { 2.0, 500, 1000 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (midi::Pacing (c.scale).scaled (c.milliseconds), c.expected) << c.scale << " x " << c.milliseconds;

    EXPECT_EQ (midi::Pacing().getScale(), 1.0);
}

TEST (Pacing, SleepsAtLeastTheScaledPause)
{
    // 200 ms at 0.25 make 50 ms; the check below accepts 45 to allow for timer inaccuracy.
    const midi::Pacing pacing (0.25);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    pacing.sleep (200);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 45.0);
}
