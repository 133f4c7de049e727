#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 22: `midiId` is reopen the pedal's ports by this MIDI id (transfer thread to its downloader). */
class OpenMidiDevice final : public BaseMessage
{
public:
    static constexpr juce::int32 typeCode = 22;

    explicit OpenMidiDevice (juce::uint16 midiIdValue) : BaseMessage (typeCode), midiId (midiIdValue) {}

    [[nodiscard]] bool equals (const BaseMessage& other) const override
    {
        return samePayload (*this, other, &OpenMidiDevice::midiId);
    }

    const juce::uint16 midiId;
};

} // namespace message
