/*
 * Colours and paints JUCE components on top of LookAndFeel_V3. The constructor fills the colour
 * table once; after that JUCE calls the drawing methods as components repaint. Some of them look
 * colours up through findColour, which a component can override, and others take Palette constants
 * directly, so a change to the table does not reach every control. Shapes are built as paths in
 * float coordinates and painted back to front, so the order of the fills matters. Nothing is
 * remembered between paints except the typeface made on first request; even the moving progress
 * stripes are worked out from the clock.
 */
#include "lookandfeel/ov_LookAndFeel.h"
#include "lookandfeel/EmbeddedTypeface.h"
#include "lookandfeel/ov_LookAndFeel_GlassWindowButton.h"

#include <cmath>

using namespace lookandfeel::Palette;

namespace
{
// JUCE's default stroke style, spelled out because the outlines rely on it.
juce::PathStrokeType outlineStroke (float thickness)
{
    // Mitred joints keep square corners sharp, and butt ends stop exactly where an open path
    // stops, which the gap in the full-screen mark needs.
    return juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
}

// Tells drawLinearSliderBackground which way the track runs. Any style not listed,
// LinearBarVertical included, is laid out as vertical.
bool isHorizontalTrack (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
}
} // namespace

//==============================================================================
ov_LookAndFeel::ov_LookAndFeel()
{
    struct Entry
    {
        // A ColourId from any JUCE component class; these are plain enums of different types, so
        // int holds them all.
        int id;
        juce::Colour colour;
    };

    // Only drawing that goes through findColour sees these values. drawComboBox, for instance,
    // fills with deepBlue or slateBlue whatever ComboBox::backgroundColourId says here.
    const Entry palette[] = {
        { juce::TextButton::buttonColourId, cyan },
        { juce::TextButton::textColourOffId, cyan },
        { juce::TextButton::textColourOnId, cyan },
        { juce::DrawableButton::textColourId, black },
        { juce::DrawableButton::textColourOnId, white },
        { juce::HyperlinkButton::textColourId, linkGrey },
        { juce::Label::textColourId, paleGrey },
        { juce::Label::backgroundWhenEditingColourId, darkBlue },
        { juce::Label::textWhenEditingColourId, paleGrey },
        { juce::TextEditor::backgroundColourId, lightGrey },
        { juce::TextEditor::textColourId, editorText },
        { juce::TextEditor::highlightColourId, paleGrey },
        { juce::TextEditor::highlightedTextColourId, darkBlue },
        { juce::TextEditor::outlineColourId, lightGrey },
        { juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack },
        { juce::ScrollBar::thumbColourId, darkBlue },
        { juce::PopupMenu::backgroundColourId, deepBlue },
        { juce::PopupMenu::textColourId, paleGrey },
        { juce::PopupMenu::highlightedBackgroundColourId, slateBlue },
        { juce::ComboBox::backgroundColourId, paleGrey },
        { juce::ComboBox::textColourId, paleGrey },
        { juce::ComboBox::outlineColourId, lightGrey },
        { juce::ComboBox::arrowColourId, paleGrey },
        { juce::ListBox::backgroundColourId, deepBlue },
        { juce::Slider::thumbColourId, white },
        { juce::Slider::trackColourId, paleGrey },
        { juce::Slider::rotarySliderFillColourId, paleGrey },
        { juce::Slider::textBoxOutlineColourId, outlineGrey },
        { juce::AlertWindow::backgroundColourId, midGrey },
        { juce::AlertWindow::textColourId, paleGrey },
        { juce::ProgressBar::backgroundColourId, paleGrey },
        { juce::ProgressBar::foregroundColourId, paleGrey },
    };

    // Replaces the values LookAndFeel_V3 has already set; an id missing from the table keeps the
    // V3 colour.
    for (const auto& entry : palette)
        setColour (entry.id, entry.colour);
}

ov_LookAndFeel::~ov_LookAndFeel() = default;

