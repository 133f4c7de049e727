#pragma once

#include "midi/SysExFraming.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace midi
{

/** The boot loader's SysEx dialogue: the bytes the updater builds, the answers
    it recognises, and the 7-bit packing of data answers.

    Every message is F0, the manufacturer id 00 5E 17, the MIDI id's high and
    low byte, a command, 7-bit parameters, F7. "Data" below means the bytes
    between F0 and F7.
*/
class Protocol final
{
public:
    using ByteArray = juce::Array<juce::uint8>;

    static constexpr juce::uint8 sysExStart = sysex::start;
    static constexpr juce::uint8 sysExEnd = sysex::end;

    static constexpr juce::uint8 manufacturerId0 = sysex::manufacturer[0];
    static constexpr juce::uint8 manufacturerId1 = sysex::manufacturer[1];
    static constexpr juce::uint8 manufacturerId2 = sysex::manufacturer[2];

    /** Manufacturer id and MIDI id: the data bytes every answer must begin with. */
    static constexpr int headerSize = 5;
    /** Header and command byte: what a data answer carries before its payload. */
    static constexpr int headerAndCommandSize = 6;

    /** In a whole message as it goes over the wire (F0 first): the command
        byte, a data block's last-block flag, and the first byte of a data
        block's payload. */
    static constexpr int commandIndex = (int) sysex::commandOffset;
    /** In a whole message (F0 first): the MIDI id's high byte; its low byte follows. */
    static constexpr int midiIdIndex = commandIndex - 2;
    static constexpr int blockFlagIndex = (int) sysex::flagOffset;
    static constexpr int blockPayloadIndex = (int) sysex::headerSize;

    // Commands, sent by the updater
    static constexpr juce::uint8 identityRequest = 0x00;
    static constexpr juce::uint8 versionRequest = 0x03;
    static constexpr juce::uint8 erase = sysex::eraseCommand;
    static constexpr juce::uint8 dataBlock = sysex::dataBlockCommand;
    static constexpr juce::uint8 closing = 0x55;

    // Commands, sent by the pedal (any other command is a data answer)
    static constexpr juce::uint8 identityAnswer = 0x01;
    static constexpr juce::uint8 eraseDone = 0x53;
    static constexpr juce::uint8 blockAck = 0x54;

    [[nodiscard]] static juce::uint8 midiIdHigh (juce::uint16 midiId) noexcept { return (juce::uint8) (midiId >> 8); }
    [[nodiscard]] static juce::uint8 midiIdLow (juce::uint16 midiId) noexcept { return (juce::uint8) (midiId & 0xff); }

    /** The MIDI id a whole message (F0 first) carries: (byte 4 × 256) + byte 5;
        0 for a message too short to hold it. An image's messages all carry the
        id of the pedal they are for. */
    [[nodiscard]] static juce::uint16 midiIdOf (const juce::uint8* message, size_t size) noexcept
    {
        return message != nullptr && size > (size_t) midiIdIndex + 1
                   ? (juce::uint16) ((message[midiIdIndex] << 8) | message[midiIdIndex + 1])
                   : (juce::uint16) 0;
    }

    //==============================================================================
    /** 00 5E 17 hi lo command: the start of every message's data. */
    [[nodiscard]] static ByteArray makeHeader (juce::uint16 midiId, juce::uint8 command);

    /** The identity and version requests come in two forms; the short one is
        the program's. */
    enum RequestForm
    {
        shortForm,
        longForm
    };

    /** The whole identity request, F0 to F7: 8 bytes, or 11 in the long form
        (F0 00 5E 17 hi lo 00 00 66 77 F7). */
    [[nodiscard]] static ByteArray makeIdentityRequest (juce::uint16 midiId, RequestForm form);

    /** The version request without F0 and F7, as the transfer hands it to the
        link: 00 5E 17 hi lo 03, in the long form followed by 00 66 77. */
    [[nodiscard]] static ByteArray makeVersionRequest (juce::uint16 midiId, RequestForm form);

    /** The closing command without F0 and F7: 00 5E 17 hi lo 55. */
    [[nodiscard]] static ByteArray makeClosingCommand (juce::uint16 midiId);

    //==============================================================================
    /** True when `data` (the bytes between F0 and F7) holds at least the 5 header
        bytes and they are 00 5E 17 hi lo for `midiId`. */
    [[nodiscard]] static bool hasHeader (const juce::uint8* data, int size, juce::uint16 midiId) noexcept;

    /** True when `message` is the pedal's answer: SysEx, at least 5 data bytes,
        header matching `midiId`. All other input is to be ignored. */
    [[nodiscard]] static bool isAnswer (const juce::MidiMessage& message, juce::uint16 midiId) noexcept;

    /** The command of an answer: message byte 6, the first byte after the
        header. For an answer of exactly 5 data bytes that is the closing F7. */
    [[nodiscard]] static juce::uint8 answerCommand (const juce::MidiMessage& answer) noexcept;

    //==============================================================================
    /** Undoes the 7-bit packing: groups of up to seven bytes, each preceded by
        a header byte whose bit 6 is the first byte's top bit, bit 5 the
        second's, and so on. A header with nothing after it adds nothing. */
    [[nodiscard]] static ByteArray unpack7Bit (const juce::uint8* data, int size);
    [[nodiscard]] static ByteArray unpack7Bit (const ByteArray& packed);

    /** Reads the version from a data answer as sendAndReceive returns it (the
        bytes between F0 and F7: header, command byte, packed version). Unpacked,
        the version is a 32-bit number, least significant byte first, in the
        first 4 bytes (`numeric`), or text ending at a zero byte or at the end.
        False, with `version` untouched, when the answer carries no version:
        nothing after the command byte, or fewer than 4 bytes for a number. */
    [[nodiscard]] static bool readVersion (const ByteArray& reply, bool numeric, juce::String& version);

    /** The packing that unpack7Bit undoes (what the pedal does to its answers). */
    [[nodiscard]] static ByteArray pack7Bit (const juce::uint8* data, int size);
    [[nodiscard]] static ByteArray pack7Bit (const ByteArray& bytes);

    Protocol() = delete;
};

} // namespace midi
