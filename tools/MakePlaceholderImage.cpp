// Writes the placeholder firmware image for VelvetStack42 1.0.8: the layout of
// the real release (931 messages, 556,496 bytes) with pseudo-random payload
// from a fixed seed, so that the committed file can be rebuilt byte for byte on
// any machine. Its last block carries the firmware identifier in the 7-bit
// packed form, so a simulated pedal can report the version of what it received.
// Every image it writes, whatever the options, starts its first data block with
// the placeholder mark (FirmwareImageCheck.h) in place of the first noise bytes,
// so that a build carrying any of them never writes to a real pedal.
//
// Usage: MakePlaceholderImage [options] <output.syx>
//   --midi-id N   MIDI id of the pedal model (default 0x003A)
//   --id N        firmware identifier in the last block (default 0x10023001)
//   --blocks N    data blocks before the last one (default 929)
//   --payload N   payload bytes of each of those blocks (default 590; at least
//                 the mark's 31)
//   --seed N      seed of the payload (default 0x5EED0108)
// Numbers are decimal or 0x-hexadecimal. Other values make images of the same
// format for other releases, so that a build can be tested with an image that
// differs from the placeholder in everything.

#include "FirmwareImageCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
struct Parameters
{
    std::uint32_t midiId = 0x003A;
    std::uint32_t firmwareId = 0x10023001;
    std::uint32_t dataBlocks = 929;
    std::uint32_t dataBlockPayload = 590;
    std::uint32_t seed = 0x5EED0108u;

    bool areDefaults() const
    {
        const Parameters defaults;
        return midiId == defaults.midiId && firmwareId == defaults.firmwareId && dataBlocks == defaults.dataBlocks
               && dataBlockPayload == defaults.dataBlockPayload && seed == defaults.seed;
    }
};

constexpr int lastBlockPayload = 7;
constexpr std::size_t placeholderSize = 556496;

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

void appendHeader (std::vector<std::uint8_t>& image, const Parameters& p, std::uint8_t command, std::uint8_t flag)
{
    image.insert (image.end(), { 0xF0, 0x00, 0x5E, 0x17, static_cast<std::uint8_t> ((p.midiId >> 8) & 0x7F),
                                 static_cast<std::uint8_t> (p.midiId & 0x7F), command, flag });
}

std::vector<std::uint8_t> makeImage (const Parameters& p)
{
    std::vector<std::uint8_t> image;
    image.reserve (placeholderSize);

    appendHeader (image, p, 0x51, 0x01); // erase the old firmware
    image.push_back (0xF7);

    Xorshift32 random (p.seed);

    for (std::uint32_t block = 0; block < p.dataBlocks; ++block)
    {
        appendHeader (image, p, 0x52, 0x00);

        for (std::uint32_t i = 0; i < p.dataBlockPayload; ++i)
        {
            // The noise is drawn under the mark too, so that the bytes after
            // it do not depend on the mark's length.
            const auto noise = static_cast<std::uint8_t> ((random.next() >> 24) & 0x7F);
            const bool inMark = block == 0 && i < firmwaretools::placeholder::markSize;
            image.push_back (inMark ? static_cast<std::uint8_t> (firmwaretools::placeholder::mark[i]) : noise);
        }

        image.push_back (0xF7);
    }

    // The identifier, least significant byte first, as one packed group: a
    // header byte holding the top bits (all clear here), then the four bytes;
    // two zero bytes fill the payload to its length.
    const std::uint8_t idBytes[4] = { static_cast<std::uint8_t> (p.firmwareId & 0xFF),
                                      static_cast<std::uint8_t> ((p.firmwareId >> 8) & 0xFF),
                                      static_cast<std::uint8_t> ((p.firmwareId >> 16) & 0xFF),
                                      static_cast<std::uint8_t> ((p.firmwareId >> 24) & 0xFF) };
    std::uint8_t topBits = 0;

    for (int i = 0; i < 4; ++i)
        if ((idBytes[i] & 0x80) != 0)
            topBits = static_cast<std::uint8_t> (topBits | (0x40 >> i));

    appendHeader (image, p, 0x52, 0x01);
    image.push_back (topBits);

    for (auto b : idBytes)
        image.push_back (static_cast<std::uint8_t> (b & 0x7F));

    for (int i = 5; i < lastBlockPayload; ++i)
        image.push_back (0x00);

    image.push_back (0xF7);
    return image;
}

bool parseNumber (const std::string& text, std::uint32_t& value)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    const auto parsed = std::strtoull (text.c_str(), &end, hex ? 16 : 10);

    if (text.empty() || text[0] == '-' || end != text.c_str() + text.size() || parsed > 0xFFFFFFFFull)
        return false;

    value = static_cast<std::uint32_t> (parsed);
    return true;
}

int usage (const char* program)
{
    std::fprintf (stderr, "usage: %s [--midi-id N] [--id N] [--blocks N] [--payload N (at least %zu)] [--seed N] <output.syx>\n",
                  program, firmwaretools::placeholder::markSize);
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    Parameters parameters;
    const char* output = nullptr;

    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        std::uint32_t* target = option == "--midi-id"   ? &parameters.midiId
                                : option == "--id"      ? &parameters.firmwareId
                                : option == "--blocks"  ? &parameters.dataBlocks
                                : option == "--payload" ? &parameters.dataBlockPayload
                                : option == "--seed"    ? &parameters.seed
                                                        : nullptr;

        if (target == nullptr)
        {
            if (output != nullptr || option.rfind ("--", 0) == 0)
                return usage (argv[0]);
            output = argv[i];
        }
        else if (i + 1 >= argc || ! parseNumber (argv[++i], *target))
        {
            return usage (argv[0]);
        }
    }

    if (output == nullptr || parameters.midiId > 0x3FFF || parameters.dataBlocks == 0 || parameters.seed == 0
        || parameters.dataBlockPayload < firmwaretools::placeholder::markSize)
        return usage (argv[0]);

    const auto image = makeImage (parameters);

    if (parameters.areDefaults() && image.size() != placeholderSize)
    {
        std::fprintf (stderr, "internal error: placeholder is %zu bytes, not %zu\n", image.size(), placeholderSize);
        return 1;
    }

    std::ofstream out (output, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (image.data()), static_cast<std::streamsize> (image.size()));
    out.close();

    if (! out)
    {
        std::fprintf (stderr, "cannot write %s\n", output);
        return 1;
    }

    return 0;
}
