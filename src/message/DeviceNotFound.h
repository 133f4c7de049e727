#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 19: no port pair answered the identity request, or no single one did.
    `reason` says why: what the ports showed when none answered (none named
    like the pedal, one that did not open or did not answer, a MIDI system
    that cannot be opened), or why the pedals that answered must not be used
    (more than one answered). Empty: no reason known. */
class DeviceNotFound final : public BaseMessage
{
public:
    static constexpr juce::int32 typeCode = 19;

    DeviceNotFound() : BaseMessage (typeCode) {}
    explicit DeviceNotFound (juce::String reasonValue) : BaseMessage (typeCode), reason (std::move (reasonValue)) {}

    [[nodiscard]] bool equals (const BaseMessage& other) const override
    {
        return samePayload (*this, other, &DeviceNotFound::reason);
    }

    const juce::String reason;
};

} // namespace message
