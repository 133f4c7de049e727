#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 10: `text` is a status text for the panel. */
class TextMessage final : public BaseMessage
{
public:
    static constexpr juce::int32 typeCode = 10;

    explicit TextMessage (juce::String textValue) : BaseMessage (typeCode), text (std::move (textValue)) {}

    [[nodiscard]] bool equals (const BaseMessage& other) const override
    {
        return samePayload (*this, other, &TextMessage::text);
    }

    const juce::String text;
};

} // namespace message
