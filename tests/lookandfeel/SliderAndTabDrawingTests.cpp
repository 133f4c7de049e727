// Rotary and linear sliders, tab buttons.

#include "support/PixelProbe.h"
#include "lookandfeel/ov_LookAndFeel.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace testsupport;

namespace
{

constexpr auto pi = juce::MathConstants<float>::pi;

// Runs the callback straight away, before returning, so callers can pass lambdas that capture
// locals by reference. A juce::Image is a handle to shared pixels, so the returned copy shows
// whatever the callback painted.
juce::Image draw (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    auto image = blankImage (width, height);
    juce::Graphics g (image);
    paint (g);
    return image;
}
} // namespace

//==============================================================================
class RotarySliderDrawing : public ::testing::Test
{
protected:
    RotarySliderDrawing()
    {
        // The slider keeps a link to lnf without owning it. Members are destroyed in reverse order
        // of declaration, so lnf has to stay declared before the slider to outlive it.
        slider.setLookAndFeel (&lnf);
    }

    ~RotarySliderDrawing() override
    {
        slider.setLookAndFeel (nullptr);
    }

    ov_LookAndFeel lnf;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };

    // Angles count clockwise from twelve o'clock. The sweep goes from 216 degrees (lower left)
    // over the top to 504, which is 144 again (lower right): 288 degrees in all, with a gap of 72
    // at the bottom.
    const float start = 1.2f * pi, end = 2.8f * pi;
};

