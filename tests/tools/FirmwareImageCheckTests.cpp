/*
 * These tests call the firmware tools' functions directly, on small images built in memory and on
 * the committed placeholder file. Two tables drive most of the image checks: one spoils a
 * well-formed image and expects a refusal at an exact message and byte, the other moves or damages
 * the placeholder mark in an image that must stay well formed. Each case builds a fresh image,
 * lets its table entry change it and then passes it to the checker, so cases do not affect each
 * other. The remaining tests cover reading a firmware identifier from text and writing text as a
 * C++ string literal.
 */
#include <gtest/gtest.h>

#include "FirmwareImageCheck.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

using firmwaretools::checkFirmwareImage;
using Bytes = std::vector<std::uint8_t>;

namespace
{
/** A small well-formed image: erase command, two middle blocks, last block.
    Offsets: erase 0..8, block 1 9..20, block 2 21..31, last block 32..41. */
Bytes goodImage()
{
    // The rows are the four messages. Each has an 8-byte header (0xF0, manufacturer, MIDI id,
    // command, flag), and the flag of a data block is 1 in the last one only. The fault table
    // relies on these exact positions.
    return {
        0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x51, 0x01, 0xF7,
        0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x52, 0x00, 0x11, 0x22, 0x33, 0xF7,
        0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x52, 0x00, 0x44, 0x55, 0xF7,
        0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x52, 0x01, 0x66, 0xF7
    };
}

// Reads the bytes unconverted, which is why the stream is binary. A file that cannot be opened
// gives an empty result rather than an error, so callers assert the size first.
Bytes readFile (const char* path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// One way to break goodImage and the report it must lead to.
struct FaultCase
{
    // Becomes part of the GoogleTest test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::function<void (Bytes&)> spoil;
    // Counted from 0. A stray byte between messages counts towards the message that would come
    // next: 0x7F inserted at 21 is reported for message 2.
    std::size_t messageIndex;
    // Position in the spoiled image. For something missing it is the place where it was expected:
    // without its last 0xF7 the image has 41 bytes and the offset is 41, one past the end. A
    // message too short for its header is reported at its first byte.
    std::size_t byteOffset;
    // A part of the error text that tells this fault from the others; the full wording may change
    // around it.
    const char* phrase;
};

// Keeps the length, so the offsets of the other messages stay as they are. The offset is not
// checked against the size.
void setByte (Bytes& image, std::size_t offset, std::uint8_t value) { image[offset] = value; }

// Offsets are the message's start in goodImage plus the place in its header: block 2 starts at 21,
// so its third byte is at 23 and its flag, at place 7, is at 28. Any change to goodImage's lengths
// shifts these numbers.
const FaultCase faultCases[] = {
    { "Empty", [] (Bytes& b) { b.clear(); },
      0, 0, "empty" },
    { "ByteBeforeFirstMessage", [] (Bytes& b) { b.insert (b.begin(), 0x00); },
      0, 0, "outside a message" },
    { "ByteBetweenMessages", [] (Bytes& b) { b.insert (b.begin() + 21, 0x7F); },
      2, 21, "outside a message" },
    { "ByteAfterLastMessage", [] (Bytes& b) { b.push_back (0x00); },
      4, 42, "outside a message" },
    { "ImageEndsWithoutF7", [] (Bytes& b) { b.pop_back(); },
      3, 41, "ends before the closing 0xF7" },
    { "MessageWithoutF7BeforeNextF0", [] (Bytes& b) { b.erase (b.begin() + 20); },
      1, 20, "closing 0xF7 is missing" },
    { "DataByte0x80", [] (Bytes& b) { setByte (b, 18, 0x80); },
      1, 18, "0x80 or more" },
    { "DataByte0xFFInLastBlock", [] (Bytes& b) { setByte (b, 40, 0xFF); },
      3, 40, "0x80 or more" },
    { "WrongManufacturer", [] (Bytes& b) { setByte (b, 23, 0x5F); },
      2, 23, "manufacturer" },
    { "WrongManufacturerInErase", [] (Bytes& b) { setByte (b, 1, 0x01); },
      0, 1, "manufacturer" },
    { "MidiIdHighDiffers", [] (Bytes& b) { setByte (b, 13, 0x01); },
      1, 13, "MIDI id" },
    { "MidiIdLowDiffers", [] (Bytes& b) { setByte (b, 37, 0x3B); },
      3, 37, "MIDI id" },
    { "FirstIsNotErase", [] (Bytes& b) { setByte (b, 6, 0x52); },
      0, 6, "erase command" },
    { "EraseWithoutFlag", [] (Bytes& b) { setByte (b, 7, 0x00); },
      0, 7, "erase command" },
    { "EraseWithPayload", [] (Bytes& b) { b.insert (b.begin() + 8, 0x00); },
      0, 8, "no payload" },
    { "DataBlockWrongCommand", [] (Bytes& b) { setByte (b, 15, 0x51); },
      1, 15, "command 0x52" },
    { "MiddleBlockWithEndFlag", [] (Bytes& b) { setByte (b, 28, 0x01); },
      2, 28, "not the last" },
    { "LastBlockWithoutEndFlag", [] (Bytes& b) { setByte (b, 39, 0x00); },
      3, 39, "end flag" },
    { "MessageTooShortForHeader", [] (Bytes& b) { b.erase (b.begin() + 28, b.begin() + 31); },
      2, 21, "too short" },
    { "BareF0F7", [] (Bytes& b) { b = { 0xF0, 0xF7 }; },
      0, 0, "too short" },
    { "EraseCommandOnly", [] (Bytes& b) { b.resize (9); },
      1, 9, "erase command only" },
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FaultCase; failures then show the case's name instead of its raw bytes.
void PrintTo (const FaultCase& fault, std::ostream* out) { *out << fault.name; }

class MalformedImage : public ::testing::TestWithParam<FaultCase>
{
};
} // namespace

TEST (FirmwareImageCheck, AcceptsWellFormedImage)
{
    const auto result = checkFirmwareImage (goodImage());

    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.messageCount, 4u);
    // The id comes from the fifth and sixth header bytes, high byte first: 0x00 and 0x3A give
    // 0x003A.
    EXPECT_EQ (result.midiId, 0x003A);
    // The first data block has three payload bytes, too few for a mark of at least 16, so being
    // well formed does not make an image a placeholder.
    EXPECT_FALSE (result.isPlaceholder);
}

TEST (FirmwareImageCheck, AcceptsCommittedPlaceholder)
{
    const auto image = readFile (PLACEHOLDER_IMAGE_PATH);
    // Stops here if the file could not be read. The size is 9 bytes of erase command, 929 blocks
    // of 599 bytes and a last block of 16, which also gives the 931 messages expected below.
    ASSERT_EQ (image.size(), 556496u);

    const auto result = checkFirmwareImage (image);

    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.messageCount, 931u);
    EXPECT_EQ (result.midiId, 0x003A);
    EXPECT_TRUE (result.isPlaceholder) << "the committed placeholder must carry the mark";
}

