#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

/** The typeface the windows' text is drawn in, compiled into the program:
    DejaVu Sans (style "Book", the regular weight), from Debian's
    fonts-dejavu-core, embedded at build time (src/lookandfeel/CMakeLists.txt).

    Read from memory, it needs no look through the system's fonts. JUCE's Linux
    font code reads every installed font file before it hands out its first
    typeface, and did so before the main window's first paint; its reader for
    font data in memory starts that same scan. On Linux this reads the font
    with FreeType directly, glyph by glyph as they are first drawn, with the
    same outlines, advances and kerning as JUCE's reader; elsewhere JUCE's own
    reader serves.

    Only the message thread draws with it, like any JUCE typeface.
*/
namespace lookandfeel::EmbeddedTypeface
{
/** The font file's bytes as compiled in. */
struct FontFile
{
    const unsigned char* data;
    std::size_t size;
};

FontFile fontFile();

/** A new typeface over the compiled-in font; its name and style are the font
    file's own ("DejaVu Sans", "Book"). */
juce::Typeface::Ptr create();
} // namespace lookandfeel::EmbeddedTypeface
