#include "lookandfeel/ov_EmbeddedTypeface.h"

#if JUCE_LINUX || JUCE_BSD
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#endif

namespace ov_EmbeddedTypeface
{
namespace fontData
{
// Compiled in at build time (src/lookandfeel/CMakeLists.txt).
extern const unsigned char ttf[];
extern const std::size_t ttfSize;
} // namespace fontData

FontFile fontFile()
{
    return { fontData::ttf, fontData::ttfSize };
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
/** The compiled-in font through a FreeType library of its own, so that JUCE's
    list of the system's fonts is never started for it. Glyphs are read as
    JUCE's FreeType reader reads them: unscaled and unhinted outlines over the
    font's ascent plus descent, and every kerning pair with the glyph on the
    left. */
class FreeTypeMemoryTypeface final : public juce::CustomTypeface
{
public:
    FreeTypeMemoryTypeface (const unsigned char* data, std::size_t size)
    {
        if (FT_Init_FreeType (&library) != 0)
        {
            library = nullptr;
            return;
        }

        // The bytes are static: FreeType reads them in place.
        if (FT_New_Memory_Face (library, data, (FT_Long) size, 0, &face) != 0)
        {
            face = nullptr;
            return;
        }

        FT_Select_Charmap (face, FT_ENCODING_UNICODE);
        height = (float) (face->ascender - face->descender);
        setCharacteristics (face->family_name, face->style_name, (float) face->ascender / height, L' ');
    }

    ~FreeTypeMemoryTypeface() override
    {
        if (face != nullptr)
            FT_Done_Face (face);

        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    bool loadGlyphIfPossible (juce::juce_wchar character) override
    {
        if (face == nullptr)
            return false;

        // A character the font lacks gets its glyph 0, the missing-glyph box, as from JUCE's reader.
        const auto glyphIndex = FT_Get_Char_Index (face, (FT_ULong) character);

        if (FT_Load_Glyph (face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
            || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;

        juce::Path shape;
        if (! readOutline (face->glyph->outline, shape))
            return false;

        addGlyph (character, shape, (float) face->glyph->metrics.horiAdvance / height);

        if (FT_HAS_KERNING (face))
            addKerning (character, glyphIndex);

        return true;
    }

private:
    struct Outline
    {
        juce::Path& path;
        float scale;

        juce::Point<float> at (const FT_Vector* v) const { return { scale * (float) v->x, -scale * (float) v->y }; }
    };

    /** The glyph's contours in units of the font's height, y pointing down. */
    bool readOutline (const FT_Outline& outline, juce::Path& path) const
    {
        FT_Outline_Funcs funcs {};
        funcs.move_to = [] (const FT_Vector* to, void* user) {
            auto& o = *static_cast<Outline*> (user);
            if (! o.path.isEmpty())
                o.path.closeSubPath();
            o.path.startNewSubPath (o.at (to));
            return 0;
        };
        funcs.line_to = [] (const FT_Vector* to, void* user) {
            auto& o = *static_cast<Outline*> (user);
            o.path.lineTo (o.at (to));
            return 0;
        };
        funcs.conic_to = [] (const FT_Vector* control, const FT_Vector* to, void* user) {
            auto& o = *static_cast<Outline*> (user);
            o.path.quadraticTo (o.at (control), o.at (to));
            return 0;
        };
        funcs.cubic_to = [] (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
            auto& o = *static_cast<Outline*> (user);
            o.path.cubicTo (o.at (control1), o.at (control2), o.at (to));
            return 0;
        };
        // Coordinates doubled before FreeType halves them for the points
        // between two control points, so that those come out exact.
        funcs.shift = 1;

        Outline target { path, 0.5f / height };
        if (FT_Outline_Decompose (const_cast<FT_Outline*> (&outline), &funcs, &target) != 0)
            return false;

        if (! path.isEmpty())
            path.closeSubPath();
        return true;
    }

    void addKerning (juce::juce_wchar character, FT_UInt glyphIndex)
    {
        FT_UInt rightGlyphIndex = 0;
        auto rightCharacter = FT_Get_First_Char (face, &rightGlyphIndex);

        while (rightGlyphIndex != 0)
        {
            FT_Vector kerning {};
            if (FT_Get_Kerning (face, glyphIndex, rightGlyphIndex, FT_KERNING_UNSCALED, &kerning) == 0 && kerning.x != 0)
                addKerningPair (character, (juce::juce_wchar) rightCharacter, (float) kerning.x / height);

            rightCharacter = FT_Get_Next_Char (face, rightCharacter, &rightGlyphIndex);
        }
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    float height = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreeTypeMemoryTypeface)
};
} // namespace

juce::Typeface::Ptr create()
{
    return new FreeTypeMemoryTypeface (fontData::ttf, fontData::ttfSize);
}
#else
juce::Typeface::Ptr create()
{
    return juce::Typeface::createSystemTypefaceFor (fontData::ttf, fontData::ttfSize);
}
#endif

} // namespace ov_EmbeddedTypeface