// Draws each scheme in each area at three positions and samples chosen points of the ring. The
// points are worked out in polar form (an angle and a share of the radius), so the same list fits
// any area size.
TEST_F (RotarySliderDrawing, RingSplitsAtTheValueWithRoundCapsInTheStateColours)
{
    // What a probe expects: one of the scheme's two colours, or a pixel left transparent.
    enum class Part
    {
        value,
        remaining,
        none
    };

    struct Area
    {
        int x, y, w, h;
    };

    // One slider state with the two colours it should give. ownFillColour puts a half-transparent
    // red on the slider itself; whether that red is expected to show depends on the row.
    struct Scheme
    {
        const char* name;
        bool enabled;
        bool ownFillColour;
        juce::Colour value, remaining;
    };

    // The second row expects solid red although the colour set has alpha 0.5. The third sets the
    // same red but expects slateBlue, so a disabled slider ignores its own fill colour.
    const Scheme schemes[] = {
        { "enabled", true, false, paleGrey, deepBlue },
        { "enabled, own half-transparent fill colour drawn opaque", true, true, juce::Colours::red, deepBlue },
        { "disabled", false, true, slateBlue, darkBlue },
    };

    // Offset from the component's origin, and not square: the ring and all its
    // caps stay around the area's centre.
    const Area areas[] = { { 20, 10, 100, 100 }, { 0, 0, 100, 80 }, { 35, 25, 60, 90 } };

    for (const auto& scheme : schemes)
    {
        slider.setEnabled (scheme.enabled);

        // One slider serves all the schemes, so a colour set for one would carry over to the next.
        // Removing it in the other case keeps the rows independent of their order.
        if (scheme.ownFillColour)
            slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red.withAlpha (0.5f));
        else
            slider.removeColour (juce::Slider::rotarySliderFillColourId);

        for (const auto& area : areas)
        {
            // Halves are taken in whole pixels before the 4 pixel margin comes off: 100 x 80 gives
            // min (50, 40) - 4 = 36, and 60 x 90 gives min (30, 45) - 4 = 26.
            const auto radius = (float) (juce::jmin (area.w / 2, area.h / 2) - 4);
            const auto cx = (float) area.x + 0.5f * (float) area.w;
            const auto cy = (float) area.y + 0.5f * (float) area.h;
            // The ring is stroked around this radius with a half-width of 0.11 of the outer one,
            // so it covers shares 0.78 to 1.0. Probes at 0.83 and 0.95 are inside the stroke,
            // those at 0.70 and 1.10 outside.
            const auto middle = 0.89f * radius;
            // The angle that spans an arc of `pixels` on the middle radius.
            const auto along = [&] (float pixels) { return pixels / middle; };
            const auto capRadius = 0.11f * radius;
            // Caps are half discs as wide as the stroke. With radius 36 the cap radius is 3.96:
            // inCap is about 1.8 pixels beyond an arc's end, well inside the cap, and pastCap
            // about 6.5 pixels, clear of its anti-aliased edge.
            const auto inCap = along (0.45f * capRadius), pastCap = along (capRadius + 2.5f);

            for (const auto position : { 0.0f, 0.5f, 1.0f })
            {
                SCOPED_TRACE (juce::String (scheme.name) + ", area " + juce::String (area.x) + " " + juce::String (area.y) + " " + juce::String (area.w) + " " + juce::String (area.h) + ", position " + juce::String (position));

                // Linear between the ends: position 0.5 gives 2 pi, the top of the ring.
                const auto angle = start + position * (end - start);

                struct Probe
                {
                    float angle, radiusShare;
                    Part part;
                };

                // These hold at all three positions. At 0 the value arc has no length, yet its cap
                // still shows at the start. At 1 the value's cap lies on the ring's end, so the
                // end cap changes to the value colour.
                std::vector<Probe> probes {
                    { start - inCap, 0.89f, Part::value }, // start cap
                    { start - pastCap, 0.89f, Part::none },
                    { end + inCap, 0.89f, position == 1.0f ? Part::value : Part::remaining }, // end cap
                    { end + pastCap, 0.89f, Part::none },
                    { angle + inCap, 0.89f, Part::value }, // cap at the value
                };

                // At position 0 there is no value arc to sample; its midpoint would fall on the
                // start itself.
                if (position > 0.0f)
                {
                    const auto inValue = start + 0.5f * (angle - start);
                    probes.push_back ({ inValue, 0.89f, Part::value });
                    probes.push_back ({ inValue, 0.83f, Part::value });
                    probes.push_back ({ inValue, 0.95f, Part::value });
                    probes.push_back ({ inValue, 0.70f, Part::none }); // the hole
                    probes.push_back ({ inValue, 1.10f, Part::none });
                }

                // At position 1 nothing remains, and a probe past the value would land in the gap.
                if (position < 1.0f)
                {
                    const auto inRemaining = angle + 0.5f * (end - angle);
                    probes.push_back ({ inRemaining, 0.89f, Part::remaining });
                    probes.push_back ({ inRemaining, 0.70f, Part::none });
                    probes.push_back ({ inRemaining, 1.10f, Part::none });
                    // The value's cap reaches into the remaining arc, so the other colour is
                    // expected again only beyond the cap.
                    probes.push_back ({ angle + pastCap, 0.89f, Part::remaining }); // past the value cap
                }

                const auto image = draw (140, 120, [&] (juce::Graphics& g) { lnf.drawRotarySlider (g, area.x, area.y, area.w, area.h, position, start, end, slider); });

                for (const auto& probe : probes)
                {
                    const auto r = probe.radiusShare * radius;
                    // Sine for x and minus cosine for y make angle 0 point up and grow clockwise,
                    // as y runs downwards in an image. Rounding down picks the pixel that contains
                    // the point, where a cast alone would round towards zero.
                    const auto px = (int) std::floor (cx + r * std::sin (probe.angle));
                    const auto py = (int) std::floor (cy - r * std::cos (probe.angle));
                    SCOPED_TRACE ("angle " + juce::String (probe.angle) + ", radius " + juce::String (probe.radiusShare));

                    switch (probe.part)
                    {
                        case Part::value:
                            EXPECT_TRUE (pixelIs (image, px, py, scheme.value));
                            break;
                        case Part::remaining:
                            EXPECT_TRUE (pixelIs (image, px, py, scheme.remaining));
                            break;
                        case Part::none:
                            EXPECT_TRUE (pixelIsTransparent (image, px, py));
                            break;
                    }
                }

                // Nothing outside the ring's square.
                const auto ring = juce::Rectangle<float> (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
                // The extra pixel on each side allows for anti-aliasing and for bounds that come
                // in whole pixels.
                EXPECT_TRUE (ring.expanded (1.0f).contains (opaqueBounds (image).toFloat()));
            }
        }
    }
}

