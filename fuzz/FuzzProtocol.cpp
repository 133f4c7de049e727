// The 7-bit unpacking and the version reading on arbitrary bytes.
//
// The first byte chooses how the version is read (number or text); the rest is
// a data answer as the link hands it over. Unpacking must keep its size rule
// and undo packing; the version must be exactly what the unpacked bytes say.

#include "midi/Protocol.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
using midi::Protocol;

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "FuzzProtocol: %s\n", what);
        std::abort();
    }
}

/** n packed bytes hold ceil (n / 8) group headers. */
int unpackedSize (int packedSize)
{
    return packedSize - (packedSize + 7) / 8;
}

void checkUnpacking (const juce::uint8* data, int size)
{
    const auto unpacked = Protocol::unpack7Bit (data, size);
    check (unpacked.size() == unpackedSize (size), "unpacking gives the wrong number of bytes");

    // Each unpacked byte is its packed byte with the top bit from its group
    // header (a packed byte that is not a MIDI data byte keeps its own top bit).
    for (int i = 0; i < unpacked.size(); ++i)
    {
        const auto group = i / 7;
        const auto header = data[group * 8];
        const auto packed = data[group * 8 + 1 + i % 7];
        const auto topBit = (header & (0x40 >> (i % 7))) != 0 ? 0x80 : 0x00;
        check (unpacked[i] == (juce::uint8) (topBit | packed), "an unpacked byte is not its packed byte with the header's bit");
    }

    // Packing any bytes gives MIDI data bytes that unpack to the same bytes.
    const auto packed = Protocol::pack7Bit (data, size);
    check (packed.size() == size + (size + 6) / 7, "packing gives the wrong number of bytes");

    for (auto byte : packed)
        check (byte < 0x80, "packing gives a byte of 0x80 or more");

    const auto again = Protocol::unpack7Bit (packed);
    check (again.size() == size && std::equal (again.begin(), again.end(), data), "unpacking does not undo packing");
}

void checkVersionReading (bool numeric, const juce::uint8* data, int size)
{
    const Protocol::ByteArray reply (data, size);
    const juce::String untouched ("untouched");
    auto version = untouched;
    const auto read = Protocol::readVersion (reply, numeric, version);

    const auto payloadSize = size - Protocol::headerAndCommandSize;

    if (payloadSize <= 0)
    {
        check (! read && version == untouched, "a version read from an answer with nothing after the command byte");
        return;
    }

    const auto unpacked = Protocol::unpack7Bit (data + Protocol::headerAndCommandSize, payloadSize);

    if (numeric)
    {
        if (unpacked.size() < 4)
        {
            check (! read && version == untouched, "a number read from fewer than 4 bytes");
            return;
        }

        check (read, "no number read from 4 bytes or more");
        const auto expected = (juce::int32) ((juce::uint32) unpacked[0] | ((juce::uint32) unpacked[1] << 8)
                                             | ((juce::uint32) unpacked[2] << 16) | ((juce::uint32) unpacked[3] << 24));
        check (version == juce::String (expected), "the number is not the first 4 bytes, least significant first");
        check (version.getLargeIntValue() == expected, "the number text does not read back as the number");
        return;
    }

    check (read, "no text read from an answer with a payload");

    int length = 0;
    while (length < unpacked.size() && unpacked[length] != 0)
        ++length;

    check (version.length() == length, "the text does not end at the first zero byte");

    for (int i = 0; i < length; ++i)
        check (version[i] == (juce::juce_wchar) unpacked[i], "the text differs from the unpacked bytes");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    if (size == 0 || size > 1 << 16)
        return 0;

    // An allocation of exactly the bytes, so that AddressSanitizer sees any
    // read past them.
    const std::vector<juce::uint8> bytes (data + 1, data + size);
    const auto* rest = bytes.empty() ? nullptr : bytes.data();

    checkUnpacking (rest, (int) bytes.size());
    checkVersionReading ((data[0] & 1) != 0, rest, (int) bytes.size());
    return 0;
}
