#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 1: `text` is the help text for the help window. */
class HelpResponse final : public BaseMessage
{
public:
    static constexpr juce::int32 typeCode = 1;

    explicit HelpResponse (juce::String textValue) : BaseMessage (typeCode), text (std::move (textValue)) {}

    [[nodiscard]] bool equals (const BaseMessage& other) const override
    {
        return samePayload (*this, other, &HelpResponse::text);
    }

    const juce::String text;
};

} // namespace message
