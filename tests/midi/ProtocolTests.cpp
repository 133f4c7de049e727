// The command bytes and message bytes below are written out on purpose: an
// independent check of the values midi::Protocol names.

#include "midi/Protocol.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

using midi::Protocol;
using testsupport::bytes;
using testsupport::hex;
using testsupport::messageOf;

//==============================================================================
TEST (Protocol, BuildsTheMessagesTheUpdaterSends)
{
    struct Case
    {
        const char* what;
        juce::Array<juce::uint8> built;
        const char* expected;
    };

    // The identity request comes with F0 and F7, the others without them, ready for sendSysEx to
    // frame. The id goes out high byte first, 0x1234 as 12 34, and the long form adds 00 66 77
    // after the command.
    const Case cases[] = {
        { "identity request", Protocol::makeIdentityRequest (0x003A, Protocol::shortForm), "F0 00 5E 17 00 3A 00 F7" },
        { "identity request, long", Protocol::makeIdentityRequest (0x003A, Protocol::longForm), "F0 00 5E 17 00 3A 00 00 66 77 F7" },
        { "identity request, other id", Protocol::makeIdentityRequest (0x1234, Protocol::shortForm), "F0 00 5E 17 12 34 00 F7" },
        { "version request", Protocol::makeVersionRequest (0x003A, Protocol::shortForm), "00 5E 17 00 3A 03" },
        { "version request, long", Protocol::makeVersionRequest (0x003A, Protocol::longForm), "00 5E 17 00 3A 03 00 66 77" },
        { "closing command", Protocol::makeClosingCommand (0x003A), "00 5E 17 00 3A 55" },
        { "closing command, other id", Protocol::makeClosingCommand (0x7F01), "00 5E 17 7F 01 55" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hex (c.built), c.expected) << c.what;
}

TEST (Protocol, ReadsTheMidiIdOfAMessageFromItsBytesFourAndFive)
{
    const struct
    {
        const char* message;
        // Lets a case claim fewer bytes than the text holds, to show that the size is obeyed and
        // not the data behind it.
        int size; // of the bytes given; -1: all of them
        juce::uint16 expected;
    } cases[] = {
        { "F0 00 5E 17 12 34 51 01 F7", -1, 0x1234 },
        { "F0 00 5E 17 00 3A 52 00 01 F7", -1, 0x003A },
        { "F0 00 5E 17 7F 01", -1, 0x7F01 }, // just long enough
        { "F0 00 5E 17 12 34", 5, 0 },       // too short to hold the low byte
        { "", -1, 0 },
    };

    for (const auto& c : cases)
    {
        const auto message = bytes (c.message);
        const auto size = c.size < 0 ? (size_t) message.size() : (size_t) c.size;
        // The empty case passes a null pointer with size 0, which must give 0 without a read.
        EXPECT_EQ (Protocol::midiIdOf (message.isEmpty() ? nullptr : message.begin(), size), c.expected) << c.message;
    }
}

TEST (Protocol, CommandValues)
{
    EXPECT_EQ (Protocol::identityRequest, 0x00);
    EXPECT_EQ (Protocol::identityAnswer, 0x01);
    EXPECT_EQ (Protocol::versionRequest, 0x03);
    EXPECT_EQ (Protocol::erase, 0x51);
    EXPECT_EQ (Protocol::dataBlock, 0x52);
    EXPECT_EQ (Protocol::eraseDone, 0x53);
    EXPECT_EQ (Protocol::blockAck, 0x54);
    EXPECT_EQ (Protocol::closing, 0x55);
}

//==============================================================================
TEST (Protocol, RecognisesThePedalsAnswers)
{
    struct Case
    {
        const char* message;
        juce::uint16 midiId;
        bool isAnswer;
        int command; // when it is one
    };

    // A message is an answer only for the id it is checked against: the same bytes with 00 3B are
    // refused for 0x003A and accepted for 0x003B.
    const Case cases[] = {
        { "F0 00 5E 17 00 3A 01 F7", 0x003A, true, 0x01 },
        { "F0 00 5E 17 00 3B 01 F7", 0x003A, false, 0 }, // another model's id
        { "F0 00 5E 17 00 3B 01 F7", 0x003B, true, 0x01 },
        { "F0 00 5E 18 00 3A 01 F7", 0x003A, false, 0 }, // another maker
        { "F0 01 5E 17 00 3A 01 F7", 0x003A, false, 0 },
        { "F0 00 5E 17 00 3A 53 12 F7", 0x003A, true, 0x53 },
        { "F0 00 5E 17 00 3A 02 10 20 F7", 0x003A, true, 0x02 },
        { "F0 00 5E 17 00 3A F7", 0x003A, true, 0xF7 }, // five data bytes: the command is the F7
        { "F0 00 5E 17 00 F7", 0x003A, false, 0 },      // four data bytes
        { "F0 00 5E F7", 0x003A, false, 0 },
        { "90 3C 64", 0x003A, false, 0 }, // note-on
        { "B0 00 00", 0x0000, false, 0 },
    };

    for (const auto& c : cases)
    {
        const auto message = messageOf (c.message);
        EXPECT_EQ (Protocol::isAnswer (message, c.midiId), c.isAnswer) << c.message;

        // The command is read only from messages that passed isAnswer, since a short one may have
        // no byte in that place.
        if (c.isAnswer)
        {
            EXPECT_EQ ((int) Protocol::answerCommand (message), c.command) << c.message;
        }
    }
}

TEST (Protocol, HeaderNeedsFiveBytes)
{
    // The header here starts after the F0. The second check passes size 4 although five bytes are
    // there, so the size must decide.
    const auto data = bytes ("00 5E 17 00 3A");
    EXPECT_TRUE (Protocol::hasHeader (data.begin(), 5, 0x003A));
    EXPECT_FALSE (Protocol::hasHeader (data.begin(), 4, 0x003A));
    EXPECT_FALSE (Protocol::hasHeader (nullptr, 0, 0x003A));
}

//==============================================================================
TEST (Protocol, Unpacks7BitData)
{
    struct Case
    {
        const char* packed;
        const char* unpacked;
    };

    // A group is a header byte and up to seven data bytes. Header bit 6 is the top bit of the
    // first data byte, bit 5 of the second, down to bit 0 for the seventh. In 20 11 22 33 the
    // header has bit 5 set, so 22 becomes A2 and the others stay.
    const Case cases[] = {
        { "", "" },
        { "00", "" }, // a header alone adds nothing
        { "40", "" },
        { "00 01 30 02 10", "01 30 02 10" },                      // 268578817
        { "40 7F 00 00 00", "FF 00 00 00" },                      // 255
        { "7F 7F 7F 7F 7F 7F 7F 7F 00", "FF FF FF FF FF FF FF" }, // a full group, then an empty header
        { "01 00 00 00 00 00 00 05", "00 00 00 00 00 00 85" },    // bit 0 belongs to the seventh byte
        { "7F 01 02 03 04 05 06 07 40 08", "81 82 83 84 85 86 87 88" },
        { "20 11 22 33", "11 A2 33" }, // a short last group
    };

    for (const auto& c : cases)
        EXPECT_EQ (hex (Protocol::unpack7Bit (bytes (c.packed))), c.unpacked) << c.packed;
}

TEST (Protocol, PackingIsUndoneByUnpacking)
{
    // A fixed seed, so a failure comes back with the same bytes on the next run.
    juce::Random random (42);

    // Lengths 0 to 40 cover no data, full groups of seven and every size of a short last group.
    for (int length = 0; length <= 40; ++length)
    {
        juce::Array<juce::uint8> original;

        for (int i = 0; i < length; ++i)
            original.add ((juce::uint8) random.nextInt (256));

        const auto packed = Protocol::pack7Bit (original);
        // One header for each group begun, so the division rounds up: 7 bytes pack into 8, and 8
        // bytes into 10.
        EXPECT_EQ (packed.size(), length + (length + 6) / 7) << length;

        // A byte of 0x80 or more is a status byte in MIDI and would break up the SysEx message
        // that carries it.
        for (auto byte : packed)
            EXPECT_LT (byte, 0x80) << "packed bytes must be MIDI data bytes";

        EXPECT_EQ (hex (Protocol::unpack7Bit (packed)), hex (original)) << length;
    }

    // Fixed results as well, because the round trip alone would pass if both directions shared the
    // same mistake. FF becomes 7F, with its top bit moved to bit 6 of the header, 40.
    EXPECT_EQ (hex (Protocol::pack7Bit (bytes ("01 30 02 10"))), "00 01 30 02 10");
    EXPECT_EQ (hex (Protocol::pack7Bit (bytes ("FF 00 00 00"))), "40 7F 00 00 00");
}

//==============================================================================
TEST (Protocol, ReadsTheVersionFromADataAnswer)
{
    struct Case
    {
        const char* reply; // as sendAndReceive returns it: header, command, packed version
        bool numeric;
        bool read;
        const char* version;
    };

    // A number is the first four unpacked bytes, lowest first and signed: 01 30 02 10 is
    // 0x10023001, or 268578817. In the -1 case the header 78 sets the top bits of all four 7F
    // bytes, which gives FF FF FF FF. Text needs at least a group header, which alone reads as an
    // empty string.
    const Case cases[] = {
        { "00 5E 17 00 3A 02 00 01 30 02 10", true, true, "268578817" },
        { "00 5E 17 00 3A 02 40 7F 00 00 00", true, true, "255" },
        { "00 5E 17 00 3A 02 78 7F 7F 7F 7F", true, true, "-1" },              // the reader reports it; the downloader judges it
        { "00 5E 17 00 3A 02 00 01 30 02 10 05 06", true, true, "268578817" }, // bytes after the number are not read
        { "00 5E 17 00 3A 02 00 01 30 02", true, false, "" },                  // 3 bytes: no number
        { "00 5E 17 00 3A 02 00", true, false, "" },                           // a group header alone
        { "00 5E 17 00 3A 02", true, false, "" },                              // nothing after the command byte
        { "00 5E 17 00 3A", true, false, "" },
        { "", false, false, "" },
        { "00 5E 17 00 3A 02 00 31 2E 30 2E 38", false, true, "1.0.8" },
        { "00 5E 17 00 3A 02 00 31 2E 30 00 38", false, true, "1.0" }, // the text ends at a zero byte
        { "00 5E 17 00 3A 02 00", false, true, "" },                   // a header alone: empty text
        { "00 5E 17 00 3A 02", false, false, "" },
    };

    for (const auto& c : cases)
    {
        // A value no case expects, so the last check can tell a failed read, which must leave it
        // alone, from one that stored an empty text.
        juce::String version ("untouched");
        EXPECT_EQ (Protocol::readVersion (bytes (c.reply), c.numeric, version), c.read) << c.reply;
        EXPECT_EQ (version, c.read ? juce::String (c.version) : juce::String ("untouched")) << c.reply;
    }
}
