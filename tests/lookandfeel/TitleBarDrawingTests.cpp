// Document-window title bar and its round close, minimise and maximise buttons.

#include "support/PixelProbe.h"
#include "lookandfeel/ov_LookAndFeel.h"
#include "lookandfeel/ov_LookAndFeel_GlassWindowButton.h"
#include "support/MessageLoop.h"

#include <memory>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__. The test
// for __has_feature is nested because a preprocessor without it can't parse the call, even behind
// an && on the same line.
#define LOOKANDFEEL_TESTS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Same text as the definition above, so a compiler that takes both branches sees a permitted
// redefinition.
#define LOOKANDFEEL_TESTS_ASAN 1
#endif
#if defined(LOOKANDFEEL_TESTS_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

using namespace testsupport;

namespace
{
// The bar's expected background. The text measurements below also treat it as the colour that
// isn't ink.
const juce::Colour titleGrey (0xff595c5d);

using GlassButton = ov_LookAndFeel::GlassWindowButton;

// Takes ownership of the raw pointer the look and feel returns. The result is null if no button
// comes back; the tests use it without checking, so pass one of the three single button types.
std::unique_ptr<GlassButton> makeButton (ov_LookAndFeel& lnf, int type, int width, int height)
{
    std::unique_ptr<GlassButton> button (dynamic_cast<GlassButton*> (lnf.createDocumentWindowButton (type)));

    if (button != nullptr)
        button->setSize (width, height);

    return button;
}

// Hover and press come in as arguments, so no mouse is involved. The enabled and toggle states
// aren't passed: set them on the button beforehand.
juce::Image paintButton (GlassButton& button, bool highlighted, bool down)
{
    auto image = blankImage (button.getWidth(), button.getHeight());
    juce::Graphics g (image);
    button.paintButton (g, highlighted, down);
    return image;
}

::testing::AssertionResult sameImages (const juce::Image& a, const juce::Image& b, int tolerance = 0)
{
    // Has to come first, since the loops read both images using the size of a. With the default
    // tolerance of 0 any difference in a pixel counts, and the message gives the first one, row by
    // row.
    if (a.getBounds() != b.getBounds())
        return ::testing::AssertionFailure() << "sizes differ";

    for (auto y = 0; y < a.getHeight(); ++y)
        for (auto x = 0; x < a.getWidth(); ++x)
            if (channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > tolerance)
                return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): "
                                                     << hex (a.getPixelAt (x, y)) << " vs " << hex (b.getPixelAt (x, y));

    return ::testing::AssertionSuccess();
}
} // namespace

//==============================================================================
TEST (TitleBarButtons, CreatedOnlyForCloseMinimiseAndMaximise)
{
    ov_LookAndFeel lnf;

    // A null name means that no button is expected. The types are bit flags, and a combination is
    // not a type: 3 is minimise plus maximise and allButtons is all three, so both give null, as
    // do 0, 8 and -1.
    const struct
    {
        int type;
        const char* name;
    } cases[] = {
        { juce::DocumentWindow::closeButton, "close" },
        { juce::DocumentWindow::minimiseButton, "minimise" },
        { juce::DocumentWindow::maximiseButton, "maximise" },
        { 0, nullptr },
        { 3, nullptr },
        { 8, nullptr },
        { juce::DocumentWindow::allButtons, nullptr },
        { -1, nullptr },
    };

    for (const auto& c : cases)
    {
        // The caller owns what the factory returns, so it is wrapped at once and released on each
        // pass.
        std::unique_ptr<juce::Button> button (lnf.createDocumentWindowButton (c.type));

        if (c.name == nullptr)
        {
            EXPECT_EQ (button, nullptr) << "type " << c.type;
        }
        else
        {
            // Stops the test here on null, because the next checks dereference the button.
            ASSERT_NE (button, nullptr) << "type " << c.type;
            EXPECT_NE (dynamic_cast<GlassButton*> (button.get()), nullptr) << c.name;
            EXPECT_EQ (button->getName(), juce::String (c.name));
        }
    }
}