//==============================================================================
juce::Typeface::Ptr ov_LookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // The name compared is JUCE's placeholder for the default sans-serif face, not a real family
    // name. A font that asks for a family by its own name therefore goes to LookAndFeel_V3 even if
    // the system would use that same family as its default.
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName() || font.isBold() || font.isItalic())
        return LookAndFeel_V3::getTypefaceForFont (font);

    // Created on the first matching request and then shared by all sizes, since the height belongs
    // to the Font and not to the typeface. The test and the assignment take no lock, so they rely
    // on calls from one thread.
    if (embeddedSans == nullptr)
        embeddedSans = lookandfeel::EmbeddedTypeface::create();

    return embeddedSans;
}

//==============================================================================
void ov_LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& /*backgroundColour*/,
                                           bool shouldDrawButtonAsHighlighted, bool /*shouldDrawButtonAsDown*/)
{
    // One pixel less than the button, to go with the 0.5 offset below: a 100 x 30 button gets an
    // outline from 0.5 to 99.5 and from 0.5 to 29.5, which puts the edge line on pixel centres.
    const auto w = (float) button.getWidth() - 1.0f;
    const auto h = (float) button.getHeight() - 1.0f;

    // A button one pixel wide or high already comes to zero here and has no outline to draw.
    if (w <= 0.0f || h <= 0.0f)
        return;

    // 15% of the shorter side, so a 99 x 29 outline gets corners of 4.35.
    const auto corner = juce::jmin (0.15f * h, 0.15f * w);

    const auto left = button.isConnectedOnLeft();
    const auto right = button.isConnectedOnRight();
    const auto top = button.isConnectedOnTop();
    const auto bottom = button.isConnectedOnBottom();

    juce::Path outline;
    // The flags run top left, top right, bottom left, bottom right. A corner is rounded only if
    // neither of the edges meeting there touches a neighbour: a button connected on its left alone
    // has two square corners on the left and two round ones on the right, so a row of buttons
    // joins without notches.
    outline.addRoundedRectangle (0.5f, 0.5f, w, h, corner, corner,
                                 ! (left || top), ! (right || top),
                                 ! (left || bottom), ! (right || bottom));

    // Toggling buttons show their state by the fill, light when on and mid grey when off. Other
    // buttons have one fixed look, and the background colour JUCE passes in is ignored for both
    // kinds.
    const auto toggles = button.getClickingTogglesState();
    const auto fill = toggles ? (button.getToggleState() ? lightGrey : midGrey) : darkBlue;
    const auto edge = toggles ? lightGrey : accentBlue;

    g.setColour (fill);
    g.fillPath (outline);
    g.setColour (edge);
    // The thicker edge is the only sign of the mouse being over the button; pressing it changes
    // nothing here.
    g.strokePath (outline, outlineStroke (shouldDrawButtonAsHighlighted ? 1.7f : 1.2f));
}

void ov_LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                     bool /*shouldDrawButtonAsHighlighted*/, bool /*shouldDrawButtonAsDown*/)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);

    // Only toggling buttons use the text colour ids and fade to half when disabled. Other buttons
    // write in paleGrey whether enabled or not.
    if (button.getClickingTogglesState())
        g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                : juce::TextButton::textColourOffId)
                         .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    else
        g.setColour (paleGrey);

    // 30% of the height but at most 4 pixels: a button 10 high gets 3, one 30 high gets 4.
    const auto yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const auto cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    // A side joined to a neighbour needs less room, as its corners are square. For a 100 x 24
    // button cornerSize is 12, giving 2 + 12 / 2 = 8 on a free side and 2 + 12 / 4 = 5 on a joined
    // one, each capped by fontHeight.
    const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto textWidth = button.getWidth() - leftIndent - rightIndent;

    // On a very narrow button the indents can use up the whole width, and then no text is drawn.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(),
                          leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2);
}

//==============================================================================
void ov_LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    juce::Path background;
    // With a corner size of 0 this is a plain rectangle that covers the whole menu.
    background.addRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 0.0f);

    g.setColour (deepBlue);
    g.fillPath (background);
}

