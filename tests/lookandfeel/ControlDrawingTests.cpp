// Palette, text buttons, labels, progress bar, popup-menu background and combo box.

#include "support/PixelProbe.h"
#include "lookandfeel/ov_LookAndFeel.h"

#include <limits>

using namespace testsupport;

namespace
{

// A full block: its inner pixels show the text colour's own alpha. One glyph
// only, as neighbouring glyphs overlap by a pixel and add up there.
const juce::String solidGlyph = juce::String (juce::CharPointer_UTF8 ("\xe2\x96\x88"));
} // namespace

//==============================================================================
TEST (Palette, SetsTheProductColoursAndKeepsTheRestOfV3)
{
    const ov_LookAndFeel lnf;

    // Colours are written as 0xAARRGGBB and compared whole, so alpha counts too: the focused text
    // editor outline has to be fully transparent, not merely black.
    const std::pair<int, juce::uint32> expected[] = {
        { juce::TextButton::buttonColourId, 0xff00ffff },
        { juce::TextButton::textColourOffId, 0xff00ffff },
        { juce::TextButton::textColourOnId, 0xff00ffff },
        { juce::DrawableButton::textColourId, 0xff000000 },
        { juce::DrawableButton::textColourOnId, 0xffffffff },
        { juce::HyperlinkButton::textColourId, 0xffb2b2b2 },
        { juce::Label::textColourId, 0xffcfcfcf },
        { juce::Label::backgroundWhenEditingColourId, 0xff16323f },
        { juce::Label::textWhenEditingColourId, 0xffcfcfcf },
        { juce::TextEditor::backgroundColourId, 0xff999999 },
        { juce::TextEditor::textColourId, 0xff333333 },
        { juce::TextEditor::highlightColourId, 0xffcfcfcf },
        { juce::TextEditor::highlightedTextColourId, 0xff16323f },
        { juce::TextEditor::outlineColourId, 0xff999999 },
        { juce::TextEditor::focusedOutlineColourId, 0x00000000 },
        { juce::ScrollBar::thumbColourId, 0xff16323f },
        { juce::PopupMenu::backgroundColourId, 0xff0e222c },
        { juce::PopupMenu::textColourId, 0xffcfcfcf },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff445b65 },
        { juce::ComboBox::backgroundColourId, 0xffcfcfcf },
        { juce::ComboBox::textColourId, 0xffcfcfcf },
        { juce::ComboBox::outlineColourId, 0xff999999 },
        { juce::ComboBox::arrowColourId, 0xffcfcfcf },
        { juce::ListBox::backgroundColourId, 0xff0e222c },
        { juce::Slider::thumbColourId, 0xffffffff },
        { juce::Slider::trackColourId, 0xffcfcfcf },
        { juce::Slider::rotarySliderFillColourId, 0xffcfcfcf },
        { juce::Slider::textBoxOutlineColourId, 0xff808080 },
        { juce::AlertWindow::backgroundColourId, 0xff595c5d },
        { juce::AlertWindow::textColourId, 0xffcfcfcf },
        { juce::ProgressBar::backgroundColourId, 0xffcfcfcf },
        { juce::ProgressBar::foregroundColourId, 0xffcfcfcf },
    };

    // The loop uses EXPECT, so one wrong entry does not hide the others; the id is printed in hex
    // because the table's names are gone by then.
    for (const auto& [id, argb] : expected)
        EXPECT_EQ (lnf.findColour (id).getARGB(), argb) << "colour id 0x" << juce::String::toHexString (id);

    // Ids outside the palette keep V3's values, and no title-text colour is set.
    const juce::LookAndFeel_V3 v3;
    for (const auto id : { (int) juce::TabbedButtonBar::tabOutlineColourId, (int) juce::ResizableWindow::backgroundColourId,
                           (int) juce::TextButton::buttonOnColourId, (int) juce::ScrollBar::trackColourId })
    {
        // Asking for a colour that was never set is a misuse JUCE asserts on.
        EXPECT_EQ (lnf.isColourSpecified (id), v3.isColourSpecified (id)) << "colour id 0x" << juce::String::toHexString (id);
        // The values are compared only when both sides have one. A difference in being set at all
        // has already been reported by the line above, without running into JUCE's assertion.
        if (v3.isColourSpecified (id) && lnf.isColourSpecified (id))
        {
            EXPECT_EQ (lnf.findColour (id), v3.findColour (id)) << "colour id 0x" << juce::String::toHexString (id);
        }
    }

    // Code that paints a window title with this look and feel has to bring its own text colour, as
    // the TextLayout test does for its window.
    EXPECT_FALSE (lnf.isColourSpecified (juce::DocumentWindow::textColourId));
}