TEST (TitleBarButtons, DiscIsCentredAlongTheLongerSide)
{
    ov_LookAndFeel lnf;

    // For 20 x 30 the diameter is 0.9 * 20 = 18 and the side margin 0.05 * 20 = 1. The spare
    // height is split evenly, (30 - 18) / 2 = 6, which gives { 1, 6, 18, 18 }.
    const struct
    {
        int w, h;
        juce::Rectangle<int> disc; // 0.9 of the shorter side, a 0.05 margin
    } cases[] = {
        { 20, 30, { 1, 6, 18, 18 } },
        { 30, 20, { 6, 1, 18, 18 } },
        { 40, 40, { 2, 2, 36, 36 } },
    };

    for (const auto& c : cases)
    {
        auto button = makeButton (lnf, juce::DocumentWindow::minimiseButton, c.w, c.h);
        const auto bounds = opaqueBounds (paintButton (*button, false, false), 8);

        EXPECT_NEAR (bounds.getX(), c.disc.getX(), 1) << c.w << " x " << c.h;
        EXPECT_NEAR (bounds.getY(), c.disc.getY(), 1) << c.w << " x " << c.h;
        EXPECT_NEAR (bounds.getRight(), c.disc.getRight(), 1) << c.w << " x " << c.h;
        EXPECT_NEAR (bounds.getBottom(), c.disc.getBottom(), 1) << c.w << " x " << c.h;
    }
}

TEST (TitleBarButtons, DiscAndSymbolAlphaFollowHoverPressAndEnabledState)
{
    ov_LookAndFeel lnf;
    auto button = makeButton (lnf, juce::DocumentWindow::closeButton, 30, 30);

    // Hover raises the alpha from 0.55 to 0.8, and a press to 1.0, but a press counts only
    // together with hover: the second row stays at 0.55. Disabling halves each value, for example
    // 0.8 to 0.4.
    const struct
    {
        bool highlighted, down, enabled;
        float alpha;
    } cases[] = {
        { false, false, true, 0.55f },
        { false, true, true, 0.55f },
        { true, false, true, 0.8f },
        { true, true, true, 1.0f },
        { false, false, false, 0.275f },
        { true, false, false, 0.4f },
        { true, true, false, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("highlighted ") + (c.highlighted ? "yes" : "no") + ", down " + (c.down ? "yes" : "no") + ", enabled " + (c.enabled ? "yes" : "no"));
        button->setEnabled (c.enabled);
        const auto image = paintButton (*button, c.highlighted, c.down);

        // (5, 15) is on the disc beside the cross; the cross covers the centre,
        // black at 0.9 of the disc's alpha over the disc.
        EXPECT_NEAR (image.getPixelAt (5, 15).getAlpha(), 255.0f * c.alpha, 1.5f);
        const auto symbolAlpha = 0.9f * c.alpha;
        // Source-over blending of the symbol on the disc. For the hover row the symbol has 0.9 *
        // 0.8 = 0.72, so the total is 0.8 + 0.72 * 0.2 = 0.944.
        const auto centreAlpha = c.alpha + symbolAlpha * (1.0f - c.alpha);
        // The disc spans y 1.5 to 28.5 and row 15 has its centre at 15.5, which is 14 of 27 pixels
        // down: 153 + 77 * 14 / 27 is about 193.
        const auto discLevel = 153.0f + (230.0f - 153.0f) * 14.0f / 27.0f; // the gradient at the centre row
        EXPECT_NEAR (image.getPixelAt (15, 15).getAlpha(), 255.0f * centreAlpha, 2.0f);
        // Black adds no colour, so what is left is the disc's level weighted by its uncovered
        // share, divided by the total alpha because getRed returns an unpremultiplied value. Hover
        // gives 193 * 0.8 * 0.28 / 0.944, about 46.
        EXPECT_NEAR (image.getPixelAt (15, 15).getRed(), discLevel * c.alpha * (1.0f - symbolAlpha) / centreAlpha, 4.0f);
    }
}

