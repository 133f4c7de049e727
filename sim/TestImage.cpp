/*
 * Builds a firmware image as one run of SysEx messages, cuts such a run back into messages and
 * reads the firmware id from the last one. Splitting relies on F7 occurring only as a terminator,
 * which building ensures by keeping payload bytes to 7 bits. The functions share no state.
 */
#include "sim/TestImage.h"

#include "midi/Protocol.h"

namespace sim
{

using midi::Protocol;

namespace
{
// An image message: F0, 5 header bytes, command, flag byte, payload, F7.
constexpr int payloadOffset = Protocol::blockPayloadIndex;
} // namespace

TestImage::ByteArray TestImage::make (juce::uint16 midiId, int dataBlocks, int payloadBytes, juce::uint32 firmwareId)
{
    ByteArray image { Protocol::sysExStart };
    image.addArray (Protocol::makeHeader (midiId, Protocol::erase));
    image.add (0x01);
    image.add (Protocol::sysExEnd);

    // The fixed seed gives the same payload bytes on each call with the same arguments, so images
    // are reproducible.
    juce::Random random (0x5EED);

    for (int block = 1; block <= dataBlocks; ++block)
    {
        // With dataBlocks at 0 the loop is skipped: the image is the erase command alone, with no
        // closing block and no id.
        const auto last = block == dataBlocks;
        image.add (Protocol::sysExStart);
        image.addArray (Protocol::makeHeader (midiId, Protocol::dataBlock));
        image.add (last ? 0x01 : 0x00);

        if (last)
        {
            auto payload = littleEndian (firmwareId);
            payload.addArray ({ (juce::uint8) 0, (juce::uint8) 0 });
            image.addArray (Protocol::pack7Bit (payload));
        }
        else
        {
            for (int i = 0; i < payloadBytes; ++i)
                image.add ((juce::uint8) random.nextInt (0x80));
        }

        image.add (Protocol::sysExEnd);
    }

    return image;
}

juce::Array<TestImage::ByteArray> TestImage::split (const juce::uint8* image, size_t size)
{
    juce::Array<ByteArray> messages;
    ByteArray current;

    for (size_t i = 0; i < size; ++i)
    {
        current.add (image[i]);

        if (image[i] == Protocol::sysExEnd)
        {
            messages.add (current);
            current.clear();
        }
    }

    // Bytes after the final F7 are kept as an unterminated last message, so a truncated image
    // loses nothing.
    if (! current.isEmpty())
        messages.add (current);

    return messages;
}

juce::Array<TestImage::ByteArray> TestImage::split (const ByteArray& image)
{
    return split (image.begin(), (size_t) image.size());
}

std::optional<juce::uint32> TestImage::readFirmwareId (const ByteArray& lastBlock)
{
    // The payload lies between the flag byte and the closing F7.
    const auto payloadSize = lastBlock.size() - payloadOffset - 1;

    // A last block from make has 16 bytes: 16 - 8 - 1 leaves 7 to unpack. A block too short for
    // any payload gives a negative size and stops here.
    if (payloadSize <= 0)
        return std::nullopt;

    const auto unpacked = Protocol::unpack7Bit (lastBlock.begin() + payloadOffset, payloadSize);

    // littleEndianInt reads four bytes, so a shorter result must not reach it.
    if (unpacked.size() < 4)
        return std::nullopt;

    return juce::ByteOrder::littleEndianInt (unpacked.begin());
}

TestImage::ByteArray TestImage::littleEndian (juce::uint32 value)
{
    // 0x10022F00 becomes 00 2F 02 10.
    return { (juce::uint8) (value & 0xff),
             (juce::uint8) ((value >> 8) & 0xff),
             (juce::uint8) ((value >> 16) & 0xff),
             (juce::uint8) ((value >> 24) & 0xff) };
}

} // namespace sim
