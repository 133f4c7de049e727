#pragma once

#include <juce_events/juce_events.h>

namespace message
{

/** Base of every message the components exchange. Receivers switch on `type`,
    which each concrete class sets once to its own code. */
class BaseMessage : public juce::Message
{
public:
    explicit BaseMessage (juce::int32 typeCode) noexcept : type (typeCode) {}

    /** True when `other` has the same type code and an equal payload. */
    [[nodiscard]] virtual bool equals (const BaseMessage& other) const { return type == other.type; }

    const juce::int32 type;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseMessage)
};

/** A message without payload: equal to any message of the same code. */
template <juce::int32 code>
class PlainMessage : public BaseMessage
{
public:
    static constexpr juce::int32 typeCode = code;
    PlainMessage() noexcept : BaseMessage (code) {}
};

/** Payload comparison for the concrete classes: same class, same code and
    every listed field equal (a NaN field is never equal, as with ==). */
template <typename MessageClass, typename... Fields>
[[nodiscard]] bool samePayload (const MessageClass& self, const BaseMessage& other, Fields MessageClass::*... fields)
{
    auto* same = dynamic_cast<const MessageClass*> (&other);
    return same != nullptr && self.type == same->type && ((self.*fields == same->*fields) && ...);
}

} // namespace message
