#include <gtest/gtest.h>

#include "firmware/FirmwareClass.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{
/** The image cut after every 0xF7, as the model cuts it. */
std::vector<std::vector<juce::uint8>> cutAtF7 (const juce::uint8* data, juce::uint32 size)
{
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

TEST (FirmwareClass, ReportsThisBuildsFirmware)
{
    // Held as the application holds it.
    const std::unique_ptr<FirmwareBaseClass> firmware = std::make_unique<FirmwareClass>();

    EXPECT_EQ (firmware->getProductName(), "VelvetStack42");
    EXPECT_EQ (firmware->getFirmwareVersion(), "1.0.8");
    EXPECT_EQ (firmware->getFirmwareId(), 268578817);
    EXPECT_EQ (firmware->getFirmwareId(), 0x10023001);
    EXPECT_EQ (firmware->getImageSize(), 556496u);
    EXPECT_EQ (firmware->getAuxValue(), 0);
    ASSERT_NE (firmware->getImageData(), nullptr);
}

TEST (FirmwareClass, EmbedsTheConfiguredImageByteForByte)
{
    FirmwareClass firmware;
    juce::MemoryBlock file;
    ASSERT_TRUE (juce::File (FIRMWARE_IMAGE_PATH).loadFileAsData (file));

    ASSERT_EQ (firmware.getImageSize(), file.getSize());
    EXPECT_EQ (std::memcmp (firmware.getImageData(), file.getData(), file.getSize()), 0);
}

TEST (FirmwareClass, ImageHasTheReleaseLayout)
{
    FirmwareClass firmware;
    const auto* data = firmware.getImageData();
    const auto size = firmware.getImageSize();
    ASSERT_NE (data, nullptr);
    ASSERT_EQ (size, 556496u);

    EXPECT_EQ (std::vector<juce::uint8> (data, data + 9),
               (std::vector<juce::uint8>{ 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x51, 0x01, 0xF7 }));
    EXPECT_EQ (data[size - 1], 0xF7);
    EXPECT_EQ ((data[4] << 8) | data[5], 0x003A);

    const auto messages = cutAtF7 (data, size);
    ASSERT_EQ (messages.size(), 931u);
    EXPECT_EQ (messages.front().size(), 9u);
    EXPECT_EQ (messages.back().size(), 16u);

    for (std::size_t i = 0; i < messages.size(); ++i)
    {
        SCOPED_TRACE ("message " + std::to_string (i));
        EXPECT_EQ (messages[i].front(), 0xF0);
        EXPECT_EQ (messages[i].back(), 0xF7);

        if (i > 0 && i < 930)
        {
            EXPECT_EQ (messages[i].size(), 599u);
        }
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

    firmware.setProductName ("Renamed");
    firmware.setAuxValue (5);
    EXPECT_EQ (firmware.getProductName(), "Renamed");
    EXPECT_EQ (firmware.getAuxValue(), 5);
    EXPECT_EQ (firmware.getFirmwareVersion(), "2.3");
}