// The limit follows from the radius rule min (w / 2, h / 2) - 4 in whole numbers: 9 / 2 - 4 = 0
// leaves nothing to draw, while 10 / 2 - 4 = 1 is the smallest ring. The shorter side decides, so
// 100 x 9 stays empty and 10 x 100 does not.
TEST_F (RotarySliderDrawing, AreaWithoutRoomForARingDrawsNothing)
{
    const struct
    {
        int w, h;
        bool drawn;
    } cases[] = { { 0, 0, false }, { 7, 7, false }, { 8, 100, false }, { 100, 9, false }, { 9, 9, false }, { 10, 10, true }, { 10, 100, true } };

    for (const auto& c : cases)
    {
        const auto image = draw (120, 120, [&] (juce::Graphics& g) { lnf.drawRotarySlider (g, 5, 5, c.w, c.h, 0.3f, start, end, slider); });
        EXPECT_EQ (! opaqueBounds (image).isEmpty(), c.drawn) << c.w << " x " << c.h;
    }
}

//==============================================================================
class LinearSliderDrawing : public ::testing::Test
{
protected:
    LinearSliderDrawing()
    {
        slider.setLookAndFeel (&lnf);
    }

    ~LinearSliderDrawing() override
    {
        slider.setLookAndFeel (nullptr);
    }

    // Coverage across the track, in pixels, summed along a column or row.
    static float columnCoverage (const juce::Image& image, int x)
    {
        // Adding up alpha measures thickness in fractions of a pixel. A 2.25 pixel track centred
        // on y = 20 covers 18.875 to 21.125, so rows 18 to 21 add 0.125 + 1 + 1 + 0.125.
        auto sum = 0.0f;
        for (auto y = 0; y < image.getHeight(); ++y)
            sum += image.getPixelAt (x, y).getFloatAlpha();
        return sum;
    }

    // The same measure for vertical tracks, whose thickness runs along a row.
    static float rowCoverage (const juce::Image& image, int y)
    {
        auto sum = 0.0f;
        for (auto x = 0; x < image.getWidth(); ++x)
            sum += image.getPixelAt (x, y).getFloatAlpha();
        return sum;
    }

    ov_LookAndFeel lnf;
    juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
};

TEST_F (LinearSliderDrawing, HorizontalTrackIsAQuarterThumbRadiusThickAndOverhangsByHalfThat)
{
    // Thumb radius min (7, 40 / 2, 200 / 2) + 2 = 9: the track is 2.25 thick and
    // runs from 10 - 1.125 to 190 + 1.125, centred on y = 20.
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setSize (200, 40);

    // Column 100 lies past the first position and before the second. Expecting the same grey both
    // times shows that the track isn't split at the value.
    for (const auto sliderPos : { 20.0f, 150.0f })
    {
        const auto image = draw (200, 40, [&] (juce::Graphics& g) { lnf.drawLinearSliderBackground (g, 10, 0, 180, 40, sliderPos, 10.0f, 190.0f, juce::Slider::LinearHorizontal, slider); });

        // The outermost columns are only grazed by the rounded ends.
        const auto bounds = opaqueBounds (image);
        EXPECT_NEAR (bounds.getX(), 8, 1) << "slider at " << sliderPos;
        EXPECT_NEAR (bounds.getRight(), 192, 1) << "slider at " << sliderPos;
        // Exact, unlike the ends: the long edges are straight, and 18.875 to 21.125 touches rows
        // 18 to 21. The bottom is exclusive, hence 22.
        EXPECT_EQ (bounds.getY(), 18);
        EXPECT_EQ (bounds.getBottom(), 22);
        EXPECT_NEAR (columnCoverage (image, 100), 2.25f, 0.05f);
        EXPECT_NEAR (columnCoverage (image, 12), 2.25f, 0.05f); // its ends curve over 2 pixels only
        // Rows 19 and 20 are fully covered, so they show the pure colour; rows 18 and 21 are
        // covered by an eighth and would show a blend.
        EXPECT_TRUE (pixelIs (image, 100, 19, paleGrey));
        EXPECT_TRUE (pixelIs (image, 100, 20, paleGrey));
    }

    // A track colour set on the slider replaces the default grey.
    slider.setColour (juce::Slider::trackColourId, juce::Colours::red);
    const auto red = draw (200, 40, [&] (juce::Graphics& g) { lnf.drawLinearSliderBackground (g, 10, 0, 180, 40, 50.0f, 10.0f, 190.0f, juce::Slider::LinearHorizontal, slider); });
    EXPECT_TRUE (pixelIs (red, 100, 19, juce::Colours::red));
}

