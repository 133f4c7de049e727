/*
 * Builds and reads the SysEx dialogue as plain byte arrays and keeps no state between calls. The
 * request builders all start from makeHeader; only the identity request gets its F0 and F7 here,
 * the others are bare data. On the way in, answerCommand relies on isAnswer having accepted the
 * message. The payload of a data answer goes through unpack7Bit, as readVersion does before it
 * reads a number or text.
 */
#include "midi/Protocol.h"

namespace midi
{

Protocol::ByteArray Protocol::makeHeader (juce::uint16 midiId, juce::uint8 command)
{
    return { manufacturerId0, manufacturerId1, manufacturerId2, midiIdHigh (midiId), midiIdLow (midiId), command };
}

Protocol::ByteArray Protocol::makeIdentityRequest (juce::uint16 midiId, RequestForm form)
{
    ByteArray message { sysExStart };
    message.addArray (makeHeader (midiId, identityRequest));

    if (form == longForm)
        message.addArray ({ (juce::uint8) 0x00, (juce::uint8) 0x66, (juce::uint8) 0x77 });

    message.add (sysExEnd);
    return message;
}

Protocol::ByteArray Protocol::makeVersionRequest (juce::uint16 midiId, RequestForm form)
{
    auto request = makeHeader (midiId, versionRequest);

    if (form == longForm)
        request.addArray ({ (juce::uint8) 0x00, (juce::uint8) 0x66, (juce::uint8) 0x77 });

    return request;
}

Protocol::ByteArray Protocol::makeClosingCommand (juce::uint16 midiId)
{
    return makeHeader (midiId, closing);
}

//==============================================================================
bool Protocol::hasHeader (const juce::uint8* data, int size, juce::uint16 midiId) noexcept
{
    // The null and size tests come first, so that a short message is never read past its end.
    return data != nullptr && size >= headerSize && data[0] == manufacturerId0 && data[1] == manufacturerId1 && data[2] == manufacturerId2 && data[3] == midiIdHigh (midiId) && data[4] == midiIdLow (midiId);
}

bool Protocol::isAnswer (const juce::MidiMessage& message, juce::uint16 midiId) noexcept
{
    return message.isSysEx() && hasHeader (message.getSysExData(), message.getSysExDataSize(), midiId);
}

juce::uint8 Protocol::answerCommand (const juce::MidiMessage& answer) noexcept
{
    // Raw data includes F0, so index 6 is the byte after the five header bytes. The shortest
    // message that isAnswer accepts has 7 raw bytes and just meets this condition.
    jassert (answer.getRawDataSize() > headerAndCommandSize);
    return answer.getRawData()[headerAndCommandSize];
}

//==============================================================================
Protocol::ByteArray Protocol::unpack7Bit (const juce::uint8* data, int size)
{
    ByteArray result;
    int next = 0;

    while (next < size)
    {
        const auto header = data[next++];

        // The mask runs from 0x40 down to 0 in seven steps, which ends a full group; the size test
        // ends a shorter last one. Packed 40 01 02 gives 81 02.
        for (juce::uint8 mask = 0x40; mask != 0 && next < size; mask = (juce::uint8) (mask >> 1))
            result.add ((juce::uint8) (((header & mask) != 0 ? 0x80 : 0x00) | data[next++]));
    }

    return result;
}

Protocol::ByteArray Protocol::unpack7Bit (const ByteArray& packed)
{
    return unpack7Bit (packed.begin(), packed.size());
}

bool Protocol::readVersion (const ByteArray& reply, bool numeric, juce::String& version)
{
    // Header (manufacturer id, MIDI id) and command byte come first; a reply
    // with nothing after them carries no version.
    if (reply.size() <= headerAndCommandSize)
        return false;

    const auto unpacked = unpack7Bit (reply.begin() + headerAndCommandSize, reply.size() - headerAndCommandSize);

    if (numeric)
    {
        if (unpacked.size() < 4)
            return false;

        // Bytes 01 02 00 00 read as 513; a fourth byte of 80 or more makes the number negative.
        const auto value = (juce::int32) juce::ByteOrder::littleEndianInt (unpacked.begin());
        version = juce::String (value);
        return true;
    }

    // indexOf gives -1 when no zero byte ends the text; then all unpacked bytes belong to it.
    int length = unpacked.indexOf (0);

    if (length < 0)
        length = unpacked.size();

    version = juce::String (juce::CharPointer_ASCII (reinterpret_cast<const char*> (unpacked.begin())), (size_t) length);
    return true;
}

Protocol::ByteArray Protocol::pack7Bit (const juce::uint8* data, int size)
{
    ByteArray result;

    for (int groupStart = 0; groupStart < size; groupStart += 7)
    {
        const auto groupSize = juce::jmin (7, size - groupStart);
        juce::uint8 header = 0;

        // The top bit of byte i goes to bit 6 - i, the order in which unpack7Bit moves its mask:
        // 81 02 packs to 40 01 02.
        for (int i = 0; i < groupSize; ++i)
            if ((data[groupStart + i] & 0x80) != 0)
                header = (juce::uint8) (header | (0x40 >> i));

        result.add (header);

        for (int i = 0; i < groupSize; ++i)
            result.add ((juce::uint8) (data[groupStart + i] & 0x7f));
    }

    return result;
}

Protocol::ByteArray Protocol::pack7Bit (const ByteArray& bytes)
{
    return pack7Bit (bytes.begin(), bytes.size());
}

} // namespace midi
