#pragma once

// The framing that every message of the boot loader's dialogue shares, and
// the two commands a firmware image is made of. Plain C++17 without JUCE: the
// build-time image tools read it as well as the program.

#include <cstddef>
#include <cstdint>

namespace midi::sysex
{
constexpr std::uint8_t start = 0xF0;
constexpr std::uint8_t end = 0xF7;
constexpr std::uint8_t manufacturer[3] = { 0x00, 0x5E, 0x17 };
constexpr std::uint8_t eraseCommand = 0x51;
constexpr std::uint8_t dataBlockCommand = 0x52;
/** A data block's flag: the first and the last block carry 01, the others 00. */
constexpr std::uint8_t flagFirstOrLast = 0x01;
constexpr std::uint8_t flagMiddle = 0x00;

/** In a whole message (F0 first): F0, manufacturer, MIDI id high and low, then
    the command, then a data block's flag and its payload. */
constexpr std::size_t commandOffset = 6;
constexpr std::size_t flagOffset = 7;
constexpr std::size_t headerSize = 8;
} // namespace midi::sysex
