#pragma once

// Build-time checks of a firmware image: a stream of SysEx messages that the
// updater sends to the pedal unchanged. Plain C++17, no JUCE, so the embedder
// that uses it builds in seconds.

#include "midi/SysExFraming.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace firmwaretools
{

/** The fixed parts of every message of an image: the program's own. */
namespace sysex = midi::sysex;

/** Every image the placeholder generator makes carries this text at the start
    of its first data block's payload: inside the stream, so that it survives
    renaming and copying. 31 bytes of 7-bit data at one fixed place (217 bits)
    make it vanishingly unlikely that a release image carries it. A build whose
    image carries the mark never writes that image to a real pedal.
    cmake/FirmwareChecks.cmake and scripts/release-variant.sh read the text from
    this line, so it stays one line with no quote or backslash in the text. */
namespace placeholder
{
constexpr char mark[] = "NOT FIRMWARE: PLACEHOLDER NOISE";
constexpr std::size_t markSize = sizeof (mark) - 1;
/** After the erase command, which is a bare header and 0xF7, and the first
    data block's header. */
constexpr std::size_t markOffset = sysex::headerSize + 1 + sysex::headerSize;
} // namespace placeholder

/** What the check found. When `ok` is false, `messageIndex` (counted from 0,
    as the packages are) and `byteOffset` (from the start of the image) point at
    the offending byte and `error` says what is wrong with it. */
struct ImageCheckResult
{
    bool ok = false;
    std::string error;
    std::size_t messageIndex = 0;
    std::size_t byteOffset = 0;

    // Filled in for a good image.
    std::size_t messageCount = 0;
    std::uint16_t midiId = 0;
    /** The image carries the placeholder mark. */
    bool isPlaceholder = false;
};

/** Checks that the image is what the updater relies on: complete SysEx
    messages back to back, 7-bit data, the manufacturer identifier and one MIDI
    id in every message, the erase command first, data blocks after it and the
    end flag on the last one. */
ImageCheckResult checkFirmwareImage (const std::uint8_t* data, std::size_t size);

inline ImageCheckResult checkFirmwareImage (const std::vector<std::uint8_t>& image)
{
    return checkFirmwareImage (image.data(), image.size());
}

/** True when the placeholder mark lies at its place: the first bytes of the
    first data block's payload of a well-formed image. */
bool carriesPlaceholderMark (const std::uint8_t* data, std::size_t size);

inline bool carriesPlaceholderMark (const std::vector<std::uint8_t>& image)
{
    return carriesPlaceholderMark (image.data(), image.size());
}

/** Reads a firmware identifier given at build time: decimal or 0x-prefixed
    hexadecimal, the whole text, within a signed 32-bit integer, and not -1
    however it is written (-1, 0xFFFFFFFF, 4294967295): the program takes -1
    for "no number yet", so no pedal could confirm that firmware. When the text
    is refused and `why` is given, it says which rule the text breaks. */
bool parseFirmwareId (const std::string& text, long long& value, std::string* why = nullptr);

/** A C++ string literal holding the same bytes: printable ASCII as it is,
    everything else (quotes, backslash, '?' against trigraphs, control and
    UTF-8 bytes) as octal escapes. */
std::string cppStringLiteral (const std::string& text);

} // namespace firmwaretools