TEST_P (MalformedImage, IsRefusedNamingMessageAndByte)
{
    const auto& fault = GetParam();
    auto image = goodImage();
    fault.spoil (image);

    const auto result = checkFirmwareImage (image);

    // Fatal, because the position and error text mean nothing if the image was accepted.
    ASSERT_FALSE (result.ok);
    EXPECT_EQ (result.messageIndex, fault.messageIndex);
    EXPECT_EQ (result.byteOffset, fault.byteOffset);
    EXPECT_NE (result.error.find (fault.phrase), std::string::npos) << result.error;

    // The text must give the same zero-based numbers as the result's fields, since users of the
    // tools see the text alone.
    const auto where = "message " + std::to_string (fault.messageIndex) + ", byte offset " + std::to_string (fault.byteOffset);
    EXPECT_NE (result.error.find (where), std::string::npos) << result.error;
}

INSTANTIATE_TEST_SUITE_P (EveryKindOfFault, MalformedImage, ::testing::ValuesIn (faultCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (FirmwareImageCheck, NullDataIsEmpty)
{
    // A null pointer must be caught before the length of 10 is believed.
    const auto result = checkFirmwareImage (nullptr, 10);

    EXPECT_FALSE (result.ok);
    EXPECT_NE (result.error.find ("empty"), std::string::npos);
}

//==============================================================================
namespace
{
namespace placeholder = firmwaretools::placeholder;

// Copied by its length, so the mark needs no terminating zero.
Bytes markBytes() { return Bytes (placeholder::mark, placeholder::mark + placeholder::markSize); }

/** Erase command, a first data block whose payload is the mark and 9 more
    bytes, a second block of 40 bytes and the last block. */
Bytes markedImage()
{
    // Nine bytes of erase command and the first block's 8-byte header put the next byte, where the
    // mark begins, at offset 17.
    Bytes image { 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x51, 0x01, 0xF7,
                  0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x52, 0x00 };
    const auto mark = markBytes();
    image.insert (image.end(), mark.begin(), mark.end());
    image.insert (image.end(), { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xF7 });
    image.insert (image.end(), { 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x52, 0x00 });
    // The copy of the mark placed here by one of the cases has to fit in these 40 bytes, or it
    // would overwrite the closing 0xF7.
    image.insert (image.end(), 40, 0x11);
    image.push_back (0xF7);
    image.insert (image.end(), { 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x52, 0x01, 0x66, 0xF7 });
    return image;
}

// The first block ends 10 bytes after the mark; the second one's payload
// follows its 8-byte header.
constexpr std::size_t secondBlockPayload = placeholder::markOffset + placeholder::markSize + 10 + 8;

struct MarkCase
{
    const char* name;
    // Must leave a well-formed image, because the test asserts that before it looks at the mark.
    std::function<void (Bytes&)> change;
    bool isPlaceholder;
};

// The first byte after the mark, where markedImage has its 9 further payload bytes.
constexpr auto markEnd = placeholder::markOffset + placeholder::markSize;

// clang-format off
const MarkCase markCases[] = {
    { "Marked", [] (Bytes&) {}, true },
    { "OtherMidiIdAndLongerFirstBlock", [] (Bytes& b)
      {
          // Only message starts hold 0xF0, as data bytes stay below 0x80. The high id byte changes
          // in every message alike, from 0x003A to 0x013A, since ids that differ would be refused.
          for (std::size_t i = 0; i + 4 < b.size(); ++i)
              if (b[i] == 0xF0)
                  b[i + 4] = 0x01;
          b.insert (b.begin() + markEnd, 200, 0x22);
      }, true },
    { "MarkExactlyFillsTheFirstBlock", [] (Bytes& b) { b.erase (b.begin() + markEnd, b.begin() + markEnd + 9); }, true },
    { "MarkRemovedAsTheReleaseVariantDoes", [] (Bytes& b) { std::fill_n (b.begin() + placeholder::markOffset, placeholder::markSize, 0x00); }, false },
    { "FirstMarkByteDiffers", [] (Bytes& b) { b[placeholder::markOffset] ^= 0x01; }, false },
    { "LastMarkByteDiffers", [] (Bytes& b) { b[markEnd - 1] ^= 0x01; }, false },
    { "MarkOneByteLater", [] (Bytes& b) { b.insert (b.begin() + placeholder::markOffset, 0x00); }, false },
    { "MarkMissesItsFirstByte", [] (Bytes& b) { b.erase (b.begin() + placeholder::markOffset); }, false },
    { "MarkInTheSecondBlockOnly", [] (Bytes& b)
      {
          // The mark is complete here but in the wrong block, so a search through the whole image
          // would wrongly find it.
          const auto mark = markBytes();
          std::copy (mark.begin(), mark.end(), b.begin() + secondBlockPayload);
          std::fill_n (b.begin() + placeholder::markOffset, placeholder::markSize, 0x00);
      }, false },
    { "FirstBlockEndsInsideTheMark", [] (Bytes& b) { b.erase (b.begin() + markEnd - 1, b.begin() + markEnd + 9); }, false },
};
// clang-format on

void PrintTo (const MarkCase& markCase, std::ostream* out) { *out << markCase.name; }

class PlaceholderMark : public ::testing::TestWithParam<MarkCase>
{
};
} // namespace

TEST_P (PlaceholderMark, DecidesWhetherAWellFormedImageIsAPlaceholder)
{
    const auto& markCase = GetParam();
    auto image = markedImage();
    markCase.change (image);

    const auto result = checkFirmwareImage (image);

    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.isPlaceholder, markCase.isPlaceholder);
    // The checker and the separate function must agree, as both can be asked about the same image.
    EXPECT_EQ (firmwaretools::carriesPlaceholderMark (image), markCase.isPlaceholder);
}

INSTANTIATE_TEST_SUITE_P (WhereTheMarkLies, PlaceholderMark, ::testing::ValuesIn (markCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (PlaceholderMarkBytes, AreSevenBitDataAtTheFirstBlocksPayload)
{
    // A byte of 0x80 or more could not travel inside a message, and the mark
    // must begin where the first data block's payload does.
    ASSERT_GE (placeholder::markSize, 16u);
    for (std::size_t i = 0; i < placeholder::markSize; ++i)
        EXPECT_LT (static_cast<unsigned char> (placeholder::mark[i]), 0x80u) << i;

    const auto image = markedImage();
    // Steps back over the header to the block's first byte, 17 - 8 = 9 here; the byte before it
    // must be the erase command's 0xF7.
    const auto firstBlock = placeholder::markOffset - firmwaretools::sysex::headerSize;
    EXPECT_EQ (image[firstBlock - 1], firmwaretools::sysex::end);
    EXPECT_EQ (image[firstBlock], firmwaretools::sysex::start);
    EXPECT_EQ (image[firstBlock + firmwaretools::sysex::commandOffset], firmwaretools::sysex::dataBlockCommand);
}

TEST (PlaceholderMarkBytes, ShortOrMissingDataIsNoPlaceholder)
{
    const auto image = markedImage();

    EXPECT_FALSE (firmwaretools::carriesPlaceholderMark (nullptr, 0));
    EXPECT_FALSE (firmwaretools::carriesPlaceholderMark (nullptr, image.size()));
    // One byte short of the mark's end must answer no without reading past the given size. The
    // next call ends exactly there and answers yes, although the data lacks a closing 0xF7: this
    // function does not check the messages.
    EXPECT_FALSE (firmwaretools::carriesPlaceholderMark (image.data(), placeholder::markOffset + placeholder::markSize - 1));
    EXPECT_TRUE (firmwaretools::carriesPlaceholderMark (image.data(), placeholder::markOffset + placeholder::markSize));
}

TEST (PlaceholderImage, LastBlockCarriesPackedFirmwareId)
{
    const auto image = readFile (PLACEHOLDER_IMAGE_PATH);
    ASSERT_EQ (image.size(), 556496u);

    // 16 bytes are the 8-byte header, 7 payload bytes and the closing 0xF7.
    const Bytes last (image.end() - 16, image.end());
    EXPECT_EQ (Bytes (last.begin(), last.begin() + 8), (Bytes { 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x52, 0x01 }));
    EXPECT_EQ (last.back(), 0xF7);

    // Unpacks the 7 payload bytes the way the pedal's version answer is read:
    // a header byte with the top bits (bit 6 for the first byte), then the bytes.
    Bytes unpacked;
    // Bit 6 belongs to last[9], bit 5 to last[10] and so on to bit 1 for last[14]; a set bit adds
    // 0x80 to its byte, because the bytes themselves carry just seven bits.
    const auto header = last[8];
    for (std::size_t i = 9; i < 15; ++i)
        unpacked.push_back (static_cast<std::uint8_t> (((header & (0x40 >> (i - 9))) != 0 ? 0x80 : 0) | last[i]));

    ASSERT_GE (unpacked.size(), 4u);
    // The lowest byte comes first: 0x01, 0x30, 0x02, 0x10 give 0x10023001.
    const auto id = std::uint32_t (unpacked[0]) | std::uint32_t (unpacked[1]) << 8 | std::uint32_t (unpacked[2]) << 16 | std::uint32_t (unpacked[3]) << 24;
    EXPECT_EQ (id, 0x10023001u);
}

//==============================================================================
TEST (FirmwareId, IsReadWholeAndWithinASigned32BitInteger)
{
    // Hexadecimal text is a plain positive number and does not wrap: 0x80000000 is 2147483648, one
    // too large, while -2147483648 is accepted in decimal.
    const struct
    {
        const char* text;
        bool accepted;
        long long value;
    } cases[] = {
        { "268578817", true, 268578817 },
        { "0x10023001", true, 0x10023001 },
        { "0X1f", true, 31 },
        { "2147483647", true, 2147483647 },
        { "-2147483648", true, -2147483648LL },
        { "2147483648", false, 0 },
        { "0x80000000", false, 0 },
        { "-2147483649", false, 0 },
        { "", false, 0 },
        { "0x", false, 0 },
        { "12a", false, 0 },
        { "0x1g", false, 0 },
        { "99999999999999999999", false, 0 },
        // -1 is "no number yet" to the program, so no pedal could confirm it,
        // however it is written; its neighbours are ordinary numbers.
        { "-1", false, 0 },
        { "-0001", false, 0 },
        { "0xFFFFFFFF", false, 0 },
        { "0xffffffff", false, 0 },
        { "0x00FFFFFFFF", false, 0 },
        { "4294967295", false, 0 },
        { "-2", true, -2 },
        { "0", true, 0 },
        { "0x7FFFFFFF", true, 0x7FFFFFFF },
    };

    for (const auto& c : cases)
    {
        // No accepted case expects -7, so a parser that reports success without storing a value
        // fails. What the value holds after a refusal is left open.
        long long value = -7;
        EXPECT_EQ (firmwaretools::parseFirmwareId (c.text, value), c.accepted) << '"' << c.text << '"';
        if (c.accepted)
        {
            EXPECT_EQ (value, c.value) << c.text;
        }
    }
}

TEST (FirmwareId, SaysWhyItRefuses)
{
    // 4294967295 is also outside the signed range, yet the reason must be that it reads as -1. The
    // 20-digit number does not even fit 64 bits and must still be reported as out of range, not as
    // malformed.
    const std::pair<const char*, const char*> cases[] = {
        { "-1", "no number" },
        { "0xFFFFFFFF", "no number" },
        { "4294967295", "no number" },
        { "0x80000000", "signed 32-bit" },
        { "-2147483649", "signed 32-bit" },
        { "99999999999999999999", "signed 32-bit" },
        { "12a", "not a decimal or 0x-hexadecimal number" },
        { "", "not a decimal or 0x-hexadecimal number" },
    };

    for (const auto& [text, phrase] : cases)
    {
        long long value = 0;
        std::string why;
        EXPECT_FALSE (firmwaretools::parseFirmwareId (text, value, &why)) << '"' << text << '"';
        EXPECT_NE (why.find (phrase), std::string::npos) << '"' << text << "\": " << why;
    }

    long long value = 0;
    // The reason is written on refusal only; after success the caller's text must be unchanged.
    std::string why = "untouched";
    EXPECT_TRUE (firmwaretools::parseFirmwareId ("268578817", value, &why));
    EXPECT_EQ (why, "untouched");
}

TEST (CppStringLiteral, KeepsPrintableTextAndEscapesTheRest)
{
    // Escapes are octal with three digits, the most an octal escape can take, so the character
    // after it stays separate: a hexadecimal escape in a"b would swallow the b. Bytes outside
    // ASCII are escaped one by one, and the explicit length of 5 keeps the zero byte and the x
    // behind it in the input.
    const std::pair<std::string, std::string> cases[] = {
        { "", "\"\"" },
        { "VelvetStack42 1.0.8", "\"VelvetStack42 1.0.8\"" },
        { "a\"b", "\"a\\042b\"" },
        { "back\\slash", "\"back\\134slash\"" },
        { std::string ("?") + "?=", "\"\\077\\077=\"" }, // written apart: no trigraph
        { "line\nbreak", "\"line\\012break\"" },
        { "caf\xc3\xa9", "\"caf\\303\\251\"" },
        { std::string ("nul\0x", 5), "\"nul\\000x\"" },
    };

    for (const auto& [text, literal] : cases)
        EXPECT_EQ (firmwaretools::cppStringLiteral (text), literal) << text;
}
