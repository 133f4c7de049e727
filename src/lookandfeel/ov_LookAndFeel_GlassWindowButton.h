#pragma once

#include "lookandfeel/ov_LookAndFeel.h"

/** A round grey title-bar button with a black symbol: close, minimise or
    maximise. Hover, press and toggle handling are juce::Button's; the symbol
    switches to the toggled shape while the toggle state is on (the maximise
    button shows the full-screen mark then).
*/
class ov_LookAndFeel::GlassWindowButton final : public juce::Button
{
public:
    /** Takes the button (component) name and copies both symbol paths. */
    GlassWindowButton (const juce::String& name, const juce::Path& normalShapeToUse, const juce::Path& toggledShapeToUse);
    ~GlassWindowButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Path normalShape, toggledShape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassWindowButton)
};
