#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace testsupport
{

/** Bytes written as hex text, "F0 00 5E 17". */
inline juce::Array<juce::uint8> bytes (const juce::String& hexText)
{
    juce::MemoryBlock block;
    block.loadFromHexString (hexText);
    return juce::Array<juce::uint8> (static_cast<const juce::uint8*> (block.getData()), (int) block.getSize());
}

/** The other way round, upper case, one space between bytes. */
inline juce::String hex (const juce::uint8* data, int size)
{
    return juce::String::toHexString (data, size, 1).toUpperCase();
}

inline juce::String hex (const juce::Array<juce::uint8>& data) { return hex (data.begin(), data.size()); }
inline juce::String hex (const juce::MidiMessage& message) { return hex (message.getRawData(), message.getRawDataSize()); }

inline juce::MidiMessage messageOf (const juce::String& hexText)
{
    const auto raw = bytes (hexText);
    return juce::MidiMessage (raw.begin(), raw.size());
}

} // namespace testsupport
