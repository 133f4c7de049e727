/*
 * Supplies the firmware descriptors, pedal configurations and scripted answer that update tests
 * start from. An ImageFirmware owns its bytes and has the base class's image pointer and size
 * describe them. The helpers take MIDI id and number from one source for both image and pedal, so
 * that the two sides of a simulated update agree.
 */
#include "support/UpdateFixtures.h"

#include "firmware/FirmwareClass.h"
#include "midi/Protocol.h"
#include "model/Model.h"
#include "sim/TestImage.h"

namespace testsupport
{

// The image pointer leads into this object's own array, so the array must stay unchanged and the
// descriptor must outlive whoever reads the image.
ImageFirmware::ImageFirmware (juce::Array<juce::uint8> imageBytes, juce::int32 id)
    : FirmwareBaseClass ("VelvetStack42", "1.0.8", id), bytes (std::move (imageBytes))
{
    imageData = bytes.getRawDataPointer();
    imageSize = (juce::uint64) bytes.size();
}

ImageFirmware::ImageFirmware (juce::Array<juce::uint8> imageBytes, juce::int32 id, juce::uint64 reportedSize)
    : ImageFirmware (std::move (imageBytes), id)
{
    // The delegated constructor has already set the full size; this may only lower it, so the
    // reported range stays within the bytes held.
    jassert (reportedSize <= (juce::uint64) bytes.size());
    imageSize = reportedSize;
}

ImageFirmware::ImageFirmware (const FirmwareBaseClass& like, juce::Array<juce::uint8> imageBytes)
    : FirmwareBaseClass (like.getProductName(), like.getFirmwareVersion(), like.getFirmwareId()), bytes (std::move (imageBytes))
{
    imageData = bytes.getRawDataPointer();
    imageSize = (juce::uint64) bytes.size();
}

//==============================================================================
const FirmwareBaseClass& embeddedFirmware()
{
    // Built on the first call and kept until the program ends, so the returned reference can be
    // stored.
    static const FirmwareClass firmware;
    return firmware;
}

juce::uint32 numberOf (const FirmwareBaseClass& firmware)
{
    // The id is signed and the number unsigned; the cast keeps all 32 bits, so a negative id
    // becomes a number with its top bit set.
    return (juce::uint32) firmware.getFirmwareId();
}

ImageFirmware smallFirmware (int dataBlocks, int payloadBytes, juce::int32 id)
{
    return ImageFirmware (sim::TestImage::make (testMidiId, dataBlocks, payloadBytes, testFirmwareNumber), id);
}

ImageFirmware smallCopyOfEmbedded (int dataBlocks)
{
    const auto& embedded = embeddedFirmware();
    // The descriptor's identity and the id and number inside the image both come from the embedded
    // firmware; only the data blocks differ, at 40 payload bytes each.
    return ImageFirmware (embedded, sim::TestImage::make (model::Model::midiIdOf (embedded), dataBlocks, 40, numberOf (embedded)));
}

//==============================================================================
sim::SimulatedPedal::Config quickPedal()
{
    sim::SimulatedPedal::Config config;
    config.restartDelayMs = quickRestartMs;
    return config;
}

sim::SimulatedPedal::Config quickPedalFor (const FirmwareBaseClass& firmware)
{
    auto config = sim::SimulatedPedal::Config::forFirmware (firmware);
    config.restartDelayMs = quickRestartMs;
    return config;
}

sim::SimulatedPedal::Config hardwarePedalFor (const FirmwareBaseClass& firmware)
{
    auto config = sim::SimulatedPedal::Config::likeHardware();
    config.name = firmware.getProductName();
    config.midiId = model::Model::midiIdOf (firmware);
    // Flipping two bits yields a number that differs from the new one for any firmware: 0x10023001
    // becomes 0x10033101.
    config.oldVersion = numberOf (firmware) ^ 0x00010100u;
    config.restartDelayMs = 0;
    return config;
}

sim::ScriptedDevice::Rule answersIdentity (juce::uint16 midiId)
{
    using midi::Protocol;
    return sim::ScriptedDevice::answerSysExWith ({ { Protocol::sysExStart, Protocol::manufacturerId0, Protocol::manufacturerId1, Protocol::manufacturerId2,
                                                     Protocol::midiIdHigh (midiId), Protocol::midiIdLow (midiId), Protocol::identityAnswer, Protocol::sysExEnd } });
}

} // namespace testsupport
