#pragma once

#include "firmware/FirmwareBaseClass.h"
#include "sim/ScriptedDevice.h"
#include "sim/SimulatedPedal.h"

namespace testsupport
{

/** A descriptor over any image, for small test images. */
class ImageFirmware final : public FirmwareBaseClass
{
public:
    ImageFirmware (juce::Array<juce::uint8> imageBytes, juce::int32 id);
    /** Reports `reportedSize` bytes, which may be fewer than it holds: a read
        past the image's end then finds bytes there. */
    ImageFirmware (juce::Array<juce::uint8> imageBytes, juce::int32 id, juce::uint64 reportedSize);
    /** Another image for the product, version and number of `like`. */
    ImageFirmware (const FirmwareBaseClass& like, juce::Array<juce::uint8> imageBytes);

private:
    juce::Array<juce::uint8> bytes;
};

//==============================================================================
// Firmware

/** The firmware this build carries. */
const FirmwareBaseClass& embeddedFirmware();

/** A firmware's number, as a pedal that runs it reports it. */
juce::uint32 numberOf (const FirmwareBaseClass& firmware);

/** The MIDI id and number of the small test images below (sim::TestImage's format). */
constexpr juce::uint16 testMidiId = 0x003A;
constexpr juce::uint32 testFirmwareNumber = 0x10023001; // 268578817

/** A small image of `dataBlocks` data blocks of `payloadBytes` bytes each, for
    id testMidiId, whose last block carries testFirmwareNumber; the descriptor
    reports `id`. */
ImageFirmware smallFirmware (int dataBlocks, int payloadBytes, juce::int32 id = (juce::int32) testFirmwareNumber);

/** An image of the embedded one's format, product, MIDI id and number, of
    `dataBlocks` short data blocks, so that a whole update of it is short. */
ImageFirmware smallCopyOfEmbedded (int dataBlocks);

//==============================================================================
// Pedals

/** Back from its restart this soon: before the first reconnect attempt. */
constexpr int quickRestartMs = 10;

/** The simulator's pedal (id testMidiId), quick to restart. */
sim::SimulatedPedal::Config quickPedal();

/** A pedal for `firmware`: its product name, MIDI id and number as the new
    version, quick to restart. */
sim::SimulatedPedal::Config quickPedalFor (const FirmwareBaseClass& firmware);

/** A pedal that behaves like hardware (flash times, fall-back into the boot
    loader) for `firmware`, running an old firmware whose number differs,
    back at once after its restart so that every reconnect attempt reaches it. */
sim::SimulatedPedal::Config hardwarePedalFor (const FirmwareBaseClass& firmware);

/** A scripted device's answer to any SysEx: a correct identity answer for
    `midiId`, as a device of another kind (or the pedal's boot loader) sends it. */
sim::ScriptedDevice::Rule answersIdentity (juce::uint16 midiId);

} // namespace testsupport