TEST (TitleBarButtons, DiscGradientRunsFromDarkAtTheTopToLightAtTheBottom)
{
    ov_LookAndFeel lnf;
    auto button = makeButton (lnf, juce::DocumentWindow::closeButton, 30, 30);
    // Hover plus press gives alpha 1.0, so the levels are read from an opaque disc.
    const auto image = paintButton (*button, true, true);

    // The disc spans y 1.5 ... 28.5: 0xff999999 at its top, 0xffe6e6e6 at its bottom.
    const auto levelAt = [] (float y) { return 153.0f + (230.0f - 153.0f) * (y - 1.5f) / 27.0f; };

    // Half a pixel is added to measure at the row's centre: row 3 expects 153 + 77 * 2 / 27, about
    // 159, and row 27 about 227. These rows miss the symbol in the middle.
    for (const auto y : { 3, 8, 22, 27 })
        EXPECT_NEAR (image.getPixelAt (15, y).getRed(), levelAt ((float) y + 0.5f), 3.0f) << "row " << y;

    // Linear, not radial: the same level across a row.
    EXPECT_NEAR (image.getPixelAt (4, 15).getRed(), image.getPixelAt (25, 15).getRed(), 1);
    // Columns 4 and 25 are equally far from the centre, so a radial gradient would make them equal
    // too. Comparing one with the row's own level is what tells the two apart.
    EXPECT_NEAR (image.getPixelAt (4, 15).getRed(), levelAt (15.5f), 3.0f);
    EXPECT_EQ (image.getPixelAt (15, 27).getRed(), image.getPixelAt (15, 27).getBlue());
}

TEST (TitleBarButtons, MaximiseShowsTheFullScreenMarkWhileToggledOn)
{
    ov_LookAndFeel lnf;

    auto maximise = makeButton (lnf, juce::DocumentWindow::maximiseButton, 30, 30);
    const auto plus = paintButton (*maximise, false, false);
    // Changes the state that the next paint reads, without notifying any listeners.
    maximise->setToggleState (true, juce::dontSendNotification);
    const auto mark = paintButton (*maximise, false, false);

    // About 140. Where the symbol covers the disc the alpha should rise to 0.55 + 0.495 * 0.45 =
    // 0.773, or 197, so a margin of 40 separates the two clearly.
    const auto discAlpha = 0.55f * 255.0f;

    // The plus sign crosses the centre; the full-screen mark leaves it free...
    EXPECT_GT (plus.getPixelAt (15, 15).getAlpha(), discAlpha + 40.0f);
    EXPECT_NEAR (mark.getPixelAt (15, 15).getAlpha(), discAlpha, 1.5f);

    // ...and draws the left side of its open square, where the plus has nothing.
    EXPECT_NEAR (plus.getPixelAt (5, 8).getAlpha(), discAlpha, 1.5f);
    EXPECT_GT (mark.getPixelAt (5, 8).getAlpha(), discAlpha + 40.0f);

    // Close and minimise look the same in both states.
    for (const auto type : { juce::DocumentWindow::closeButton, juce::DocumentWindow::minimiseButton })
    {
        auto button = makeButton (lnf, type, 30, 30);
        const auto off = paintButton (*button, true, false);
        button->setToggleState (true, juce::dontSendNotification);
        // Compared with tolerance 0: toggling must not change a single pixel for these types.
        EXPECT_TRUE (sameImages (off, paintButton (*button, true, false))) << "type " << type;
    }
}

TEST (TitleBarButtons, TinyButtonDrawsItsDiscWithoutASymbol)
{
    ov_LookAndFeel lnf;
    auto button = makeButton (lnf, juce::DocumentWindow::closeButton, 4, 4);
    const auto image = paintButton (*button, true, true);

    // A 3.6 pixel disc, no symbol: nothing darker than the disc's grey.
    EXPECT_FALSE (opaqueBounds (image).isEmpty());
    // A disc 3.6 pixels wide touches all 16 pixels, corners included, so each has a colour to
    // read. The gradient's darkest level is 153; a black symbol would pull pixels far below 140.
    for (auto y = 0; y < 4; ++y)
        for (auto x = 0; x < 4; ++x)
            EXPECT_GT (image.getPixelAt (x, y).getRed(), 140) << x << ", " << y;
}