//==============================================================================
class ProgressBarDrawing : public ::testing::Test
{
protected:
    // Paints one bar into a fresh image and returns it. The image is at least one pixel each way,
    // because JUCE images cannot be empty, but the look and feel still gets the real width and
    // height. A 50 x 0 bar is thus drawn with height 0 over a 50 x 1 image.
    juce::Image draw (int width, int height, double progress, const juce::String& text = {})
    {
        auto image = blankImage (juce::jmax (1, width), juce::jmax (1, height));
        juce::Graphics g (image);
        lnf.drawProgressBar (g, bar, width, height, progress, text);
        return image;
    }

    ov_LookAndFeel lnf;
    // The progress bar keeps a reference to this variable, so it must be declared before the bar
    // and outlive it. The pictures depend on the progress handed to draw(), not on this value.
    double value = 0.0;
    juce::ProgressBar bar { value };
};

TEST_F (ProgressBarDrawing, FillsFromTheLeftUpToTheProgressedColumnOnBlack)
{
    // The filled columns are the progress times the width of 200: 0.25 gives columns 0 to 49 in
    // the accent colour and black from column 50 on. 0.0 and 1.0 belong to this plain form, not to
    // the striped one.
    const struct
    {
        double progress;
        int filledColumns;
    } cases[] = { { 0.0, 0 }, { 0.25, 50 }, { 0.5, 100 }, { 1.0, 200 } };

    // The bar's own colour ids are not read.
    bar.setColour (juce::ProgressBar::backgroundColourId, juce::Colours::red);
    bar.setColour (juce::ProgressBar::foregroundColourId, juce::Colours::green);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("progress " + std::to_string (c.progress));
        const auto image = draw (200, 20, c.progress);

        // Wrong pixels are counted over the whole bar and reported once, instead of once per
        // pixel. As the edges are included, a border or a rounded corner would fail too.
        auto wrong = 0;
        for (auto y = 0; y < 20; ++y)
            for (auto x = 0; x < 200; ++x)
                if (channelDistance (image.getPixelAt (x, y), x < c.filledColumns ? accentBlue : black) > 2)
                    ++wrong;

        EXPECT_EQ (wrong, 0);
    }
}

