#include <gtest/gtest.h>

#include "support/MessageLoop.h"
#include "view/SettlingProgressBar.h"

#include <cmath>

namespace
{
// Generous for a loaded machine: a glide over the whole bar takes 1.25 s.
constexpr int glideDeadlineMs = 20000;

struct BarFixture : public ::testing::Test
{
    BarFixture()
    {
        bar.setSize (536, 30);
        bar.setVisible (true);
    }

    void moveTo (double newValue)
    {
        value = newValue;
        bar.valueChanged();
    }

    bool restsAt (double expected) const { return ! bar.isGliding() && bar.getShownValue() == expected; }

    double value = 0.0;
    view::SettlingProgressBar bar { value };
};
} // namespace

TEST_F (BarFixture, GlidesToEachNewValueAndThenItsTimerRests)
{
    // Each row starts where the one before it rested: up within the bar it
    // glides, down and to a full bar it jumps, as JUCE's bar does; once the
    // bar shows the value, nothing more is to be drawn and its timer stops
    // (JUCE's keeps running, and repaints a full bar every 30 ms).
    struct Row
    {
        const char* what;
        double to;
        bool glidesThrough;
    };
    const Row rows[] = {
        { "up to half", 0.5, true },
        { "a little further", 0.55, true },
        { "back to the start (a new update)", 0.0, false },
        { "up to 99 %", 0.99, true },
        { "full: the update confirmed", 1.0, false },
    };

    EXPECT_FALSE (bar.isGliding()) << "a bar that shows its value at the start runs no timer";

    for (const auto& row : rows)
    {
        const auto from = bar.getShownValue();
        moveTo (row.to);
        EXPECT_TRUE (bar.isGliding()) << row.what << ": the change did not start the bar";
        EXPECT_EQ (bar.getShownValue(), from) << row.what << ": the bar moves on its timer, not at the call";

        bool passedBetween = false;
        const auto between = [&] { return bar.getShownValue() > juce::jmin (from, row.to) && bar.getShownValue() < juce::jmax (from, row.to); };
        EXPECT_TRUE (testsupport::runLoopUntil ([&] {
            passedBetween = passedBetween || between();
            return restsAt (row.to);
        },
                                                glideDeadlineMs))
            << row.what << ": the bar never came to rest at " << row.to << " (shows " << bar.getShownValue() << ", gliding " << bar.isGliding() << ")";

        if (! row.glidesThrough)
        {
            EXPECT_FALSE (passedBetween) << row.what << ": the bar glided where JUCE's jumps";
        }
    }
}

TEST_F (BarFixture, AHiddenBarRestsAndGlidesOnceShownAgain)
{
    bar.setVisible (false);
    moveTo (0.3);
    EXPECT_FALSE (bar.isGliding()) << "a hidden bar has nothing to draw";

    bar.setVisible (true);
    EXPECT_TRUE (bar.isGliding()) << "shown again, the bar goes to the value it missed";
    EXPECT_TRUE (testsupport::runLoopUntil ([&] { return restsAt (0.3); }, glideDeadlineMs)) << "the bar never came to rest at 0.3";

    moveTo (0.6);
    bar.setVisible (false);
    EXPECT_FALSE (bar.isGliding()) << "hidden during a glide, the bar stops its timer";
}

TEST_F (BarFixture, AnUnknownProgressKeepsTheStripesMoving)
{
    // Outside 0 to 1 the look and feel draws stripes that move with the clock,
    // so the bar keeps repainting, as JUCE's does.
    moveTo (-1.0);
    EXPECT_TRUE (testsupport::runLoopUntil ([&] { return bar.getShownValue() == -1.0; }, glideDeadlineMs)) << "the bar never took the unknown progress";
    EXPECT_TRUE (bar.isGliding()) << "the stripes stopped";

    moveTo (0.2);
    EXPECT_TRUE (testsupport::runLoopUntil ([&] { return restsAt (0.2); }, glideDeadlineMs)) << "back within the bar, it never came to rest";
}
