#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 22: asks the downloader to reopen the pedal's ports, found by `midiId`; the
    transfer thread posts it to its own downloader during the reconnect series. */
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