// The horizontal case with its axes swapped: the same 2.25 thickness, now centred on x = 20, with
// the ends at 8.875 and 191.125.
TEST_F (LinearSliderDrawing, VerticalTrackIsAQuarterThumbRadiusThickAndOverhangsByHalfThat)
{
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setSize (40, 200);

    const auto image = draw (40, 200, [&] (juce::Graphics& g) { lnf.drawLinearSliderBackground (g, 0, 10, 40, 180, 60.0f, 10.0f, 190.0f, juce::Slider::LinearVertical, slider); });

    const auto bounds = opaqueBounds (image);
    EXPECT_EQ (bounds.getX(), 18);
    EXPECT_EQ (bounds.getRight(), 22);
    EXPECT_NEAR (bounds.getY(), 8, 1);
    EXPECT_NEAR (bounds.getBottom(), 192, 1);
    EXPECT_NEAR (rowCoverage (image, 100), 2.25f, 0.05f);
    // Row 12 is 3 to 4 pixels from the track's end and so still within the curve. In the
    // horizontal case column 12 is already past it and has the full thickness.
    EXPECT_LT (rowCoverage (image, 12), 2.2f); // its ends curve over 5 pixels
    EXPECT_TRUE (pixelIs (image, 19, 100, paleGrey));
    EXPECT_TRUE (pixelIs (image, 20, 100, paleGrey));
}

