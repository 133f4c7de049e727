#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 15: `midiId` is the pedal model's MIDI id, read from the image. */
class MidiIdResponse final : public BaseMessage
{
public:
    static constexpr juce::int32 typeCode = 15;

    explicit MidiIdResponse (juce::uint16 midiIdValue) : BaseMessage (typeCode), midiId (midiIdValue) {}

    [[nodiscard]] bool equals (const BaseMessage& other) const override
    {
        return samePayload (*this, other, &MidiIdResponse::midiId);
    }

    const juce::uint16 midiId;
};

} // namespace message