TEST_F (ProgressBarDrawing, OutOfRangeProgressDrawsRightLeaningStripesAcrossTheBar)
{
    // The stripes are the accent colour laid over black at 85 percent, so they are darker than the
    // fill of a bar with a known progress.
    const auto stripe = mixed (black, accentBlue, 0.85f);
    // A bar 10 high has a period of 20 pixels, so 160 columns hold eight whole periods and both
    // colours cover about the same area.
    const int width = 160, height = 10, period = 2 * height;

    // The two values 0.0001 outside the range pin the limits down closely. NaN is listed because
    // each ordered comparison with it is false: a test for "below 0 or above 1" would let it
    // through as a normal progress.
    for (const auto progress : { -1.0, -0.0001, 1.0001, 7.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE ("progress " + std::to_string (progress));
        const auto image = draw (width, height, progress);
        const auto all = image.getBounds();

        // Only black, the stripe colour and their anti-aliased mixes; half of each.
        EXPECT_EQ (inkOver (image, all, black, stripe, 4.0f).strays, 0);
        // An even split would be 800 of the 1600 pixels for each colour. The bound of 533 leaves
        // room for the mixed pixels along the slanted edges, which count for neither.
        EXPECT_GT (countNear (image, all, black, 2), width * height / 3);
        EXPECT_GT (countNear (image, all, stripe, 2), width * height / 3);

        for (auto y = 0; y < height; ++y)
        {
            for (auto x = 0; x < width; ++x)
            {
                // Repeats every two bar heights...
                if (x + period < width)
                {
                    // ASSERT ends the test at the first mismatch; a wrong pattern would otherwise
                    // report up to 1400 pixels for one progress value.
                    ASSERT_LE (channelDistance (image.getPixelAt (x, y), image.getPixelAt (x + period, y)), 3) << x << ", " << y;
                }

                // ...and each row is the top row moved one pixel left per row down:
                // the stripes lean right, a half period across the bar's height.
                if (x + y < width)
                {
                    // In row 3, pixel 10 must match pixel 13 of the top row. Over the ten rows the
                    // shift grows to almost 10 pixels, half of the 20 pixel period.
                    ASSERT_LE (channelDistance (image.getPixelAt (x, y), image.getPixelAt (x + y, 0)), 3) << x << ", " << y;
                }
            }
        }
    }
}

TEST_F (ProgressBarDrawing, DrawsItsTextOnlyWhenThereIsSome)
{
    // The rows put text on a half-filled, a striped and a full bar. The rows without text are the
    // control: they show that neither the fill nor the stripes contain the text colour, so the
    // pixels counted in the other rows come from the text.
    const struct
    {
        double progress;
        const char* text;
    } cases[] = { { 0.5, "50%" }, { 0.5, "" }, { -1.0, "Busy" }, { -1.0, "" }, { 1.0, "100%" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("text \"") + c.text + "\" at " + juce::String (c.progress));
        const auto image = draw (200, 40, c.progress, c.text);
        const auto textPixels = countNear (image, image.getBounds(), progressText, 3);

        // Tests the first character, which is the terminating zero in an empty string. The bound
        // of 10 pixels only asks for visible text and leaves glyph shapes to the font in use.
        if (*c.text != 0)
            EXPECT_GT (textPixels, 10);
        else
            EXPECT_EQ (textPixels, 0);
    }
}

TEST_F (ProgressBarDrawing, EmptyBarDrawsNothingInsteadOfDividingByItsZeroHeight)
{
    // One progress within the range and one outside it, so that both the plain and the striped
    // form meet a bar without area.
    for (const auto progress : { 0.5, -1.0 })
    {
        for (const auto& [w, h] : { std::pair { 50, 0 }, std::pair { 0, 10 }, std::pair { 0, 0 } })
        {
            const auto image = draw (w, h, progress, "text");
            // The image starts out transparent, so any opaque pixel would be something drawn. That
            // includes the text, which is passed in here and must be left out as well.
            EXPECT_TRUE (opaqueBounds (image).isEmpty()) << w << " x " << h;
        }
    }
}

//==============================================================================
class TextButtonDrawing : public ::testing::Test
{
protected:
    // setLookAndFeel stores a pointer without taking ownership. Members are destroyed in reverse
    // order, so the button, declared after lnf, goes first and never points to a dead look and
    // feel; keep that order.
    TextButtonDrawing()
    {
        button.setLookAndFeel (&lnf);
        button.setSize (100, 30);
        button.setVisible (true);
    }

    ov_LookAndFeel lnf;
    juce::TextButton button { "button", "" };
};

TEST_F (TextButtonDrawing, BodyAndOutlineFollowTheToggleModeButNotTheEnabledState)
{
    // Without the toggle mode the on state is ignored and the body stays dark blue. With it, off
    // is mid grey and on is light grey, where body and outline can no longer be told apart. Pairs
    // of rows that differ in the enabled state alone expect the same colours.
    const struct
    {
        bool clickingToggles, on, enabled;
        juce::Colour fill, outline;
    } cases[] = {
        { false, false, true, darkBlue, accentBlue },
        { false, false, false, darkBlue, accentBlue },
        { false, true, true, darkBlue, accentBlue },
        { true, false, true, midGrey, lightGrey },
        { true, true, true, lightGrey, lightGrey },
        { true, true, false, lightGrey, lightGrey },
        { true, false, false, midGrey, lightGrey },
    };

    button.setButtonText ("OK");
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::red); // not read

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("toggles ") + (c.clickingToggles ? "yes" : "no") + ", on " + (c.on ? "yes" : "no") + ", enabled " + (c.enabled ? "yes" : "no"));
        button.setClickingTogglesState (c.clickingToggles);
        // The state is set without notifying listeners, as only the picture is of interest here.
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        const auto image = paintComponent (button);

        // The body is sampled near the left and right ends and just below the top, away from the
        // "OK" in the middle. The outline is sampled on the outermost columns and rows, 0 and 99
        // across and 0 and 29 down.
        EXPECT_TRUE (pixelIs (image, 6, 15, c.fill));
        EXPECT_TRUE (pixelIs (image, 93, 15, c.fill));
        EXPECT_TRUE (pixelIs (image, 50, 4, c.fill));
        EXPECT_TRUE (pixelIs (image, 0, 15, c.outline));
        EXPECT_TRUE (pixelIs (image, 99, 15, c.outline));
        EXPECT_TRUE (pixelIs (image, 50, 0, c.outline));
        EXPECT_TRUE (pixelIs (image, 50, 29, c.outline));
    }
}

