// The typeface compiled into the program, and which fonts the look and feel
// hands it out for.

#include "support/PixelProbe.h"
#include "lookandfeel/EmbeddedTypeface.h"
#include "lookandfeel/ov_LookAndFeel.h"

using namespace testsupport;

namespace
{
// Every character the windows' texts, the pedal's port names and JUCE's own
// shortening of a long text ("...") are likely to use.
juce::String sampleCharacters()
{
    juce::String s;
    for (juce::juce_wchar c = 0x20; c < 0x7f; ++c)
        s << juce::String::charToString (c);
    for (juce::juce_wchar c = 0xa0; c <= 0xff; ++c)
        s << juce::String::charToString (c);
    return s + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93\xe2\x80\x94\xe2\x80\x99\xe2\x80\x9c\xe2\x80\x9d\xe2\x80\xa6\xe2\x82\xac"));
}

/** The text's glyphs, placed and filled as the renderer places and fills
    them, but without its caches: those keep glyphs and layouts by the font's
    name, style and size, which both readers' typefaces share. */
juce::Image drawText (juce::Typeface::Ptr typeface, float height, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (typeface).withHeight (height), text, 2.0f, height);
    juce::Path outline;
    glyphs.createPath (outline);

    auto image = blankImage (640, (int) std::ceil (height * 1.5f));
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.fillPath (outline);
    return image;
}

int largestChannelDifference (const juce::Image& a, const juce::Image& b)
{
    auto largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            largest = juce::jmax (largest, channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)));
    return largest;
}
} // namespace

//==============================================================================
TEST (EmbeddedTypeface, IsDejaVuSansAtTheRegularWeight)
{
    const auto file = lookandfeel::EmbeddedTypeface::fontFile();
    ASSERT_GT (file.size, 100000u) << "the compiled-in font file is missing or cut short";

    const auto typeface = lookandfeel::EmbeddedTypeface::create();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "DejaVu Sans");
#if JUCE_LINUX || JUCE_BSD
    EXPECT_EQ (typeface->getStyle(), "Book") << "DejaVu Sans' regular weight";
#endif

    juce::Path letter;
    ASSERT_TRUE (typeface->getOutlineForGlyph ((int) 'H', letter));
    EXPECT_FALSE (letter.isEmpty()) << "no outline for H";
    EXPECT_GT (typeface->getAscent(), 0.5f);
    EXPECT_LT (typeface->getAscent(), 1.0f);
}

