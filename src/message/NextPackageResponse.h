#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 12: package `index` of `count`, one whole SysEx message of the image in
    `data`. An `index` not below `count` means the image is exhausted and `data`
    is empty. */
class NextPackageResponse final : public BaseMessage
{
public:
    static constexpr juce::int32 typeCode = 12;

    NextPackageResponse (juce::int32 indexValue, juce::int32 countValue, juce::Array<juce::uint8> dataValue)
        : BaseMessage (typeCode), index (indexValue), count (countValue), data (std::move (dataValue))
    {
    }

    [[nodiscard]] bool equals (const BaseMessage& other) const override
    {
        return samePayload (*this, other, &NextPackageResponse::index, &NextPackageResponse::count, &NextPackageResponse::data);
    }

    const juce::int32 index;
    const juce::int32 count;
    const juce::Array<juce::uint8> data;
};

} // namespace message
