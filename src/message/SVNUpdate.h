#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 16: an SVN number as decimal text (noNumber: none yet). `source` 2 is
    the number the pedal reports, 3 the number of the firmware in the program. */
class SVNUpdate final : public BaseMessage
{
public:
    static constexpr juce::int32 typeCode = 16;
    static constexpr juce::int32 fromDevice = 2;
    static constexpr juce::int32 fromFirmware = 3;

    /** The text that stands for "no number yet": the controller waits for a
        real number on that side, so a pedal must never be taken to report it. */
    static constexpr const char* noNumber = "-1";

    /** True unless `text` is noNumber. */
    [[nodiscard]] static bool isNumber (const juce::String& text) { return text != noNumber; }

    SVNUpdate (juce::String svnValue, juce::int32 sourceValue)
        : BaseMessage (typeCode), svn (std::move (svnValue)), source (sourceValue)
    {
    }

    [[nodiscard]] bool equals (const BaseMessage& other) const override
    {
        return samePayload (*this, other, &SVNUpdate::svn, &SVNUpdate::source);
    }

    const juce::String svn;
    const juce::int32 source;
};

} // namespace message