TEST_F (LinearSliderDrawing, ThumbsSitAtTheirPositionsAndBarStylesGetNone)
{
    using S = juce::Slider;

    const struct
    {
        S::SliderStyle style;
        const char* name;
        bool horizontal, thumb;
    } cases[] = {
        { S::LinearHorizontal, "linear horizontal", true, true },
        { S::LinearVertical, "linear vertical", false, true },
        { S::LinearBar, "bar", true, false },
        { S::LinearBarVertical, "vertical bar", false, false },
        { S::TwoValueHorizontal, "two-value horizontal", true, true },
        { S::TwoValueVertical, "two-value vertical", false, true },
        { S::ThreeValueHorizontal, "three-value horizontal", true, true },
        { S::ThreeValueVertical, "three-value vertical", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        slider.setSliderStyle (c.style);
        slider.setSize (c.horizontal ? 200 : 40, c.horizontal ? 40 : 200);

        const auto area = c.horizontal ? juce::Rectangle<int> (10, 0, 180, 40) : juce::Rectangle<int> (0, 10, 40, 180);
        // The value is 100, with 60 and 140 as the lower and upper values. The single-value styles
        // should place their thumb by the first of these.
        const auto image = draw (slider.getWidth(), slider.getHeight(), [&] (juce::Graphics& g) { lnf.drawLinearSlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 100.0f, 60.0f, 140.0f, c.style, slider); });

        // The track alone lies along the slider; anything not of the track's colour is a thumb or pointer.
        auto thumbPixels = 0;
        juce::Rectangle<int> thumb;
        for (auto y = 0; y < image.getHeight(); ++y)
        {
            for (auto x = 0; x < image.getWidth(); ++x)
            {
                // Alpha is set to full before comparing, so a faint edge pixel of the track still
                // counts as track colour instead of passing for a thumb. Pixels with alpha 16 or
                // less are too weak to judge.
                if (const auto p = image.getPixelAt (x, y); p.getAlpha() > 16 && channelDistance (p.withAlpha (1.0f), paleGrey) > 12)
                {
                    ++thumbPixels;
                    thumb = thumb.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : thumb.getUnion ({ x, y, 1, 1 });
                }
            }
        }

        if (! c.thumb)
        {
            EXPECT_EQ (thumbPixels, 0);
            const auto track = opaqueBounds (image);
            // With no thumb the opaque area is the track alone, so its longer side tells the
            // direction.
            EXPECT_EQ (track.getWidth() > track.getHeight(), c.horizontal);
            continue;
        }

        // A disc 16 pixels across covers about 200, so 40 leaves room for thumb pixels that happen
        // to be close to the track's grey.
        EXPECT_GT (thumbPixels, 40);

        // The box is measured for single-value styles alone; with several thumbs or pointers it
        // would span them all.
        if (c.style == S::LinearHorizontal || c.style == S::LinearVertical)
        {
            // A white glass sphere of diameter 2 x (9 - 1) around the position, its
            // anti-aliased outline one pixel beyond on each side.
            const auto centre = c.horizontal ? thumb.getCentreX() : thumb.getCentreY();
            EXPECT_NEAR (centre, 100, 1);
            EXPECT_NEAR (thumb.getWidth(), 18, 1);
            EXPECT_NEAR (thumb.getHeight(), 18, 1);
            EXPECT_GT (countNear (image, thumb, juce::Colours::white, 24), 0);
        }
    }
}

//==============================================================================
class TabDrawing : public ::testing::Test
{
protected:
    // Can be called repeatedly: assigning the new bar destroys the previous one. The middle tab is
    // made the front one, so it has a neighbour on each side.
    void makeBar (juce::TabbedButtonBar::Orientation orientation, int width, int height)
    {
        bar = std::make_unique<juce::TabbedButtonBar> (orientation);
        bar->setLookAndFeel (&lnf);
        bar->setSize (width, height);

        // Short names: on a side bar the text grows with the tab's length.
        for (const auto* name : { "One", "Two", "Six" })
            bar->addTab (name, juce::Colours::orange, -1);

        bar->setCurrentTabIndex (1);
        bar->setVisible (true);
    }

    ~TabDrawing() override
    {
        // The bar uses lnf and so must go first. Keeping it declared after lnf gives the same
        // order.
        bar.reset();
    }

    ov_LookAndFeel lnf;
    std::unique_ptr<juce::TabbedButtonBar> bar;
};

