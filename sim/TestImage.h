#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace sim
{

/** Small firmware images of the embedded image's format, and the cutting and
    reading that the simulated pedal does on one. */
class TestImage final
{
public:
    using ByteArray = juce::Array<juce::uint8>;

    /** An image of `dataBlocks` data blocks after the erase command
        (F0 00 5E 17 hi lo 51 01 F7). Every block but the last carries
        `payloadBytes` pseudo-random 7-bit bytes and flag 00; the last carries
        flag 01 and `firmwareId` 7-bit packed, least significant byte first,
        with two zero bytes after it (7 payload bytes, as in the real image). */
    [[nodiscard]] static ByteArray make (juce::uint16 midiId, int dataBlocks, int payloadBytes, juce::uint32 firmwareId);

    /** The image cut into its messages, each from its F0 to the next F7. */
    [[nodiscard]] static juce::Array<ByteArray> split (const juce::uint8* image, size_t size);
    [[nodiscard]] static juce::Array<ByteArray> split (const ByteArray& image);

    /** The firmware id a last data block carries: its payload (after command
        and flag byte) unpacked, first 4 bytes least significant first. */
    [[nodiscard]] static std::optional<juce::uint32> readFirmwareId (const ByteArray& lastBlock);

    /** The 4 bytes of `value`, least significant first. */
    [[nodiscard]] static ByteArray littleEndian (juce::uint32 value);

    TestImage() = delete;
};

} // namespace sim