#if JUCE_LINUX || JUCE_BSD
// JUCE's own FreeType reader, given the same bytes, is the reference: the
// program reads the font itself only so that JUCE's scan of the system's
// fonts does not start.
TEST (EmbeddedTypeface, ReadsTheFontAsJucesOwnReaderDoes)
{
    const auto file = lookandfeel::EmbeddedTypeface::fontFile();
    const auto ours = lookandfeel::EmbeddedTypeface::create();
    const auto juces = juce::Typeface::createSystemTypefaceFor (file.data, file.size);
    ASSERT_EQ (juces->getName(), "DejaVu Sans") << "JUCE's reader could not read the compiled-in font";

    EXPECT_FLOAT_EQ (ours->getAscent(), juces->getAscent());
    EXPECT_FLOAT_EQ (ours->getDescent(), juces->getDescent());
    EXPECT_EQ (ours->getStyle(), juces->getStyle());

    const auto characters = sampleCharacters();
    for (auto t = characters.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();
        const auto one = juce::String::charToString (c);
        const auto where = "character U+" + juce::String::toHexString ((int) c).paddedLeft ('0', 4);

        EXPECT_FLOAT_EQ (ours->getStringWidth (one), juces->getStringWidth (one)) << where;

        juce::Path mine, theirs;
        ASSERT_EQ (ours->getOutlineForGlyph ((int) c, mine), juces->getOutlineForGlyph ((int) c, theirs)) << where;
        const auto a = mine.getBounds(), b = theirs.getBounds();
        EXPECT_NEAR (a.getX(), b.getX(), 1.0e-5f) << where;
        EXPECT_NEAR (a.getY(), b.getY(), 1.0e-5f) << where;
        EXPECT_NEAR (a.getRight(), b.getRight(), 1.0e-5f) << where;
        EXPECT_NEAR (a.getBottom(), b.getBottom(), 1.0e-5f) << where;
    }

    // Kerning shows in the widths of pairs: the font kerns these, and every
    // other pair of the sample characters must come out as JUCE's too.
    for (const auto* pair : { "AV", "To", "Ty", "LT", "Wa", "P.", "Av" })
        EXPECT_LT (ours->getStringWidth (pair), ours->getStringWidth (juce::String (pair).substring (0, 1)) + ours->getStringWidth (juce::String (pair).substring (1)))
            << pair << " is not kerned";

    juce::StringArray differentPairs;
    for (auto first = characters.getCharPointer(); ! first.isEmpty(); ++first)
    {
        for (auto second = characters.getCharPointer(); ! second.isEmpty(); ++second)
        {
            const auto pair = juce::String::charToString (*first) + juce::String::charToString (*second);
            if (std::abs (ours->getStringWidth (pair) - juces->getStringWidth (pair)) > 1.0e-6f)
                differentPairs.add (pair);
        }
    }
    EXPECT_TRUE (differentPairs.isEmpty()) << differentPairs.size() << " pairs differ in width, among them "
                                           << differentPairs.joinIntoString (" ").substring (0, 60);

    // Drawn, at the windows' sizes and a large one, they are the same text.
    const juce::String line (juce::CharPointer_UTF8 ("Firmware upgrade successful: VelvetStack42 boot, 99 % (Wait...) \xc3\xa9\xc3\xbc"));
    for (const auto height : { 13.0f, 15.0f, 18.0f, 40.0f })
    {
        const auto mine = drawText (ours, height, line);
        const auto theirs = drawText (juces, height, line);
        EXPECT_FALSE (boundsOfDifferent (mine, mine.getBounds(), juce::Colours::transparentBlack).isEmpty()) << "nothing drawn at " << height;
        EXPECT_LE (largestChannelDifference (mine, theirs), 2) << "at height " << height;
    }
}
#endif

//==============================================================================
TEST (LookAndFeelFonts, TheWindowsTextGetsTheCompiledInTypefaceAndOtherFacesTheSystems)
{
    ov_LookAndFeel lnf;

    // The windows' labels, buttons and progress text: the default face at the
    // regular weight, at any height, is one compiled-in typeface.
    const auto regular = lnf.getTypefaceForFont (juce::Font (15.0f));
    ASSERT_NE (regular, nullptr);
    EXPECT_EQ (regular->getName(), "DejaVu Sans");
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (30.0f)), regular) << "another height, another typeface";
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (12.0f).withHorizontalScale (0.8f)), regular);

    // A face the font file does not hold is not drawn with it: a bold title
    // would lose its weight, another family its shape.
    EXPECT_NE (lnf.getTypefaceForFont (juce::Font (15.0f, juce::Font::bold)), regular) << "bold";
    EXPECT_NE (lnf.getTypefaceForFont (juce::Font (15.0f, juce::Font::italic)), regular) << "italic";
    EXPECT_NE (lnf.getTypefaceForFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::plain)), regular)
        << "monospaced";
}

TEST (LookAndFeelFonts, FontsResolveToTheCompiledInTypefaceWhileTheLookAndFeelIsTheDefault)
{
    // JUCE asks the default look and feel, as the windows make theirs.
    ov_LookAndFeel lnf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
    // Typefaces are cached by face and style, whichever look and feel chose them.
    juce::Typeface::clearTypefaceCache();

    const auto regular = lnf.getTypefaceForFont (juce::Font (15.0f));
    EXPECT_EQ (juce::Font (15.0f).getTypefacePtr(), regular) << "a label's font";
    EXPECT_EQ (juce::Font (14.0f).getTypefacePtr(), regular) << "the help text's font";
    EXPECT_NE (juce::Font (15.0f, juce::Font::bold).getTypefacePtr(), regular) << "a bold font";

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}