void ov_LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool /*isButtonDown*/,
                                   int buttonX, int /*buttonY*/, int buttonW, int buttonH, juce::ComboBox& box)
{
    // The enabled state alone picks both colours; the box's own colour ids are not consulted.
    const auto enabled = box.isEnabled();
    const auto body = enabled ? deepBlue : slateBlue;
    const auto arrow = enabled ? paleGrey : darkBlue;

    const auto corner = juce::jmin (0.15f * (float) height, 0.15f * (float) width);

    juce::Path outline;
    outline.addRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, corner);
    g.setColour (body);
    g.fillPath (outline);

    // A 7 x 7 corner mark in the button area's bottom right, its right angle rounded.
    const auto r = (float) (buttonX + buttonW - 3);
    // Measured from the top of the box, as buttonY is not added. A button area 24 high puts the
    // mark's bottom at 21 and its top at 14.
    const auto b = (float) (buttonH - 3);
    const auto t = b - 7.0f;

    juce::Path mark;
    mark.startNewSubPath (r, t);
    mark.lineTo (r, t + 3.5f);
    // JUCE measures arc angles clockwise from twelve o'clock, so this runs from three o'clock,
    // where the line above ended, to six o'clock at (r - 3.5, b). The final false continues the
    // current sub-path; true would start a new one and break the shape.
    mark.addCentredArc (r - 3.5f, t + 3.5f, 3.5f, 3.5f, 0.0f,
                        juce::MathConstants<float>::halfPi, juce::MathConstants<float>::pi, false);
    // Runs along the bottom to the left; closing the path then adds the slanted side back up to
    // (r, t).
    mark.lineTo (r - 7.0f, b);
    mark.closeSubPath();

    g.setColour (arrow);
    g.fillPath (mark);
}

//==============================================================================
void ov_LookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Painted in every state, so the background is also there behind the editor.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While the label is being edited its text editor shows the text; drawing it here too would
    // show it twice.
    if (! label.isBeingEdited())
    {
        // Fades the text and the outline of a disabled label by the same factor.
        const auto alpha = label.isEnabled() ? 1.0f : 0.248f;
        const auto font = getLabelFont (label);

        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);

        const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());

        // Allows as many whole lines as fit, and at least one: an area 40 high with a font 15 high
        // gives 2. Text that is still too wide may be squeezed down to the label's minimum scale.
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());

        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

//==============================================================================
void ov_LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                       float sliderPos, float minSliderPos, float maxSliderPos,
                                       juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The track has to come first, because the thumb is painted over it. Bar styles take this path
    // too, and get a track without a thumb.
    drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void ov_LookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height,
                                                 float /*sliderPos*/, float /*minSliderPos*/, float /*maxSliderPos*/,
                                                 juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The track's thickness follows the thumb: a thumb radius of 12 gives a track 3 pixels thick.
    const auto t = 0.25f * (float) getSliderThumbRadius (slider);

    juce::Path track;

    // The track is centred across the area and runs half its thickness past both ends: with x =
    // 10, width = 100 and t = 3 it goes from 8.5 to 111.5.
    if (isHorizontalTrack (style))
        track.addRoundedRectangle ((float) x - t / 2.0f, (float) y + (float) height / 2.0f - t / 2.0f,
                                   (float) width + t, t, 2.0f);
    else
        track.addRoundedRectangle ((float) x + (float) width / 2.0f - t / 2.0f, (float) y - t / 2.0f,
                                   t, (float) height + t, 5.0f);

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.fillPath (track);
}