TEST_F (TextButtonDrawing, OutlineIsThickerWhileHighlighted)
{
    // The 1.2 (1.7) pixel stroke is centred half a pixel in: it covers 0.1 (0.35)
    // of the second column.
    for (const auto& [highlighted, share] : { std::pair { false, 0.1f }, std::pair { true, 0.35f } })
    {
        // Pressing the button must not change the outline, so both values of down share one
        // expectation; only the highlight makes the stroke thicker.
        for (const auto down : { false, true })
        {
            auto image = blankImage (100, 30);
            {
                // The inner scope ends the Graphics object before the pixels are read, so no
                // drawing context is still open on the image.
                juce::Graphics g (image);
                lnf.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
            }
            // A stroke 1.2 wide around 0.5 reaches 0.5 + 0.6 = 1.1 and so covers a tenth of column
            // 1; one 1.7 wide reaches 1.35. The red passed to the call above must not show: the
            // colour mixed with the outline is the fixed dark blue.
            EXPECT_TRUE (pixelIs (image, 1, 15, mixed (darkBlue, accentBlue, share), 6)) << highlighted << down;
            // Neither stroke reaches column 2, so it shows the plain body in both cases.
            EXPECT_TRUE (pixelIs (image, 2, 15, darkBlue)) << highlighted << down;
        }
    }
}

TEST_F (TextButtonDrawing, ButtonOnePixelAcrossDrawsNoBackground)
{
    // One pixel in either direction is enough to suppress the background, whatever the other side
    // measures. Two pixels is the smallest size that still has to draw something.
    const struct
    {
        int w, h;
        bool drawn;
    } cases[] = { { 1, 30, false }, { 30, 1, false }, { 1, 1, false }, { 0, 0, false }, { 2, 30, true }, { 30, 2, true } };

    for (const auto& c : cases)
    {
        button.setSize (c.w, c.h);
        // The image is larger than any of the buttons, so drawing that spills over a button's edge
        // would be seen as well.
        auto image = blankImage (40, 40);
        {
            juce::Graphics g (image);
            lnf.drawButtonBackground (g, button, juce::Colours::red, false, false);
        }
        EXPECT_EQ (! opaqueBounds (image).isEmpty(), c.drawn) << c.w << " x " << c.h;
    }
}

