/*
 * Checks that the firmware descriptor built into the program hands out the configured values and
 * an image of the right shape. The embedded image is compared with the configured file, then cut
 * into its SysEx messages and read field by field. The cut is made here independently, so that its
 * message count can be set against the image checker's. A plain base-class object shows the same
 * accessors with no image behind them.
 */
#include <gtest/gtest.h>

#include "FirmwareImageCheck.h"
#include "firmware/FirmwareClass.h"
#include "midi/Protocol.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{
/** The image cut after every 0xF7, as the model cuts it. */
std::vector<std::vector<juce::uint8>> cutAtF7 (const juce::uint8* data, juce::uint32 size)
{
    // Starts with one open message and opens another only when bytes follow an 0xF7: F0 01 F7 F0
    // 02 F7 gives two messages, with no empty third. Bytes after the last 0xF7 form a message
    // without an end, and size 0 gives one empty message.
    std::vector<std::vector<juce::uint8>> messages (1);

    for (juce::uint32 i = 0; i < size; ++i)
    {
        messages.back().push_back (data[i]);
        if (data[i] == 0xF7 && i + 1 < size)
            messages.emplace_back();
    }

    return messages;
}
} // namespace

// The values this build was configured with come in as compile definitions,
// the image as the configured file: a release build checks its own.
TEST (FirmwareClass, ReportsThisBuildsFirmware)
{
    // Held as the application holds it.
    const std::unique_ptr<FirmwareBaseClass> firmware = std::make_unique<FirmwareClass>();

    EXPECT_EQ (firmware->getProductName(), juce::String::fromUTF8 (CONFIGURED_PRODUCT));
    EXPECT_EQ (firmware->getFirmwareVersion(), juce::String::fromUTF8 (CONFIGURED_VERSION));
    EXPECT_EQ (firmware->getFirmwareId(), (juce::int32) (CONFIGURED_ID));
    EXPECT_EQ (firmware->getAuxValue(), 0);
    EXPECT_EQ (firmware->isPlaceholder(), CONFIGURED_IS_PLACEHOLDER) << "the placeholder is recognised by its content";
    ASSERT_NE (firmware->getImageData(), nullptr);
}

TEST (FirmwareClass, EmbedsTheConfiguredImageByteForByte)
{
    FirmwareClass firmware;
    juce::MemoryBlock file;
    ASSERT_TRUE (juce::File (FIRMWARE_IMAGE_PATH).loadFileAsData (file));

    // The sizes must match before memcmp, which reads file.getSize() bytes from both buffers.
    ASSERT_EQ (firmware.getImageSize(), file.getSize());
    EXPECT_EQ (std::memcmp (firmware.getImageData(), file.getData(), file.getSize()), 0);
}

TEST (FirmwareClass, ImageIsAnEraseCommandAndDataBlocksForOnePedal)
{
    FirmwareClass firmware;
    const auto* data = firmware.getImageData();
    const auto size = firmware.getImageSize();
    ASSERT_NE (data, nullptr);
    // The erase command compared below is a copy of the first nine bytes, so they have to exist.
    ASSERT_GE (size, 9u);

    const auto check = firmwaretools::checkFirmwareImage (data, size);
    ASSERT_TRUE (check.ok) << check.error;

    const auto messages = cutAtF7 (data, size);
    EXPECT_EQ (messages.size(), check.messageCount);
    // With the erase alone, the loop over the blocks would check nothing and still pass.
    ASSERT_GE (messages.size(), 2u);
    const auto id = midi::Protocol::midiIdOf (data, size);
    EXPECT_EQ (check.midiId, id) << "the image checker and the program read the MIDI id alike";

    using midi::Protocol;
    EXPECT_EQ (std::vector<juce::uint8> (data, data + 9),
               (std::vector<juce::uint8> { Protocol::sysExStart, Protocol::manufacturerId0, Protocol::manufacturerId1, Protocol::manufacturerId2,
                                           Protocol::midiIdHigh (id), Protocol::midiIdLow (id), Protocol::erase, 0x01, Protocol::sysExEnd }));

    // Message 0 is the erase command checked above, so the blocks start at 1.
    for (std::size_t i = 1; i < messages.size(); ++i)
    {
        SCOPED_TRACE ("message " + std::to_string (i));
        // Ends the test before the fixed indices below are read from a message too short for them.
        ASSERT_GE (messages[i].size(), 9u);
        EXPECT_EQ (messages[i].front(), 0xF0);
        EXPECT_EQ (messages[i].back(), 0xF7);
        EXPECT_EQ (midi::Protocol::midiIdOf (messages[i].data(), messages[i].size()), id);
        EXPECT_EQ (messages[i][midi::Protocol::commandIndex], midi::Protocol::dataBlock);
        // With three messages, message 1 must carry 0x00 and message 2 must carry 0x01.
        EXPECT_EQ (messages[i][midi::Protocol::blockFlagIndex], i + 1 == messages.size() ? 0x01 : 0x00) << "only the last block ends the image";
    }
}

TEST (FirmwareBaseClass, BareDescriptorHasValuesButNoImage)
{
    FirmwareBaseClass firmware ("Other", "2.3", -7);

    EXPECT_EQ (firmware.getProductName(), "Other");
    EXPECT_EQ (firmware.getFirmwareVersion(), "2.3");
    EXPECT_EQ (firmware.getFirmwareId(), -7);
    EXPECT_EQ (firmware.getImageData(), nullptr);
    EXPECT_EQ (firmware.getImageSize(), 0u);
    EXPECT_EQ (firmware.getAuxValue(), 0);

    // Name and aux value may change after construction; the version must stay untouched by either
    // setter.
    firmware.setProductName ("Renamed");
    firmware.setAuxValue (5);
    EXPECT_EQ (firmware.getProductName(), "Renamed");
    EXPECT_EQ (firmware.getAuxValue(), 5);
    EXPECT_EQ (firmware.getFirmwareVersion(), "2.3");
}