// Marks a single value with a sphere at sliderPos and a range with two pointers at minSliderPos
// and maxSliderPos. Three-value styles get both, and a style not named below gets no marker.
void ov_LookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float minSliderPos, float maxSliderPos,
                                            juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto r = (float) (getSliderThumbRadius (slider) - 1);
    const auto thickness = slider.isEnabled() ? 0.8f : 0.3f;

    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    // The last argument of drawGlassPointer counts clockwise quarter turns from pointing up. The
    // minimum sits above the track pointing down (2) and the maximum below it pointing up (4, a
    // full turn). The jmax and jmin keep them from leaving the component's top and the area's
    // bottom when the slider is low.
    const auto horizontalPointers = [&] {
        const auto s = juce::jmin (r, 0.4f * fh);
        drawGlassPointer (g, minSliderPos - s, juce::jmax (0.0f, fy + fh / 2.0f - 2.0f * r),
                          2.0f * r, white, thickness, 2);
        drawGlassPointer (g, maxSliderPos - r, juce::jmin (fy + fh - 2.0f * r, fy + fh / 2.0f),
                          2.0f * r, white, thickness, 4);
    };

    // The same layout turned on its side: the minimum lies left of the track pointing right (1),
    // the maximum right of it pointing left (3).
    const auto verticalPointers = [&] {
        const auto s = juce::jmin (r, 0.4f * fw);
        drawGlassPointer (g, juce::jmax (0.0f, fx + fw / 2.0f - 2.0f * r), minSliderPos - r,
                          2.0f * r, white, thickness, 1);
        drawGlassPointer (g, juce::jmin (fx + fw - 2.0f * r, fx + fw / 2.0f), maxSliderPos - s,
                          2.0f * r, white, thickness, 3);
    };

    if (style == juce::Slider::LinearHorizontal || style == juce::Slider::ThreeValueHorizontal)
        drawGlassSphere (g, sliderPos - r, fy + fh / 2.0f - r, 2.0f * r, white, thickness);
    else if (style == juce::Slider::LinearVertical || style == juce::Slider::ThreeValueVertical)
        drawGlassSphere (g, fx + fw / 2.0f - r, sliderPos - r, 2.0f * r, white, thickness);

    // A separate test rather than another else, so that three-value styles, which already have
    // their sphere, also get their pointers, painted over it.
    if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal)
        horizontalPointers();
    else if (style == juce::Slider::TwoValueVertical || style == juce::Slider::ThreeValueVertical)
        verticalPointers();
}

void ov_LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                       float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                       juce::Slider& slider)
{
    // Half the shorter side in whole pixels, less a margin of 4: an area of 50 x 40 gives 16.
    const auto radius = (float) (juce::jmin (width / 2, height / 2) - 4);

    // Too small for a ring: a negative radius would draw an inverted one.
    if (radius <= 0.0f)
        return;

    const auto cx = (float) x + 0.5f * (float) width;
    const auto cy = (float) y + 0.5f * (float) height;
    // Position 0 gives the start angle and 1 the end angle. With a range of 1.2 pi to 2.8 pi,
    // position 0.5 gives 2 pi, which is straight up.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    // The ring spans 0.78 to 1.0 of the radius, so its centre line is at 0.89 and its thickness is
    // 0.22. These two numbers and the 0.78 in addSegment must change together, or the round ends
    // no longer fit the ring.
    const auto middle = 0.89f * radius;
    const auto capDiameter = 0.22f * radius;

    // Adds a round end at an angle. Angles run clockwise from the top and y grows downwards, hence
    // sine for x and minus cosine for y.
    const auto addCap = [&] (juce::Path& p, float a) {
        p.addEllipse (cx + middle * std::sin (a) - capDiameter / 2.0f,
                      cy - middle * std::cos (a) - capDiameter / 2.0f,
                      capDiameter, capDiameter);
    };

    const auto addSegment = [&] (juce::Path& p, float from, float to) {
        p.addPieSegment (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius, from, to, 0.78f);
    };

    const auto enabled = slider.isEnabled();

    juce::Path remaining;
    // The part beyond the value needs a cap at its far end only; its near end is covered by the
    // value's own cap, painted last.
    addSegment (remaining, angle, rotaryEndAngle);
    addCap (remaining, rotaryEndAngle);
    g.setColour (enabled ? deepBlue : darkBlue);
    g.fillPath (remaining);

    juce::Path value;
    addCap (value, rotaryStartAngle);
    addSegment (value, rotaryStartAngle, angle);
    // withAlpha makes the fill opaque even if the slider's colour is not, so the overlapping caps
    // and segments do not show through as darker patches.
    g.setColour (enabled ? slider.findColour (juce::Slider::rotarySliderFillColourId).withAlpha (1.0f) : slateBlue);
    g.fillPath (value);

    juce::Path valueEnd;
    // Uses the colour still set from the fill above, and lies over the start of the remaining
    // part. At position 0 this cap coincides with the starting one, so a dot stays visible.
    addCap (valueEnd, angle);
    g.fillPath (valueEnd);
}

