/*
 * Walks a firmware image as a run of SysEx messages, and turns build-time text into a checked
 * identifier or a C++ string literal. The image check makes one forward pass: each message is
 * framed first, then its header fields are read, and the first fault ends the pass with its
 * message index and byte offset. State carried between messages covers the first message's MIDI id
 * and the start of a data block whose flag is still to be judged. The placeholder mark is looked
 * for after the whole image has passed.
 */
#include "FirmwareImageCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace firmwaretools
{
namespace
{
std::string hex (std::uint8_t value)
{
    char text[8];
    std::snprintf (text, sizeof (text), "0x%02X", static_cast<unsigned> (value));
    return text;
}

/** Walks the image once, message by message, stopping at the first fault. */
class Checker
{
public:
    // Keeps the pointer without copying, so the bytes must outlive the checker.
    Checker (const std::uint8_t* dataToCheck, std::size_t sizeToCheck) : data (dataToCheck), size (sizeToCheck) {}

    ImageCheckResult run()
    {
        if (data == nullptr || size == 0)
            return fail (0, 0, "the image is empty");

        // The descriptor reports the size as a 32-bit count.
        if (size > std::numeric_limits<std::uint32_t>::max())
            return fail (0, size - 1, "the image is larger than 4 GiB");

        std::size_t pos = 0;
        std::size_t index = 0;
        // A non-last block's flag is judged when the next message begins, so stray bytes after a
        // block are reported as lying outside a message, not as a wrong flag on that block.
        bool middleFlagPending = false; // the previous block turned out not to be the last one
        std::size_t pendingStart = 0;

        while (pos < size)
        {
            if (data[pos] != sysex::start)
                return fail (index, pos, "byte " + hex (data[pos]) + " lies outside a message (a message must start with 0xF0 here)");

            // The faulty block is the previous message, hence index - 1 and an offset back in that
            // block.
            if (middleFlagPending && data[pendingStart + sysex::flagOffset] != sysex::flagMiddle)
                return fail (index - 1, pendingStart + sysex::flagOffset,
                             "flag " + hex (data[pendingStart + sysex::flagOffset]) + " on a data block that is not the last one (expected 0x00)");

            middleFlagPending = false;

            const auto start = pos;
            auto p = start + 1;

            // Leaves p on the closing 0xF7. Both framing bytes are themselves above 0x7F, so they
            // must be tested before the 7-bit rule.
            for (;; ++p)
            {
                if (p == size)
                    return fail (index, size, "the image ends before the closing 0xF7 of the message that starts at byte offset " + std::to_string (start));

                if (data[p] == sysex::end)
                    break;

                if (data[p] == sysex::start)
                    return fail (index, p, "0xF0 inside the message that starts at byte offset " + std::to_string (start) + ": its closing 0xF7 is missing");

                if (data[p] >= 0x80)
                    return fail (index, p, "data byte " + hex (data[p]) + " is 0x80 or more");
            }

            const auto length = p - start + 1;

            // At least 9 bytes, header and 0xF7. The fixed-offset header reads below, and the
            // later look back at pendingStart, rely on this.
            if (length < sysex::headerSize + 1)
                return fail (index, start, "the message is " + std::to_string (length) + " bytes long, too short for the 8-byte header and the closing 0xF7");

            for (std::size_t i = 0; i < sizeof (sysex::manufacturer); ++i)
                if (data[start + 1 + i] != sysex::manufacturer[i])
                    return fail (index, start + 1 + i, "wrong manufacturer identifier: byte " + hex (data[start + 1 + i]) + " where " + hex (sysex::manufacturer[i]) + " belongs (expected 00 5E 17)");

            // The two id bytes are joined with a shift of 8, not 7, so 0x01 0x02 becomes 0x0102
            // and each byte can be taken back out unchanged for the error text.
            const auto messageMidiId = static_cast<std::uint16_t> ((data[start + 4] << 8) | data[start + 5]);

            if (index == 0)
            {
                midiId = messageMidiId;
            }
            else if (messageMidiId != midiId)
            {
                // Points at the first of the two id bytes that differs.
                const auto offset = data[start + 4] != (midiId >> 8) ? start + 4 : start + 5;
                return fail (index, offset, "MIDI id " + hex (data[start + 4]) + " " + hex (data[start + 5]) + " differs from the first message's " + hex (static_cast<std::uint8_t> (midiId >> 8)) + " " + hex (static_cast<std::uint8_t> (midiId & 0xFF)));
            }

            const auto command = data[start + sysex::commandOffset];
            const auto flag = data[start + sysex::flagOffset];
            // p is the closing 0xF7, so the message is last when nothing follows it.
            const bool isLast = p + 1 == size;

            if (index == 0)
            {
                if (command != sysex::eraseCommand)
                    return fail (index, start + sysex::commandOffset, "the first message must be the erase command: command " + hex (command) + " instead of 0x51");

                if (flag != sysex::flagFirstOrLast)
                    return fail (index, start + sysex::flagOffset, "the erase command must carry flag 0x01, not " + hex (flag));

                if (length != sysex::headerSize + 1)
                    return fail (index, start + sysex::headerSize, "the erase command must carry no payload, but it has " + std::to_string (length - sysex::headerSize - 1) + " bytes");
            }
            else
            {
                if (command != sysex::dataBlockCommand)
                    return fail (index, start + sysex::commandOffset, "a data block must carry command 0x52, not " + hex (command));

                if (isLast && flag != sysex::flagFirstOrLast)
                    return fail (index, start + sysex::flagOffset, "the last message must carry the end flag 0x01, not " + hex (flag));

                middleFlagPending = ! isLast;
                pendingStart = start;
            }

            pos = p + 1;
            ++index;
        }

        // Sending the erase command alone would leave the pedal without firmware.
        if (index == 1)
            return fail (1, size, "the image holds the erase command only: no data block follows it");

        ImageCheckResult result;
        result.ok = true;
        // Counts the erase command too: one erase command and 930 data blocks give 931.
        result.messageCount = index;
        result.midiId = midiId;
        result.isPlaceholder = carriesPlaceholderMark (data, size);
        return result;
    }

private:
    ImageCheckResult fail (std::size_t messageIndex, std::size_t byteOffset, const std::string& what) const
    {
        ImageCheckResult result;
        result.messageIndex = messageIndex;
        result.byteOffset = byteOffset;
        result.error = "message " + std::to_string (messageIndex) + ", byte offset " + std::to_string (byteOffset) + ": " + what;
        return result;
    }

    const std::uint8_t* const data;
    const std::size_t size;
    std::uint16_t midiId = 0;
};
} // namespace

ImageCheckResult checkFirmwareImage (const std::uint8_t* data, std::size_t size)
{
    return Checker (data, size).run();
}

bool carriesPlaceholderMark (const std::uint8_t* data, std::size_t size)
{
    using placeholder::mark, placeholder::markOffset, placeholder::markSize;

    // The size test comes first so the comparison stays inside the image: the mark starts at 8 + 1
    // + 8 = 17 and is 31 bytes long, so 48 bytes are needed. Framing is not checked here.
    return data != nullptr && size >= markOffset + markSize
           && std::equal (mark, mark + markSize, data + markOffset);
}

bool parseFirmwareId (const std::string& text, long long& value, std::string* why)
{
    const auto refuse = [why] (const char* reason) {
        if (why != nullptr)
            *why = reason;

        return false;
    };

    // The base is chosen here instead of by strtoll, so "010" is ten and not octal eight. A bare
    // "0x" is read as decimal, stops at the x and is refused.
    const bool isHex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old value would look like a range
    // error.
    errno = 0;
    // Written before the checks, so a refused text changes value as well.
    value = std::strtoll (begin, &end, isHex ? 16 : 10);

    // Comparing with the full length also refuses trailing characters and an embedded null.
    if (text.empty() || end != begin + text.size())
        return refuse ("not a decimal or 0x-hexadecimal number");

    // Checked before the range, so that 0xFFFFFFFF is named for what it means.
    if (errno == 0 && (value == -1 || value == 0xFFFFFFFFLL))
        return refuse ("-1 (also written 0xFFFFFFFF or 4294967295) means \"no number\" to the updater: no pedal could ever confirm an update to it");

    // Hexadecimal is not wrapped to a negative number: 0xFFFFFFFE is 4294967294 and is refused.
    if (errno != 0 || value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return refuse ("does not fit a signed 32-bit integer");

    return true;
}

std::string cppStringLiteral (const std::string& text)
{
    std::string literal = "\"";

    for (const auto c : text)
    {
        // Without the cast, a byte such as 0xC3 could be negative where char is signed, and would
        // be printed as a much longer octal number.
        const auto byte = static_cast<unsigned char> (c);

        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '?')
        {
            literal += c;
        }
        else
        {
            char escape[8];
            // Always three digits, the most an octal escape can take, so a digit that follows in
            // the text is not drawn into it: a quote before 7 becomes \0427.
            std::snprintf (escape, sizeof (escape), "\\%03o", static_cast<unsigned> (byte));
            literal += escape;
        }
    }

    return literal + "\"";
}

} // namespace firmwaretools