//==============================================================================
class TitleBarDrawing : public ::testing::Test
{
protected:
    TitleBarDrawing()
    {
        window.setLookAndFeel (&lnf);
        // Makes JUCE draw the title bar itself, through the look and feel, instead of leaving it
        // to the system.
        window.setUsingNativeTitleBar (false);
        window.setSize (400, 200);
    }

    // Calls the drawing method directly on a bar of fixed size. The title space is given by hand
    // in place of the room the buttons would leave; the name, colours and active state still come
    // from the window.
    juce::Image drawBar (int titleSpaceX, int titleSpaceW, bool onLeft, const juce::Image* icon = nullptr)
    {
        auto image = blankImage (barW, barH);
        juce::Graphics g (image);
        lnf.drawDocumentWindowTitleBar (window, g, barW, barH, titleSpaceX, titleSpaceW, icon, onLeft);
        return image;
    }

    // Whatever isn't the bar's grey counts, an icon included, so tests that draw an icon cut it
    // away before measuring the title.
    juce::Rectangle<int> textBounds (const juce::Image& bar) const
    {
        return boundsOfDifferent (bar, bar.getBounds(), titleGrey, 12);
    }

    static constexpr int barW = 400, barH = 26;

    // Must stay declared before the window, which uses it: the fixture never detaches it and
    // relies on the window being destroyed first.
    ov_LookAndFeel lnf;
    // The last argument keeps the window off the desktop, so it is never the active one and its
    // title is drawn in the inactive style.
    juce::DocumentWindow window { "Title", juce::Colours::white, juce::DocumentWindow::allButtons, false };
};

TEST_F (TitleBarDrawing, WindowKeepingItsOwnTitleBarGetsTheFlatGreyBarAndRoundButtons)
{
    const auto image = paintComponent (window);
    const auto bar = window.getTitleBarArea();

    // One flat colour from the bar's top row to its bottom row, beside the title.
    for (const auto y : { bar.getY(), bar.getCentreY(), bar.getBottom() - 1 })
        for (const auto x : { bar.getX() + 2, bar.getX() + 60 })
            EXPECT_TRUE (pixelIs (image, x, y, titleGrey, 0));

    EXPECT_GT (countNear (image, bar, titleGrey, 0), bar.getWidth() * bar.getHeight() / 2);

    for (auto* b : { window.getCloseButton(), window.getMinimiseButton(), window.getMaximiseButton() })
    {
        ASSERT_NE (b, nullptr);
        EXPECT_NE (dynamic_cast<GlassButton*> (b), nullptr) << b->getName();
        EXPECT_TRUE (bar.contains (b->getBounds())) << b->getName();

        // The bar shows the button as it paints itself over the grey.
        auto alone = blankImage (b->getWidth(), b->getHeight());
        {
            // The inner braces end the Graphics object before the image is read. The grey goes
            // down first because the button is translucent and would otherwise blend with nothing.
            juce::Graphics g (alone);
            g.fillAll (titleGrey);
            b->paintEntireComponent (g, false);
        }
        EXPECT_TRUE (sameImages (image.getClippedImage (b->getBounds()), alone, 2)) << b->getName();
        EXPECT_GT (countNear (alone, alone.getBounds(), titleGrey, 10), 0);
        // Together with the line before: some of the button's area stays grey around the round
        // disc, but not all of it, so a button that paints nothing fails.
        EXPECT_LT (countNear (alone, alone.getBounds(), titleGrey, 10), alone.getWidth() * alone.getHeight()) << b->getName();
    }
}