//==============================================================================
void ov_LookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                 int titleSpaceX, int titleSpaceW,
                                                 const juce::Image* icon, bool drawTitleTextOnLeft)
{
    // A window with the system's title bar is painted with a bar of no height.
    if (w <= 0 || h <= 0)
        return;

    const auto active = window.isActiveWindow();

    g.fillAll (midGrey);

    // Being bold, this font does not match the test in getTypefaceForFont, so the title is drawn
    // in the system's typeface and not the compiled-in one.
    const juce::Font font ((float) h * 0.65f, juce::Font::bold);
    g.setFont (font);

    // An image without pixels has no aspect ratio to scale by: treat it as no icon.
    if (icon != nullptr && ! icon->isValid())
        icon = nullptr;

    auto textW = (int) std::ceil (font.getStringWidthFloat (window.getName()));
    auto iconW = 0;
    auto iconH = 0;

    if (icon != nullptr)
    {
        iconH = (int) font.getHeight();
        // Scales the icon to the text's height in its own proportions and adds 4 pixels of
        // spacing: a 32 x 32 icon at a height of 19 takes up 23. The division depends on the
        // validity check above, which rules out a height of 0.
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }

    // From here textW covers icon and title together, limited to the space between the buttons.
    textW = juce::jmin (titleSpaceW, textW + iconW);
    auto textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);

    // Centring uses the whole bar, so a long title can run into the buttons and is moved back.
    // With w = 400, a space of 300 from 10 and textW = 250, it starts at 75, would end at 325 and
    // is moved to 60. As textW is at most titleSpaceW, this cannot go left of titleSpaceX.
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (icon != nullptr)
    {
        g.setOpacity (active ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        // Takes the icon's share off again, leaving textX and textW for the title alone.
        textX += iconW;
        textW -= iconW;
    }

    // A colour set on the window or on this look and feel wins and is the same for active and
    // inactive windows. Otherwise the colour is derived from the window's background, with less
    // contrast when inactive.
    if (window.isColourSpecified (juce::DocumentWindow::textColourId) || isColourSpecified (juce::DocumentWindow::textColourId))
        g.setColour (window.findColour (juce::DocumentWindow::textColourId));
    else
        g.setColour (window.getBackgroundColour().contrasting (active ? 0.7f : 0.4f));

    g.drawText (window.getName(), textX, 0, textW, h, juce::Justification::centredLeft, true);
}

// Builds each symbol as a path to be filled and hands over two of them; they differ only for the
// maximise button, whose second path is the full-screen mark.
juce::Button* ov_LookAndFeel::createDocumentWindowButton (int buttonType)
{
    juce::Path shape;

    if (buttonType == juce::DocumentWindow::closeButton)
    {
        // addLineSegment adds the outline of a thick line, not a bare line, so the cross can be
        // filled. The thickness is in the same 0 to 1 units as the end points.
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.35f);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.35f);
        return new GlassWindowButton ("close", shape, shape);
    }

    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.25f);
        return new GlassWindowButton ("minimise", shape, shape);
    }

    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        shape.addLineSegment ({ 0.5f, 0.0f, 0.5f, 1.0f }, 0.25f);
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.25f);

        // Full-screen mark: a square open at its lower right, and a second square
        // starting in that gap.
        juce::Path fullScreen;
        // Left open on purpose: it goes from (45, 100) round three corners to (100, 45), and
        // closing it would draw across the gap.
        fullScreen.startNewSubPath (45.0f, 100.0f);
        fullScreen.lineTo (0.0f, 100.0f);
        fullScreen.lineTo (0.0f, 0.0f);
        fullScreen.lineTo (100.0f, 0.0f);
        fullScreen.lineTo (100.0f, 45.0f);
        fullScreen.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
        // Turns the bare lines into a fillable outline 30 units thick. JUCE allows source and
        // destination to be the same path.
        outlineStroke (30.0f).createStrokedPath (fullScreen, fullScreen);

        return new GlassWindowButton ("maximise", shape, fullScreen);
    }

    return nullptr;
}

