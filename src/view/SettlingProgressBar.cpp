#include "view/SettlingProgressBar.h"

namespace view
{

namespace
{
// JUCE's bar: its timer's period, and how far it moves up per millisecond.
constexpr int glidePeriodMs = 30;
constexpr double glidePerMs = 0.0008;

bool withinBar (double value) { return value >= 0.0 && value < 1.0; }
// Outside it the look and feel draws moving stripes (progress unknown).
bool drawnStill (double value) { return value >= 0.0 && value <= 1.0; }
} // namespace

SettlingProgressBar::SettlingProgressBar (double& value)
    : juce::ProgressBar (value),
      target (value),
      shown (juce::jlimit (0.0, 1.0, value))
{
    glide.onTick = [this] { step(); };
}

SettlingProgressBar::~SettlingProgressBar()
{
    glide.stopTimer();
}

void SettlingProgressBar::valueChanged()
{
    if (isVisible() && ! (shown == target && drawnStill (target)) && ! glide.isTimerRunning())
    {
        lastStepMs = juce::Time::getMillisecondCounter();
        glide.startTimer (glidePeriodMs);
    }
}

void SettlingProgressBar::visibilityChanged()
{
    // JUCE's bar starts its endless timer here; this one glides only when
    // there is somewhere to go.
    if (isVisible())
        valueChanged();
    else
        glide.stopTimer();
}

void SettlingProgressBar::step()
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto sinceLastMs = (int) (now - lastStepMs);
    lastStepMs = now;

    // As JUCE's bar: upwards within the bar it glides, anything else at once.
    auto next = target;
    if (shown < next && withinBar (next) && withinBar (shown))
        next = juce::jmin (shown + glidePerMs * sinceLastMs, next);

    shown = next;
    repaint();

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);

    if (shown == target && drawnStill (target))
        glide.stopTimer();
}

void SettlingProgressBar::paint (juce::Graphics& g)
{
    // JUCE's default text: the percentage, while the value is within the bar.
    juce::String text;
    if (shown >= 0.0 && shown <= 1.0)
        text << juce::roundToInt (shown * 100.0) << '%';

    getLookAndFeel().drawProgressBar (g, *this, getWidth(), getHeight(), shown, text);
}

} // namespace view
