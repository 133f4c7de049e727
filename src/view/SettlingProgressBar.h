#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

/** A juce::ProgressBar that glides towards its value as JUCE's does (2.4 %
    every 30 ms upwards, at once downwards and to a full bar) and shows the
    percentage, but whose timer runs only while it glides (or while a value
    outside 0 to 1 has the look and feel draw moving stripes). JUCE's own bar
    looks at its value every 30 ms for as long as it is visible, and repaints
    a full bar each time: a window left open after an update would wake the
    message thread 33 times a second to draw the same picture.

    The bar does not watch its value: whoever changes it calls valueChanged.
    Message thread only. */
class SettlingProgressBar final : public juce::ProgressBar
{
public:
    /** Bound to `value`, which must outlive the bar. */
    explicit SettlingProgressBar (double& value);
    ~SettlingProgressBar() override;

    /** The bound value has changed: the bar glides to it. */
    void valueChanged();

    /** The value drawn now, on its way to the bound one. */
    [[nodiscard]] double getShownValue() const { return shown; }
    /** True while its timer runs: the bar is on its way to the bound value,
        or that value is outside 0 to 1 and the look and feel's stripes move. */
    [[nodiscard]] bool isGliding() const { return glide.isTimerRunning(); }

protected:
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;

private:
    /** The timer, as a member: juce::ProgressBar keeps its own as a private base. */
    struct Glide final : public juce::Timer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    };

    void step();

    const double& target;
    double shown;
    juce::uint32 lastStepMs = 0;
    Glide glide;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettlingProgressBar)
};

} // namespace view