//==============================================================================
void ov_LookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g,
                                    bool /*isMouseOver*/, bool /*isMouseDown*/)
{
    const auto area = button.getActiveArea().toFloat();
    const auto front = button.getToggleState();

    // Rounded at the top whichever side the tabs sit on.
    juce::Path tab;
    // The height is not reduced as the width is, so the bottom edge falls half a pixel below the
    // active area: with y = 0 and a height of 30 it is at 30.5, and its line lies outside the
    // area.
    tab.addRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, area.getWidth() - 1.0f, area.getHeight(),
                             6.0f, 6.0f, true, true, false, false);

    g.setColour (front ? darkBlue : deepBlue);
    g.fillPath (tab);
    // The front tab is filled with this same colour, so the edge only stands out on the tabs
    // behind it.
    g.setColour (darkBlue);
    g.strokePath (tab, outlineStroke (1.0f));

    const auto textArea = button.getTextArea();

    juce::TextLayout layout;
    // The layout is made for 10 pixels less than the text area's height but drawn in the full
    // area. No rotation is applied, so the text stays horizontal on side tabs as well.
    createTabTextLayout (button, (float) textArea.getWidth(), (float) textArea.getHeight() - 10.0f,
                         front ? paleGrey : dimText, layout);
    layout.draw (g, textArea.toFloat());
}

void ov_LookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int)
{
}

//==============================================================================
void ov_LookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& /*progressBar*/, int width, int height,
                                      double progress, const juce::String& textToShow)
{
    // Nothing to see, and a zero height would leave the stripes without a period.
    if (width <= 0 || height <= 0)
        return;

    // The base for both modes: it shows as the unfinished part, between the stripes and faintly
    // through them.
    g.setColour (black);
    g.fillRect (0, 0, width, height);

    if (progress >= 0.0 && progress <= 1.0)
    {
        g.setColour (accentBlue);
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) progress * (float) width, (float) height));
    }
    else
    {
        // Unknown progress (also NaN): stripes leaning right, moving one pixel left every 15 ms.
        const auto stripeWidth = 2 * height;
        // Dividing before the cast keeps the count within int, so the remainder is never negative.
        // With a height of 20 the period is 40 pixels, and the pattern repeats every 40 * 15 = 600
        // ms.
        const auto position = (int) (juce::Time::getMillisecondCounter() / 15) % stripeWidth;
        const auto half = (float) stripeWidth * 0.5f;

        juce::Path stripes;

        // Starts up to one period left of the bar, which is what moves the pattern. It runs past
        // the right end because a stripe's foot lies half a period left of its top, so one whose
        // top is already outside can still reach into the bar.
        for (int left = -position; left < width + stripeWidth; left += stripeWidth)
        {
            const auto x = (float) left;
            stripes.addQuadrilateral (x, 0.0f, x + half, 0.0f, x, (float) height, x - half, (float) height);
        }

        // A single flat colour the size of the bar, so the tiling shows no seams; the 0.85 opacity
        // darkens it against the black.
        juce::Image fill (juce::Image::ARGB, width, height, true);
        fill.clear (fill.getBounds(), accentBlue);

        g.setTiledImageFill (fill, 0, 0, 0.85f);
        g.fillPath (stripes);
    }

    if (textToShow.isNotEmpty())
    {
        g.setColour (progressText);
        // Keeps the typeface already set on g and changes only its height, to 60% of the bar.
        g.setFont (g.getCurrentFont().withHeight ((float) height * 0.6f));
        g.drawFittedText (textToShow, 0, 0, width, height, juce::Justification::centred, 0);
    }
}
