#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 20: `deviceName` is the name of the pedal's MIDI port ("boot" in it while the boot loader runs). */
class DeviceFound final : public BaseMessage
{
public:
    static constexpr juce::int32 typeCode = 20;

    explicit DeviceFound (juce::String deviceNameValue) : BaseMessage (typeCode), deviceName (std::move (deviceNameValue)) {}

    /** Whether a port of this name is a pedal's boot loader: "boot" in it, in any case. */
    static bool namesBootLoader (const juce::String& name) { return name.indexOfIgnoreCase ("boot") >= 0; }

    [[nodiscard]] bool equals (const BaseMessage& other) const override
    {
        return samePayload (*this, other, &DeviceFound::deviceName);
    }

    const juce::String deviceName;
};

} // namespace message
