// Writes the placeholder firmware image for VelvetStack42 1.0.8: the layout of
// the real release (931 messages, 556,496 bytes) with pseudo-random payload
// from a fixed seed, so that the committed file can be rebuilt byte for byte on
// any machine. Its last block carries the firmware identifier in the 7-bit
// packed form, so a simulated pedal can report the version of what it received.
//
// Usage: MakePlaceholderImage <output.syx>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace
{
constexpr std::uint8_t midiIdHigh = 0x00;
constexpr std::uint8_t midiIdLow = 0x3A;
constexpr std::uint32_t firmwareId = 0x10023001;
constexpr int dataBlocks = 929;
constexpr int dataBlockPayload = 590;
constexpr int lastBlockPayload = 7;
constexpr std::size_t expectedSize = 556496;

/** xorshift32: tiny, and the same sequence everywhere (unlike the standard
    library's distributions). */
class Xorshift32
{
public:
    explicit Xorshift32 (std::uint32_t seed) : state (seed) {}

    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

private:
    std::uint32_t state;
};

void appendHeader (std::vector<std::uint8_t>& image, std::uint8_t command, std::uint8_t flag)
{
    image.insert (image.end(), { 0xF0, 0x00, 0x5E, 0x17, midiIdHigh, midiIdLow, command, flag });
}

std::vector<std::uint8_t> makeImage()
{
    std::vector<std::uint8_t> image;
    image.reserve (expectedSize);

    appendHeader (image, 0x51, 0x01); // erase the old firmware
    image.push_back (0xF7);

    Xorshift32 random (0x5EED0108u);

    for (int block = 0; block < dataBlocks; ++block)
    {
        appendHeader (image, 0x52, 0x00);

        for (int i = 0; i < dataBlockPayload; ++i)
            image.push_back (static_cast<std::uint8_t> ((random.next() >> 24) & 0x7F));

        image.push_back (0xF7);
    }

    // The identifier, least significant byte first, as one packed group: a
    // header byte holding the top bits (all clear here), then the four bytes;
    // two zero bytes fill the payload to its length.
    const std::uint8_t idBytes[4] = { static_cast<std::uint8_t> (firmwareId & 0xFF),
                                      static_cast<std::uint8_t> ((firmwareId >> 8) & 0xFF),
                                      static_cast<std::uint8_t> ((firmwareId >> 16) & 0xFF),
                                      static_cast<std::uint8_t> ((firmwareId >> 24) & 0xFF) };
    std::uint8_t topBits = 0;

    for (int i = 0; i < 4; ++i)
        if ((idBytes[i] & 0x80) != 0)
            topBits = static_cast<std::uint8_t> (topBits | (0x40 >> i));

    appendHeader (image, 0x52, 0x01);
    image.push_back (topBits);

    for (auto b : idBytes)
        image.push_back (static_cast<std::uint8_t> (b & 0x7F));

    for (int i = 5; i < lastBlockPayload; ++i)
        image.push_back (0x00);

    image.push_back (0xF7);
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output.syx>\n", argv[0]);
        return 2;
    }

    const auto image = makeImage();

    if (image.size() != expectedSize)
    {
        std::fprintf (stderr, "internal error: placeholder is %zu bytes, not %zu\n", image.size(), expectedSize);
        return 1;
    }

    std::ofstream out (argv[1], std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (image.data()), static_cast<std::streamsize> (image.size()));
    out.close();

    if (! out)
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    return 0;
}