TEST_F (TextButtonDrawing, CornersAreSquareWhereTheButtonIsConnected)
{
    using TB = juce::Button;
    // A corner is square as soon as one of the two edges meeting there is connected. Left and top
    // together therefore square three corners and leave the bottom right one round.
    const struct
    {
        int edges;
        bool topLeft, topRight, bottomLeft, bottomRight; // true: square
    } cases[] = {
        { 0, false, false, false, false },
        { TB::ConnectedOnLeft, true, false, true, false },
        { TB::ConnectedOnRight, false, true, false, true },
        { TB::ConnectedOnTop, true, true, false, false },
        { TB::ConnectedOnBottom, false, false, true, true },
        { TB::ConnectedOnLeft | TB::ConnectedOnRight, true, true, true, true },
        { TB::ConnectedOnTop | TB::ConnectedOnBottom, true, true, true, true },
        { TB::ConnectedOnLeft | TB::ConnectedOnTop, true, true, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("edges " + std::to_string (c.edges));
        button.setConnectedEdges (c.edges);
        const auto image = paintComponent (button);

        const std::tuple<int, int, bool> corners[] = { { 0, 0, c.topLeft }, { 99, 0, c.topRight }, { 0, 29, c.bottomLeft }, { 99, 29, c.bottomRight } };

        // The outermost corner pixel decides: a rounded corner leaves it transparent, while a
        // square one carries the outline colour there.
        for (const auto& [x, y, square] : corners)
        {
            if (square)
                EXPECT_TRUE (pixelIs (image, x, y, accentBlue));
            else
                EXPECT_TRUE (pixelIsTransparent (image, x, y));
        }
    }
}

TEST_F (TextButtonDrawing, TextColourDependsOnTheToggleModeAndHalvesWhenDisabledOnlyForTogglingButtons)
{
    // Neither colour occurs in the palette, so a match proves that the button's own colour was
    // used, and which of the two.
    const auto onColour = juce::Colour (0xffff2020), offColour = juce::Colour (0xff20ff20);

    // Buttons without the toggle mode take the fixed pale grey at full alpha, even with their own
    // colours set and while disabled. Toggling buttons look their colour up by the on state, and
    // disabling halves its alpha: 255 / 2 rounds to 128.
    const struct
    {
        bool clickingToggles, on, enabled, ownColours;
        juce::Colour ink;
        int alpha;
    } cases[] = {
        { false, false, true, true, paleGrey, 255 },
        { false, false, false, true, paleGrey, 255 },
        { false, true, false, true, paleGrey, 255 },
        { true, false, true, false, cyan, 255 }, // the palette's colour
        { true, true, false, false, cyan, 128 },
        { true, true, true, true, onColour, 255 },
        { true, false, true, true, offColour, 255 },
        { true, true, false, true, onColour, 128 },
        { true, false, false, true, offColour, 128 },
    };

    button.setButtonText (solidGlyph);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("toggles ") + (c.clickingToggles ? "yes" : "no") + ", on " + (c.on ? "yes" : "no") + ", enabled " + (c.enabled ? "yes" : "no") + ", own colours " + (c.ownColours ? "yes" : "no"));

        // The one button serves all rows, so colours set in an earlier row have to be removed
        // again; only then does the lookup fall back to the palette's cyan.
        if (c.ownColours)
        {
            button.setColour (juce::TextButton::textColourOnId, onColour);
            button.setColour (juce::TextButton::textColourOffId, offColour);
        }
        else
        {
            button.removeColour (juce::TextButton::textColourOnId);
            button.removeColour (juce::TextButton::textColourOffId);
        }

        button.setClickingTogglesState (c.clickingToggles);
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        // The text is drawn alone on a transparent image, so the alpha left in the pixels is the
        // alpha of the text itself. On a painted button the body would hide it.
        auto image = blankImage (100, 30);
        {
            juce::Graphics g (image);
            lnf.drawButtonText (g, button, false, false);
        }

        const auto stats = alphaOf (image, image.getBounds(), c.ink);
        // The maximum is compared because the glyph's edges are anti-aliased and fainter; its
        // inner pixels carry the full alpha of the text colour.
        EXPECT_NEAR (stats.maxAlpha, c.alpha, 2);
        EXPECT_EQ (stats.offColour, 0);
    }
}

//==============================================================================
TEST (LabelDrawing, DisabledLabelDrawsTextAndOutlineAtAQuarterOfTheirAlpha)
{
    ov_LookAndFeel lnf;
    juce::Label label ("label", solidGlyph);
    label.setLookAndFeel (&lnf);
    label.setFont (juce::Font (30.0f));
    label.setSize (200, 40);
    // The outline gets a colour far from the text's, so that the two can be checked apart in one
    // picture.
    label.setColour (juce::Label::outlineColourId, juce::Colours::red);

    // The label is painted in both states with nothing else changed, so the two pictures can be
    // compared pixel by pixel.
    const auto enabled = paintComponent (label);
    label.setEnabled (false);
    const auto disabled = paintComponent (label);

    // Two pixels are cut off on each side to keep the red outline out of the text measurements.
    const auto inside = enabled.getBounds().reduced (2);
    const auto enabledText = alphaOf (enabled, inside, paleGrey);
    // JUCE stores ARGB pixels premultiplied, so at alpha 63 a channel has just 64 steps left and
    // the colour read back is much coarser than in the enabled picture.
    const auto disabledText = alphaOf (disabled, inside, paleGrey, 40);

    EXPECT_EQ (enabledText.maxAlpha, 255);
    EXPECT_EQ (enabledText.offColour, 0);
    EXPECT_NEAR (disabledText.maxAlpha, 63, 1); // 0.248 of 255
    EXPECT_EQ (disabledText.offColour, 0);

    // Pixel by pixel the same text, at 0.248 of the alpha.
    for (auto y = inside.getY(); y < inside.getBottom(); ++y)
        for (auto x = inside.getX(); x < inside.getRight(); ++x)
            ASSERT_NEAR (disabled.getPixelAt (x, y).getAlpha(), 0.248f * enabled.getPixelAt (x, y).getAlpha(), 1.5f) << x << ", " << y;

    // One point on the left edge and one on the bottom row stand for the outline. When disabled,
    // its red must fade by the same factor as the text, from 255 to 63.
    EXPECT_TRUE (pixelIs (enabled, 0, 20, juce::Colours::red));
    EXPECT_TRUE (pixelIs (enabled, 100, 39, juce::Colours::red));
    EXPECT_TRUE (pixelIs (disabled, 0, 20, juce::Colours::red.withAlpha ((juce::uint8) 63), 2));
    EXPECT_TRUE (pixelIs (disabled, 100, 39, juce::Colours::red.withAlpha ((juce::uint8) 63), 2));
}

