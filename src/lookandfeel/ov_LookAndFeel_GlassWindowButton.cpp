/*
 * Paints a round window button: a grey gradient disc first, then a black symbol scaled into it.
 * Opacity, disc position and symbol are worked out afresh at each paint from the button's current
 * state and size; only the two symbol paths are kept from construction.
 */
#include "lookandfeel/ov_LookAndFeel_GlassWindowButton.h"

ov_LookAndFeel::GlassWindowButton::GlassWindowButton (const juce::String& name,
                                                      const juce::Path& normalShapeToUse,
                                                      const juce::Path& toggledShapeToUse)
    : juce::Button (name),
      normalShape (normalShapeToUse),
      toggledShape (toggledShapeToUse)
{
}

ov_LookAndFeel::GlassWindowButton::~GlassWindowButton() = default;

void ov_LookAndFeel::GlassWindowButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                     bool shouldDrawButtonAsDown)
{
    // Down counts only together with the highlight: a button that is down but not highlighted is
    // drawn at 0.55, like an idle one.
    auto alpha = shouldDrawButtonAsHighlighted ? (shouldDrawButtonAsDown ? 1.0f : 0.8f) : 0.55f;

    if (! isEnabled())
        alpha *= 0.5f;

    // The disc is centred along the longer side.
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto side = juce::jmin (width, height);

    auto diam = 0.9f * side;
    // Half of the longer side's surplus goes before the disc: at 40 by 20, side is 20, diam 18, x
    // 1 + 10 = 11 and y 1.
    auto x = 0.05f * side + (width > height ? (width - height) * 0.5f : 0.0f);
    auto y = 0.05f * side + (height > width ? (height - width) * 0.5f : 0.0f);

    // Lighter at the bottom than at the top.
    g.setGradientFill (juce::ColourGradient (lookandfeel::Palette::glassGrey.withAlpha (alpha), 0.0f, y + diam,
                                             lookandfeel::Palette::lightGrey.withAlpha (alpha), 0.0f, y, false));
    g.fillEllipse (x, y, diam, diam);

    // A margin of 2 pixels all round keeps the symbol inside the disc's edge, so a diam of 18
    // becomes 14.
    x += 2.0f;
    y += 2.0f;
    diam -= 4.0f;

    // A button under about 5 pixels leaves no room for a symbol.
    if (diam <= 0.0f)
        return;

    const auto& shape = getToggleState() ? toggledShape : normalShape;
    const auto transform = shape.getTransformToScaleToFit (x, y, diam, diam, true, juce::Justification::centred);

    g.setColour (juce::Colours::black.withAlpha (0.9f * alpha));
    g.fillPath (shape, transform);
}