TEST_F (TitleBarDrawing, TitleIsCentredInTheBarButKeptInsideTheTitleSpace)
{
    window.setName ("Centred title");

    {
        SCOPED_TRACE ("centred in the whole bar");
        const auto text = textBounds (drawBar (6, 388, false));
        // Empty bounds have no meaningful position, so the test stops here if no text was drawn.
        ASSERT_FALSE (text.isEmpty());
        EXPECT_NEAR (text.getCentreX(), barW / 2, 3);
    }
    {
        SCOPED_TRACE ("on the left");
        const auto text = textBounds (drawBar (6, 388, true));
        EXPECT_GE (text.getX(), 6);
        EXPECT_LE (text.getX(), 9);
    }
    {
        SCOPED_TRACE ("title space right of the centre: starts at its left end");
        // The space runs from 250 to 390. A title centred at 200 would start to the left of it, so
        // it is moved to 250; the few pixels allowed are for the blank edge of the first glyph.
        const auto text = textBounds (drawBar (250, 140, false));
        EXPECT_GE (text.getX(), 250);
        EXPECT_LE (text.getX(), 253);
        EXPECT_LE (text.getRight(), 390);
    }
    {
        SCOPED_TRACE ("title space left of the centre: ends at its right end");
        // The space ends at 6 + 150 = 156, left of the bar's centre, so the title is moved back
        // until its right end meets that limit.
        const auto text = textBounds (drawBar (6, 150, false));
        EXPECT_LE (text.getRight(), 156);
        EXPECT_GE (text.getRight(), 150);
    }
}

TEST_F (TitleBarDrawing, TitleTooWideForItsSpaceEndsWithAnEllipsis)
{
    window.setName ("A very long window title that cannot possibly fit into the space the buttons leave");

    const auto image = drawBar (20, 200, false);
    const auto text = textBounds (image);

    EXPECT_GE (text.getX(), 20);
    EXPECT_LE (text.getRight(), 220);
    // The shortened title still has to use the space: it may stop at most 15 pixels before the end
    // at 220.
    EXPECT_GE (text.getRight(), 205);

    // The last glyphs are dots on the baseline, not letters.
    const auto tail = textBounds (image.getClippedImage (text.withLeft (text.getRight() - 8)));
    // The strip holds the last 8 pixels of the text. Ink at most 4 pixels high there, against more
    // than 10 for the whole title, points to dots.
    EXPECT_LE (tail.getHeight(), 4);
    EXPECT_GT (text.getHeight(), 10);
}

TEST_F (TitleBarDrawing, TitleColourContrastsWithTheWindowUnlessOneIsSet)
{
    window.setName ("Colour");

    const auto inkIn = [this] (juce::Colour ink) {
        const auto image = drawBar (6, 388, false);
        return inkOver (image, image.getBounds(), titleGrey, ink, 8.0f);
    };

    {
        SCOPED_TRACE ("white window, inactive: 0.4 contrast");
        // Contrast is measured away from the window's background: 255 * (1 - 0.4) = 153, or 0x99,
        // on white.
        const auto stats = inkIn (juce::Colour (0xff999999));
        EXPECT_EQ (stats.strays, 0);
        EXPECT_GT (stats.strongest, 0.95f);
    }
    {
        SCOPED_TRACE ("black window, inactive: 0.4 contrast");
        // On black the shift goes the other way: 255 * 0.4 = 102, or 0x66. That is 9 to 13 levels
        // from the bar's grey, hence the narrow tolerance of 3 below.
        window.setBackgroundColour (juce::Colours::black);
        const auto image = drawBar (6, 388, false);
        EXPECT_GT (countNear (image, image.getBounds(), juce::Colour (0xff666666), 3), 10);
        EXPECT_EQ (countNear (image, image.getBounds(), juce::Colour (0xff999999), 20), 0);
    }
    {
        SCOPED_TRACE ("colour set on the window");
        window.setColour (juce::DocumentWindow::textColourId, juce::Colours::red);
        const auto stats = inkIn (juce::Colours::red);
        EXPECT_EQ (stats.strays, 0);
        EXPECT_GT (stats.strongest, 0.95f);
        // The blocks share one window. Left in place, this red would take precedence over the look
        // and feel's colour that the next block checks.
        window.removeColour (juce::DocumentWindow::textColourId);
    }
    {
        SCOPED_TRACE ("colour set on the look and feel");
        lnf.setColour (juce::DocumentWindow::textColourId, juce::Colours::yellow);
        const auto stats = inkIn (juce::Colours::yellow);
        EXPECT_EQ (stats.strays, 0);
        EXPECT_GT (stats.strongest, 0.95f);
    }
}