//==============================================================================
TEST (PopupMenuDrawing, BackgroundIsOneFlatColourToTheCorners)
{
    ov_LookAndFeel lnf;
    auto image = blankImage (50, 40);
    {
        juce::Graphics g (image);
        lnf.drawPopupMenuBackground (g, 50, 40);
    }
    // All 2000 pixels have to match, which rules out a border, a gradient and rounded corners in
    // one count.
    EXPECT_EQ (countNear (image, image.getBounds(), deepBlue, 3), 50 * 40);
}

TEST (ComboBoxDrawing, BodyAndCornerMarkTakeFixedColoursByEnabledState)
{
    ov_LookAndFeel lnf;
    juce::ComboBox box;
    box.setSize (120, 24);

    // The box's own colours are not read.
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::red);
    box.setColour (juce::ComboBox::arrowColourId, juce::Colours::red);

    // Each enabled state has its own pair of colours. The disabled mark takes a dark blue of its
    // own instead of a fainter version of the enabled grey.
    const struct
    {
        bool enabled;
        juce::Colour body, mark;
    } cases[] = { { true, deepBlue, paleGrey }, { false, slateBlue, darkBlue } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.enabled ? "enabled" : "disabled");
        box.setEnabled (c.enabled);

        // Pressing the box must not change the picture, so both values of down are held to the
        // same points.
        for (const auto down : { false, true })
        {
            auto image = blankImage (120, 24);
            {
                juce::Graphics g (image);
                // Button area 96..120; the mark's right angle sits at (117, 21).
                lnf.drawComboBox (g, 120, 24, down, 96, 0, 24, 24, box);
            }

            // The mark is a right triangle whose legs run up and left from its corner. (116, 15)
            // lies by the upright leg, (111, 20) by the lower one and (114, 19) between them,
            // while (111, 14) is 6 left and 7 up and so already beyond the long side.
            EXPECT_TRUE (pixelIs (image, 10, 12, c.body));
            EXPECT_TRUE (pixelIs (image, 60, 1, c.body));
            EXPECT_TRUE (pixelIsTransparent (image, 0, 0)); // rounded corner
            EXPECT_TRUE (pixelIs (image, 114, 19, c.mark));
            EXPECT_TRUE (pixelIs (image, 116, 15, c.mark));
            EXPECT_TRUE (pixelIs (image, 111, 20, c.mark));
            EXPECT_TRUE (pixelIs (image, 111, 14, c.body)); // above the long side
            EXPECT_TRUE (pixelIs (image, 118, 12, c.body)); // right of the mark
            EXPECT_TRUE (pixelIs (image, 116, 22, c.body)); // below the mark
            // The allowance of 60 is wide on purpose: a blended or slightly altered red would
            // still be found.
            EXPECT_EQ (countNear (image, image.getBounds(), juce::Colours::red, 60), 0);
        }
    }
}

//==============================================================================
namespace
{
/** Horizontal centre of the solid ink (alpha at least half) in an image. */
float inkCentreX (const juce::Image& image)
{
    // Takes the middle of the ink's bounds: ink from column 40 up to, but not including, 60 gives
    // 50. Fainter anti-aliased pixels are ignored so that they cannot shift the result.
    const auto ink = opaqueBounds (image, 128);
    return ((float) ink.getX() + (float) ink.getRight()) * 0.5f;
}

/** Height of the solid ink of `text` drawn in `font` on its own. */
int inkHeightOf (const juce::String& text, const juce::Font& font)
{
    // The image is far larger than the biggest font measured below, 0.65 of 40 or 26 high, so the
    // glyph is not clipped. The final false keeps JUCE from replacing text with an ellipsis.
    auto image = blankImage (200, 100);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, image.getBounds(), juce::Justification::centred, false);
    return opaqueBounds (image, 128).getHeight();
}
} // namespace

