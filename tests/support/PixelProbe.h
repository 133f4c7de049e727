#pragma once

// The product's colours below are this file's own copy, kept on purpose: an
// independent check of the look and feel's palette.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

/** Helpers for checking what the look and feel paints: components and drawing
    calls go into a transparent ARGB image, and chosen pixels are compared with
    the expected colours with a small tolerance (anti-aliasing, rounding). */
namespace testsupport
{

// The product's colours, written out here apart from the drawing code so a
// wrong constant there shows up as a failed check.
inline const juce::Colour black (0xff000000);
inline const juce::Colour deepBlue (0xff0e222c);
inline const juce::Colour darkBlue (0xff16323f);
inline const juce::Colour accentBlue (0xff2a657b);
inline const juce::Colour slateBlue (0xff445b65);
inline const juce::Colour midGrey (0xff595c5d);
inline const juce::Colour lightGrey (0xff999999);
inline const juce::Colour paleGrey (0xffcfcfcf);
inline const juce::Colour cyan (0xff00ffff);
inline const juce::Colour progressText (0xffe2e2e2);
inline const juce::Colour dimText (0xff35454d);

inline juce::Image blankImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true);
}

/** Paints a component and its children as they would appear on screen. The
    component need not be on the desktop. */
inline juce::Image paintComponent (juce::Component& component)
{
    auto image = blankImage (component.getWidth(), component.getHeight());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

inline juce::String hex (juce::Colour c)
{
    return "0x" + c.toDisplayString (true).toLowerCase();
}

/** Largest difference of the four channels (unpremultiplied). */
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getAlpha() - (int) b.getAlpha()),
                       std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 3)
{
    const auto actual = image.getPixelAt (x, y);

    if (channelDistance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << hex (actual)
                                         << ", expected " << hex (expected) << " within " << tolerance;
}

inline ::testing::AssertionResult pixelIsTransparent (const juce::Image& image, int x, int y, int tolerance = 3)
{
    const auto alpha = (int) image.getPixelAt (x, y).getAlpha();

    if (alpha <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") has alpha " << alpha
                                         << " (" << hex (image.getPixelAt (x, y)) << "), expected transparent";
}

/** Number of pixels in `area` within `tolerance` of `colour`. */
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 3)
{
    auto count = 0;
    area = area.getIntersection (image.getBounds());

    for (auto y = area.getY(); y < area.getBottom(); ++y)
        for (auto x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;

    return count;
}

/** Bounding box of the pixels whose alpha is at least `minAlpha`. */
inline juce::Rectangle<int> opaqueBounds (const juce::Image& image, int minAlpha = 1)
{
    auto left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

    for (auto y = 0; y < image.getHeight(); ++y)
        for (auto x = 0; x < image.getWidth(); ++x)
            if ((int) image.getPixelAt (x, y).getAlpha() >= minAlpha)
            {
                left = juce::jmin (left, x);
                top = juce::jmin (top, y);
                right = juce::jmax (right, x);
                bottom = juce::jmax (bottom, y);
            }

    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

/** Bounding box of the pixels in `area` farther than `tolerance` from `background`. */
inline juce::Rectangle<int> boundsOfDifferent (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance = 6)
{
    auto left = area.getRight(), top = area.getBottom(), right = -1, bottom = -1;
    area = area.getIntersection (image.getBounds());

    for (auto y = area.getY(); y < area.getBottom(); ++y)
        for (auto x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (image.getPixelAt (x, y), background) > tolerance)
            {
                left = juce::jmin (left, x);
                top = juce::jmin (top, y);
                right = juce::jmax (right, x);
                bottom = juce::jmax (bottom, y);
            }

    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

/** How text (or any shape) of colour `ink` drawn over `paper` shows in `area`:
    every opaque pixel should be a mix of the two. `strongest` is the largest
    share of ink found (1 where a glyph covers a whole pixel at full alpha),
    `strays` the number of pixels that are no such mix, `inked` the bounds of
    the pixels that are at least half ink. */
struct InkStats
{
    float strongest = 0.0f;
    int strays = 0;
    juce::Rectangle<int> inked;
};

inline InkStats inkOver (const juce::Image& image, juce::Rectangle<int> area, juce::Colour paper, juce::Colour ink, float tolerance = 6.0f)
{
    InkStats stats;
    area = area.getIntersection (image.getBounds());

    const float p[] = { (float) paper.getRed(), (float) paper.getGreen(), (float) paper.getBlue() };
    const float d[] = { (float) ink.getRed() - p[0], (float) ink.getGreen() - p[1], (float) ink.getBlue() - p[2] };
    const auto length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];

    for (auto y = area.getY(); y < area.getBottom(); ++y)
    {
        for (auto x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const float v[] = { (float) c.getRed() - p[0], (float) c.getGreen() - p[1], (float) c.getBlue() - p[2] };
            const auto share = juce::jlimit (0.0f, 1.0f, (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / length2);

            auto residual = 0.0f;
            for (auto i = 0; i < 3; ++i)
                residual = juce::jmax (residual, std::abs (v[i] - share * d[i]));

            if (residual > tolerance)
            {
                ++stats.strays;
                continue;
            }

            stats.strongest = juce::jmax (stats.strongest, share);

            if (share >= 0.5f)
                stats.inked = stats.inked.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : stats.inked.getUnion ({ x, y, 1, 1 });
        }
    }

    return stats;
}

/** Largest alpha in `area`, and whether every pixel with alpha of at least
    `minAlpha` has (unpremultiplied) the colour `rgb`. */
struct AlphaStats
{
    int maxAlpha = 0;
    int offColour = 0;
};

inline AlphaStats alphaOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour rgb, int minAlpha = 48, int tolerance = 8)
{
    AlphaStats stats;
    area = area.getIntersection (image.getBounds());

    for (auto y = area.getY(); y < area.getBottom(); ++y)
    {
        for (auto x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            stats.maxAlpha = juce::jmax (stats.maxAlpha, (int) c.getAlpha());

            if ((int) c.getAlpha() >= minAlpha && channelDistance (c.withAlpha ((juce::uint8) 255), rgb.withAlpha ((juce::uint8) 255)) > tolerance)
                ++stats.offColour;
        }
    }

    return stats;
}

/** Colour at `shareOfInk` of the way from `paper` to `ink`, as drawn by
    compositing `ink` at that alpha over an opaque `paper`. */
inline juce::Colour mixed (juce::Colour paper, juce::Colour ink, float shareOfInk)
{
    return paper.overlaidWith (ink.withMultipliedAlpha (shareOfInk));
}

} // namespace testsupport
