/*
 * Runs whole updates against a simulated pedal whose answer to the version request differs from
 * row to row, and checks what reaches the controller. The answer goes into the pedal's
 * configuration before the rig is built; the rig then starts, the update is clicked and the loop
 * runs until an outcome is shown. After that the recorded messages tell which number was read, and
 * the outcome tells whether the update accepted it. An unusable answer must lead to repeated reads
 * and a failure, not to a wrong number or an endless wait.
 */
#include <gtest/gtest.h>

#include "downloader/TransferTiming.h"
#include "message/Messages.h"
#include "midi/Protocol.h"
#include "support/Bytes.h"
#include "support/UpdateRig.h"

using namespace message;
using testsupport::bytes;
using testsupport::UpdateRig;

namespace
{
struct VersionCase
{
    const char* name;
    sim::SimulatedPedal::VersionForm form;
    // The raw answer from F0 to F7 for rows whose form is custom; the other rows leave it empty.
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
    // The text is parsed as a number here: "-2" gives an image numbered -2, and the text row's "0"
    // gives 0.
    const auto firmware = testsupport::smallFirmware (4, 20, c.firmwareText.getIntValue());

    auto config = testsupport::quickPedal();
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
    // Numbers marked fromFirmware, the kind posted above for the text row, are no evidence of a
    // read and are left out.
    for (auto& d : rig.toController (SVNUpdate::typeCode))
        if (d.as<SVNUpdate>()->source == SVNUpdate::fromDevice)
            reported.push_back (d.as<SVNUpdate>()->svn);

    if (c.expectedSvn.isEmpty())
    {
        EXPECT_TRUE (reported.empty()) << c.name;
        EXPECT_EQ (rig.pedal->countReceived (midi::Protocol::versionRequest), downloader::TransferTiming::versionReads) << c.name << ": every read, none usable";
    }
    else
    {
        // An empty list ends the test here, because front() on it would be undefined.
        ASSERT_FALSE (reported.empty()) << c.name;
        EXPECT_EQ (reported.front(), c.expectedSvn) << c.name;
    }

    EXPECT_EQ (rig.succeeded(), c.succeeds) << c.name;
    EXPECT_EQ (rig.failed(), ! c.succeeds) << c.name;
}

// In the packed rows the command byte is followed by a group header and four 7-bit bytes, lowest
// first. Header bits 6 to 3 are the top bits of those bytes in order: 40 with 7F 00 00 00 gives FF
// 00 00 00, so 255, and 78 with 7E 7F 7F 7F gives FE FF FF FF, so -2. 00 with 01 30 02 10 is
// 0x10023001, or 268578817.
INSTANTIATE_TEST_SUITE_P (
    Answers,
    VersionRead,
    ::testing::Values (
        VersionCase { "packed number", sim::SimulatedPedal::VersionForm::custom,
                      bytes ("F0 00 5E 17 00 3A 02 00 01 30 02 10 F7"), true, "268578817", "268578817", true },
        VersionCase { "top bit from the group header", sim::SimulatedPedal::VersionForm::custom,
                      bytes ("F0 00 5E 17 00 3A 02 40 7F 00 00 00 F7"), true, "255", "255", true },
        VersionCase { "negative number", sim::SimulatedPedal::VersionForm::custom,
                      bytes ("F0 00 5E 17 00 3A 02 78 7E 7F 7F 7F F7"), true, "-2", "-2", true },
        VersionCase { "any command byte serves", sim::SimulatedPedal::VersionForm::custom,
                      bytes ("F0 00 5E 17 00 3A 7E 00 01 30 02 10 F7"), true, "268578817", "268578817", true },
        VersionCase { "the pedal's own number form", sim::SimulatedPedal::VersionForm::number, {}, true, "268578817", "268578817", true },
        VersionCase { "text answer", sim::SimulatedPedal::VersionForm::text, {}, false, "0", "1.0.8", true },
        // Answers that cannot be read count as no answer: every read, then failure.
        VersionCase { "too short to hold a number", sim::SimulatedPedal::VersionForm::shortNumber, {}, true, "268578817", "", false },
        VersionCase { "header only", sim::SimulatedPedal::VersionForm::headerOnly, {}, true, "268578817", "", false },
        VersionCase { "command byte and nothing else", sim::SimulatedPedal::VersionForm::custom,
                      bytes ("F0 00 5E 17 00 3A 02 F7"), true, "268578817", "", false },
        // -1 is SVNUpdate::noNumber, "no number yet" to the controller: taken
        // as such, it would leave the update without an outcome.
        VersionCase { "the number -1", sim::SimulatedPedal::VersionForm::custom,
                      bytes ("F0 00 5E 17 00 3A 02 78 7F 7F 7F 7F F7"), true, "268578817", "", false },
        // Another manufacturer's answer is not the pedal's.
        VersionCase { "foreign manufacturer", sim::SimulatedPedal::VersionForm::custom,
                      bytes ("F0 00 5E 18 00 3A 02 00 01 30 02 10 F7"), true, "268578817", "", false }),
    [] (const ::testing::TestParamInfo<VersionCase>& param) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "the number
        // -1" becomes "the_number__1".
        return juce::String (param.param.name).replaceCharacters (" -'", "___").toStdString();
    });
