#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 19: no port pair answered the identity request, or no single one did.
    `reason` is empty when none answered; otherwise it says why the pedal that
    answered must not be used (more than one pedal answered, say). */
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
