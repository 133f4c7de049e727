#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 5: `text` is the sentence that says what will be installed. */
class ProductInfoResponse final : public BaseMessage
{
public:
    static constexpr juce::int32 typeCode = 5;

    explicit ProductInfoResponse (juce::String textValue) : BaseMessage (typeCode), text (std::move (textValue)) {}

    [[nodiscard]] bool equals (const BaseMessage& other) const override
    {
        return samePayload (*this, other, &ProductInfoResponse::text);
    }

    const juce::String text;
};

} // namespace message
