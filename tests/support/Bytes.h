#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace testsupport
{

/** Bytes written as hex text, "F0 00 5E 17". */
inline juce::Array<juce::uint8> bytes (const juce::String& hexText)
{
    juce::Array<juce::uint8> result;

    for (const auto& token : juce::StringArray::fromTokens (hexText, " ", {}))
        if (token.isNotEmpty())
            result.add ((juce::uint8) token.getHexValue32());

    return result;
}

/** The other way round, upper case, one space between bytes. */
inline juce::String hex (const juce::uint8* data, int size)
{
    juce::StringArray parts;

    for (int i = 0; i < size; ++i)
        parts.add (juce::String::toHexString ((int) data[i]).paddedLeft ('0', 2).toUpperCase());

    return parts.joinIntoString (" ");
}

inline juce::String hex (const juce::Array<juce::uint8>& data) { return hex (data.begin(), data.size()); }
inline juce::String hex (const juce::MidiMessage& message) { return hex (message.getRawData(), message.getRawDataSize()); }

inline juce::MidiMessage messageOf (const juce::String& hexText)
{
    const auto raw = bytes (hexText);
    return juce::MidiMessage (raw.begin(), raw.size());
}

} // namespace testsupport