TEST_F (TabDrawing, FrontTabIsLighterAndEveryTabIsRoundedAtTheTopWithHorizontalText)
{
    const struct
    {
        juce::TabbedButtonBar::Orientation orientation;
        const char* name;
        int w, h;
    } cases[] = {
        { juce::TabbedButtonBar::TabsAtTop, "top", 400, 50 },
        { juce::TabbedButtonBar::TabsAtLeft, "left", 120, 600 },
        { juce::TabbedButtonBar::TabsAtRight, "right", 120, 600 },
        { juce::TabbedButtonBar::TabsAtBottom, "bottom", 400, 50 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeBar (c.orientation, c.w, c.h);
        const auto image = paintComponent (*bar);

        for (auto i = 0; i < bar->getNumTabs(); ++i)
        {
            SCOPED_TRACE ("tab " + std::to_string (i));
            auto* button = bar->getTabButton (i);
            ASSERT_NE (button, nullptr);

            const auto front = i == bar->getCurrentTabIndex();
            // Depends on the front state alone; the orange handed to addTab is expected to have no
            // effect.
            const auto fill = front ? darkBlue : deepBlue;
            const auto ink = front ? paleGrey : dimText;
            // The active area is relative to the button, so its position is added to reach the
            // bar's coordinates. The clipped image then starts at 0, 0, and the same probes fit
            // tabs of all four orientations.
            const auto area = button->getActiveArea() + button->getPosition();
            const auto tab = image.getClippedImage (area);
            const auto w = tab.getWidth(), h = tab.getHeight();

            EXPECT_TRUE (pixelIs (tab, 3, h - 3, fill));
            EXPECT_TRUE (pixelIs (tab, w - 4, h - 3, fill));
            EXPECT_TRUE (pixelIs (tab, 0, h - 1, darkBlue)); // outline; bottom corners square
            EXPECT_TRUE (pixelIs (tab, w - 1, h - 1, darkBlue));
            EXPECT_TRUE (pixelIs (tab, w / 2, 0, darkBlue));
            EXPECT_TRUE (pixelIsTransparent (tab, 0, 0)); // top corners rounded
            EXPECT_TRUE (pixelIsTransparent (tab, w - 1, 0));

            // The text, in the tab's text colour over its fill, reads left to right.
            const auto inside = tab.getBounds().reduced (2);
            // Two pixels come off each side to keep out the outline: on a back tab it is darkBlue,
            // which is neither the fill nor the text colour.
            const auto stats = inkOver (tab, inside, fill, ink, 6.0f);
            EXPECT_EQ (stats.strays, 0);
            EXPECT_GT (stats.strongest, 0.9f);

            const auto text = stats.inked;
            // Wider than one and a half times its height. Text turned to run along a side bar
            // would be taller than wide and fail here.
            EXPECT_GT (text.getWidth(), text.getHeight() * 3 / 2);
            EXPECT_NEAR (text.getCentreX(), w / 2, 3);
        }
    }
}

TEST_F (TabDrawing, HoverAndPressChangeNothingAndNothingIsDrawnBehindTheFrontTab)
{
    makeBar (juce::TabbedButtonBar::TabsAtTop, 400, 50);
    auto* button = bar->getTabButton (0);

    // Calls the drawing method directly with the mouse flags as arguments, so no mouse events are
    // needed. The origin is the button's own corner, not the bar's.
    const auto paintTab = [&] (bool over, bool down) {
        return draw (button->getWidth(), button->getHeight(), [&] (juce::Graphics& g) { lnf.drawTabButton (*button, g, over, down); });
    };

    const auto rest = paintTab (false, false);
    for (const auto& [over, down] : { std::pair { true, false }, std::pair { true, true } })
    {
        const auto other = paintTab (over, down);
        // The loops below index both images by the size of the first. ASSERT leaves the test at
        // the first mismatch, which avoids one message per pixel.
        ASSERT_EQ (other.getBounds(), rest.getBounds());
        for (auto y = 0; y < rest.getHeight(); ++y)
            for (auto x = 0; x < rest.getWidth(); ++x)
                ASSERT_EQ (rest.getPixelAt (x, y), other.getPixelAt (x, y)) << x << ", " << y;
    }

    const auto behind = draw (400, 50, [&] (juce::Graphics& g) { lnf.drawTabAreaBehindFrontButton (*bar, g, 400, 50); });
    EXPECT_TRUE (opaqueBounds (behind).isEmpty());

    // Right of the last tab the bar stays empty: no line along its foot.
    const auto image = paintComponent (*bar);
    const auto lastRight = bar->getTabButton (bar->getNumTabs() - 1)->getRight();
    // Ensures the strip below is at least 2 pixels wide. An empty strip has no opaque pixels
    // either, so the next check would pass without looking at anything.
    ASSERT_LT (lastRight + 2, 400);
    EXPECT_TRUE (opaqueBounds (image.getClippedImage ({ lastRight + 1, 0, 400 - lastRight - 1, 50 })).isEmpty());
}