TEST_F (TitleBarDrawing, InactiveWindowDrawsItsIconAtReducedOpacityBeforeTheTitle)
{
    window.setName ("Icon");

    juce::Image icon (juce::Image::ARGB, 16, 16, true);
    icon.clear (icon.getBounds(), juce::Colours::red);

    const auto withIcon = drawBar (6, 388, true, &icon);

    // Icon height = the font's height (16), width scaled + 4; placed at the title's start.
    EXPECT_TRUE (pixelIs (withIcon, 6 + 10, 13, mixed (titleGrey, juce::Colours::red, 0.6f)));
    // Exactly 256 matching pixels: the icon keeps its 16 x 16 size, with one even blend and no
    // soft edges.
    EXPECT_EQ (countNear (withIcon, withIcon.getBounds(), mixed (titleGrey, juce::Colours::red, 0.6f)), 16 * 16);

    const auto withoutIcon = drawBar (6, 388, true);
    // The icon takes 16 + 4 = 20 pixels, so the title starts that much further right than without
    // it. The clip at 6 + 20 = 26 removes the icon, and adding 26 returns to bar coordinates.
    EXPECT_NEAR (textBounds (withIcon.getClippedImage ({ 26, 0, barW - 26, barH })).getX() + 26,
                 textBounds (withoutIcon).getX() + 20, 1);

    // An image without pixels counts as no icon (it has no aspect ratio to scale by).
    const juce::Image nothing;
    EXPECT_TRUE (sameImages (drawBar (6, 388, true, &nothing), withoutIcon));
}

TEST_F (TitleBarDrawing, ActiveWindowDrawsFullOpacityIconAndStrongerContrast)
{
#if defined(LOOKANDFEEL_TESTS_ASAN)
    // Putting a window on the desktop makes the X libraries allocate state they
    // keep until the process ends; that is theirs, not a leak of ours.
    __lsan::ScopedDisabler keptByX11;
#endif

    // Only a window on the desktop can become the active one.
    juce::DocumentWindow shown { "Active", juce::Colours::white, juce::DocumentWindow::allButtons, true };
    // The look and feel and title bar style are set before the window is shown, so it first
    // appears with the bar under test.
    shown.setLookAndFeel (&lnf);
    shown.setUsingNativeTitleBar (false);
    shown.setBounds (50, 50, 300, 150);
    shown.setVisible (true);
    shown.toFront (true);

    // Activation is up to the window manager and arrives through the message loop, so the loop has
    // to run while waiting, for up to 10000 ms. Without an active window the checks below would
    // measure the inactive style.
    ASSERT_TRUE (testsupport::runLoopUntilShown (
        shown, [&] { return shown.isActiveWindow(); }, 10000))
        << "the window manager never activated the test window";

    juce::Image icon (juce::Image::ARGB, 16, 16, true);
    icon.clear (icon.getBounds(), juce::Colours::red);

    auto image = blankImage (barW, barH);
    {
        juce::Graphics g (image);
        lnf.drawDocumentWindowTitleBar (shown, g, barW, barH, 6, 388, &icon, true);
    }

    // Pure red over the full 16 x 16 area means no grey shows through, unlike the 0.6 blend of an
    // inactive window.
    EXPECT_EQ (countNear (image, image.getBounds(), juce::Colours::red), 16 * 16);

    const auto text = image.getClippedImage ({ 26, 0, barW - 26, barH });
    // On the white background 0x4d is 77, about 255 * (1 - 0.7): a contrast of 0.7 where an
    // inactive window has 0.4. The icon was cut off above so that its red isn't taken for stray
    // ink.
    const auto stats = inkOver (text, text.getBounds(), titleGrey, juce::Colour (0xff4d4d4d), 8.0f);
    EXPECT_EQ (stats.strays, 0);
    EXPECT_GT (stats.strongest, 0.95f);

    shown.setLookAndFeel (nullptr);
}
