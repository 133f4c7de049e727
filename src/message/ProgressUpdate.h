#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 13: `progress` is the fraction of the whole update done, 0.0 to 1.0. */
class ProgressUpdate final : public BaseMessage
{
public:
    static constexpr juce::int32 typeCode = 13;

    explicit ProgressUpdate (double progressValue) : BaseMessage (typeCode), progress (progressValue) {}

    [[nodiscard]] bool equals (const BaseMessage& other) const override
    {
        return samePayload (*this, other, &ProgressUpdate::progress);
    }

    const double progress;
};

} // namespace message
