#include "lookandfeel/EmbeddedTypeface.h"

#if JUCE_LINUX || JUCE_BSD
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <unordered_map>
#include <vector>
#endif

// Compiled in at build time (src/lookandfeel/CMakeLists.txt).
#include "EmbeddedFontData.h"

namespace lookandfeel::EmbeddedTypeface
{
FontFile fontFile()
{
    // The one file compiled in, whatever its name.
    int size = 0;
    const auto* data = fontData::getNamedResource (fontData::namedResourceList[0], size);
    return { reinterpret_cast<const unsigned char*> (data), static_cast<std::size_t> (size) };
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

    /** Every kerning pair with the glyph on the left, as JUCE's reader adds
        them: FreeType's amount for each right-hand character. JUCE asks
        FreeType about every character of the font (some 6000 here) for each
        glyph, which made the first paint's few dozen glyphs cost tens of
        milliseconds; the font's kerning table names the few right-hand
        glyphs worth asking about. */
    void addKerning (juce::juce_wchar character, FT_UInt glyphIndex)
    {
        if (! kerningTableRead)
            readKerningTable();

        const auto addPair = [this, character, glyphIndex] (FT_UInt rightGlyph, juce::juce_wchar rightCharacter) {
            FT_Vector kerning {};
            if (FT_Get_Kerning (face, glyphIndex, rightGlyph, FT_KERNING_UNSCALED, &kerning) == 0 && kerning.x != 0)
                addKerningPair (character, rightCharacter, (float) kerning.x / height);
        };

        if (kerningTableUsable)
        {
            if (const auto partners = rightGlyphsOf.find (glyphIndex); partners != rightGlyphsOf.end())
                for (const auto rightGlyph : partners->second)
                    if (const auto characters = charactersOf.find (rightGlyph); characters != charactersOf.end())
                        for (const auto rightCharacter : characters->second)
                            addPair (rightGlyph, rightCharacter);
            return;
        }

        FT_UInt rightGlyph = 0;
        for (auto rightCharacter = FT_Get_First_Char (face, &rightGlyph); rightGlyph != 0; rightCharacter = FT_Get_Next_Char (face, rightCharacter, &rightGlyph))
            addPair (rightGlyph, (juce::juce_wchar) rightCharacter);
    }

    /** The pairs of the 'kern' table in the format FreeType reads (version 0,
        subtables of format 0), whatever their coverage: FreeType decides the
        amounts, this only needs no pair left out. The length of a format 0
        subtable is taken from its number of pairs, as FreeType does, since
        large tables overflow the 16-bit length field. */
    void readKerningTable()
    {
        kerningTableRead = true;

        FT_ULong length = 0;
        if (FT_Load_Sfnt_Table (face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4)
            return;

        std::vector<FT_Byte> table (length);
        if (FT_Load_Sfnt_Table (face, TTAG_kern, 0, table.data(), &length) != 0)
            return;

        const auto u16 = [&table] (std::size_t at) { return at + 2 <= table.size() ? (FT_UInt) ((table[at] << 8) | table[at + 1]) : 0u; };

        if (u16 (0) != 0)
            return;

        std::size_t at = 4;
        for (FT_UInt subtable = 0, count = u16 (2); subtable < count && at + 14 <= table.size(); ++subtable)
        {
            const auto subtableLength = u16 (at + 2);
            const auto format = u16 (at + 4) >> 8;

            if (format != 0)
            {
                if (subtableLength == 0)
                    return;

                at += subtableLength;
                continue;
            }

            const auto pairs = juce::jmin ((std::size_t) u16 (at + 6), (table.size() - (at + 14)) / 6);
            for (std::size_t pair = 0; pair < pairs; ++pair)
            {
                const auto entry = at + 14 + 6 * pair;
                rightGlyphsOf[u16 (entry)].push_back (u16 (entry + 2));
            }
            at += 14 + 6 * pairs;
        }

        FT_UInt glyph = 0;
        for (auto c = FT_Get_First_Char (face, &glyph); glyph != 0; c = FT_Get_Next_Char (face, c, &glyph))
            charactersOf[glyph].push_back ((juce::juce_wchar) c);

        kerningTableUsable = true;
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    float height = 1.0f;

    bool kerningTableRead = false, kerningTableUsable = false;
    std::unordered_map<FT_UInt, std::vector<FT_UInt>> rightGlyphsOf;
    std::unordered_map<FT_UInt, std::vector<juce::juce_wchar>> charactersOf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreeTypeMemoryTypeface)
};
} // namespace

juce::Typeface::Ptr create()
{
    const auto file = fontFile();
    return new FreeTypeMemoryTypeface (file.data, file.size);
}
#else
juce::Typeface::Ptr create()
{
    const auto file = fontFile();
    return juce::Typeface::createSystemTypefaceFor (file.data, file.size);
}
#endif

} // namespace lookandfeel::EmbeddedTypeface
