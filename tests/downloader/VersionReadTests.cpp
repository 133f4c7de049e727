#include <gtest/gtest.h>

#include "message/Messages.h"
#include "sim/TestImage.h"
#include "support/UpdateRig.h"

using namespace message;
using testsupport::UpdateRig;

namespace
{
juce::Array<juce::uint8> bytes (std::initializer_list<int> list)
{
    juce::Array<juce::uint8> result;
    for (auto b : list)
        result.add ((juce::uint8) b);
    return result;
}

struct VersionCase
{
    const char* name;
    sim::SimulatedPedal::VersionForm form;
    juce::Array<juce::uint8> custom;
    bool numeric;
    juce::String firmwareText; // the image's own number, as the model reports it
    juce::String expectedSvn;  // first number the pedal is taken to report; empty: no read succeeds
    bool succeeds;
};

class VersionRead : public ::testing::TestWithParam<VersionCase>
{
};
} // namespace

TEST_P (VersionRead, UnpacksTheAnswerOrCountsItAsNoAnswer)
{
    const auto& c = GetParam();
    const testsupport::ImageFirmware firmware (sim::TestImage::make (0x003A, 4, 20, 0x10023001), c.firmwareText.getIntValue());

    sim::SimulatedPedal::Config config;
    config.restartDelayMs = 10;
    config.versionForm = c.form;
    config.customVersionAnswer = c.custom;
    config.versionText = "1.0.8";

    UpdateRig::Options options;
    options.numericVersion = c.numeric;
    UpdateRig rig (firmware, config, options);

    rig.start();

    if (! c.numeric)
    {
        // A model that reports the version text, as a pedal answering in text needs.
        rig.controller.post (new SVNUpdate ("1.0.8", SVNUpdate::fromFirmware));
    }

    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (60000)) << c.name;

    std::vector<juce::String> reported;
    for (auto& d : rig.toController (SVNUpdate::typeCode))
        if (d.payload.endsWith ("@2"))
            reported.push_back (d.payload.upToLastOccurrenceOf ("@", false, false));

    if (c.expectedSvn.isEmpty())
    {
        EXPECT_TRUE (reported.empty()) << c.name;
        EXPECT_EQ (rig.pedal->countReceived (0x03), 5) << c.name << ": five reads, none usable";
    }
    else
    {
        ASSERT_FALSE (reported.empty()) << c.name;
        EXPECT_EQ (reported.front(), c.expectedSvn) << c.name;
    }

    EXPECT_EQ (rig.succeeded(), c.succeeds) << c.name;
    EXPECT_EQ (rig.failed(), ! c.succeeds) << c.name;
}

INSTANTIATE_TEST_SUITE_P (
    Answers,
    VersionRead,
    ::testing::Values (
        VersionCase { "packed number", sim::SimulatedPedal::VersionForm::custom,
                      bytes ({ 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x02, 0x00, 0x01, 0x30, 0x02, 0x10, 0xF7 }), true, "268578817", "268578817", true },
        VersionCase { "top bit from the group header", sim::SimulatedPedal::VersionForm::custom,
                      bytes ({ 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x02, 0x40, 0x7F, 0x00, 0x00, 0x00, 0xF7 }), true, "255", "255", true },
        VersionCase { "negative number", sim::SimulatedPedal::VersionForm::custom,
                      bytes ({ 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x02, 0x78, 0x7E, 0x7F, 0x7F, 0x7F, 0xF7 }), true, "-2", "-2", true },
        VersionCase { "any command byte serves", sim::SimulatedPedal::VersionForm::custom,
                      bytes ({ 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x7E, 0x00, 0x01, 0x30, 0x02, 0x10, 0xF7 }), true, "268578817", "268578817", true },
        VersionCase { "the pedal's own number form", sim::SimulatedPedal::VersionForm::number, {}, true, "268578817", "268578817", true },
        VersionCase { "text answer", sim::SimulatedPedal::VersionForm::text, {}, false, "0", "1.0.8", true },
        // Answers that cannot be read count as no answer: five reads, then failure.
        VersionCase { "too short to hold a number", sim::SimulatedPedal::VersionForm::shortNumber, {}, true, "268578817", "", false },
        VersionCase { "header only", sim::SimulatedPedal::VersionForm::headerOnly, {}, true, "268578817", "", false },
        VersionCase { "command byte and nothing else", sim::SimulatedPedal::VersionForm::custom,
                      bytes ({ 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x02, 0xF7 }), true, "268578817", "", false },
        // -1 means "no number yet" to the controller: taken as such, it would
        // leave the update without an outcome.
        VersionCase { "the number -1", sim::SimulatedPedal::VersionForm::custom,
                      bytes ({ 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A, 0x02, 0x78, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7 }), true, "268578817", "", false },
        // Another manufacturer's answer is not the pedal's.
        VersionCase { "foreign manufacturer", sim::SimulatedPedal::VersionForm::custom,
                      bytes ({ 0xF0, 0x00, 0x5E, 0x18, 0x00, 0x3A, 0x02, 0x00, 0x01, 0x30, 0x02, 0x10, 0xF7 }), true, "268578817", "", false }),
    [] (const ::testing::TestParamInfo<VersionCase>& param) {
        return juce::String (param.param.name).replaceCharacters (" -'", "___").toStdString();
    });