TEST (TextLayout, ButtonTextLeavesRoomAtRoundedEdgesOnlyAndFontsFollowTheirBars)
{
    ov_LookAndFeel lnf;

    // A 100 x 30 button: its text area is indented 9 pixels at a rounded edge
    // and 5 at a connected (square) one, so the text moves towards a connected
    // edge by half the difference. The Update button is connected on its left.
    using TB = juce::TextButton;
    // With rounded ends the text area runs from 9 to 91 and is centred at 50. Connected on the
    // left it runs from 5 to 91, centre 48, hence the shift of -2; connected on both sides it is
    // symmetrical again.
    const struct
    {
        const char* edges;
        int flags;
        float shift;
    } buttons[] = {
        { "none", 0, 0.0f },
        { "left", TB::ConnectedOnLeft, -2.0f },
        { "right", TB::ConnectedOnRight, 2.0f },
        { "left and right", TB::ConnectedOnLeft | TB::ConnectedOnRight, 0.0f },
    };

    // Builds a new button for each call, so no edge flags carry over, and draws the text without
    // the background, which would otherwise count as ink.
    const auto textCentre = [&lnf] (int edges) {
        TB button ("button", "");
        button.setButtonText (solidGlyph);
        button.setSize (100, 30);
        button.setConnectedEdges (edges);
        auto image = blankImage (100, 30);
        juce::Graphics g (image);
        lnf.drawButtonText (g, button, false, false);
        return inkCentreX (image);
    };

    // The other positions are measured against this one, so any offset of the glyph within its own
    // cell cancels out. The tolerance of 0.75 is well below the expected shift of 2, so a missing
    // shift fails.
    const auto unconnected = textCentre (0);
    EXPECT_NEAR (unconnected, 50.0f, 1.0f);
    for (const auto& b : buttons)
        EXPECT_NEAR (textCentre (b.flags) - unconnected, b.shift, 0.75f) << "connected on " << b.edges;

    // Font heights: the title at 0.65 of the bar's height (bold), the
    // progress text at 0.6 of the bar's.
    juce::DocumentWindow window (solidGlyph, juce::Colours::white, juce::DocumentWindow::closeButton, false);
    window.setLookAndFeel (&lnf);
    // The palette sets no title colour, so the test must supply one. White also gives the
    // measurement below a known end point.
    window.setColour (juce::DocumentWindow::textColourId, juce::Colours::white);
    double value = 0.5;
    juce::ProgressBar bar (value);

    // Three heights show that the fonts scale with the bar: at 20 they are 13 and 12 high, at 40
    // they are 26 and 24.
    for (const auto height : { 20, 30, 40 })
    {
        auto title = blankImage (400, height);
        {
            juce::Graphics g (title);
            lnf.drawDocumentWindowTitleBar (window, g, 400, height, 0, 400, nullptr, false);
        }
        // The title is centred in the 400 pixel bar, so a pixel near the corner shows the bar's
        // own grey. Reading it from the picture keeps the check free of a fixed value.
        const auto titleGrey = title.getPixelAt (2, 2);
        // Ink: at least half-way from the bar's grey to the white text.
        EXPECT_NEAR (boundsOfDifferent (title, title.getBounds(), titleGrey, channelDistance (titleGrey, juce::Colours::white) / 2).getHeight(),
                     inkHeightOf (solidGlyph, juce::Font ((float) height * 0.65f, juce::Font::bold)), 1)
            << "title in a bar " << height << " high";

        // On an empty bar the text is the only thing that is not black.
        auto progress = blankImage (200, height);
        {
            juce::Graphics g (progress);
            // A progress of 0.0 leaves the whole bar black.
            lnf.drawProgressBar (g, bar, 200, height, 0.0, solidGlyph);
        }
        EXPECT_NEAR (boundsOfDifferent (progress, progress.getBounds(), black, channelDistance (black, progressText) / 2).getHeight(),
                     inkHeightOf (solidGlyph, juce::Font ((float) height * 0.6f)), 1)
            << "progress text in a bar " << height << " high";
    }
    // The window holds just a pointer to lnf, so it is detached before both go out of scope.
    window.setLookAndFeel (nullptr);
}
