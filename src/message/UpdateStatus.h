#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 21: `status` is 0 succeeded, 1 failed, 2 erasing, 3 updating; other values mean nothing. */
class UpdateStatus final : public BaseMessage
{
public:
    static constexpr juce::int32 typeCode = 21;
    static constexpr juce::int32 succeeded = 0;
    static constexpr juce::int32 failed = 1;
    static constexpr juce::int32 erasing = 2;
    static constexpr juce::int32 updating = 3;

    explicit UpdateStatus (juce::int32 statusValue) : BaseMessage (typeCode), status (statusValue) {}

    [[nodiscard]] bool equals (const BaseMessage& other) const override
    {
        return samePayload (*this, other, &UpdateStatus::status);
    }

    const juce::int32 status;
};

} // namespace message
