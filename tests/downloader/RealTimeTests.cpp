// The protocol's true pacing, in real time against the simulated pedal: data
// blocks one block pause apart (the shorter one unattended), and a whole update
// that takes its fixed pauses plus little else. Labelled "realtime";
// docs/testing.md says how long it runs.

#include <gtest/gtest.h>

#include "downloader/TransferTiming.h"
#include "firmware/FirmwareClass.h"
#include "message/Messages.h"
#include "midi/Protocol.h"
#include "sim/TestImage.h"
#include "support/MessageLoop.h"
#include "support/UpdateRig.h"

#include <algorithm>
#include <numeric>

using downloader::TransferTiming;
using testsupport::UpdateRig;

namespace
{
struct Spacing
{
    double mean, min, max;
};

Spacing blockSpacing (const sim::SimulatedPedal& pedal)
{
    const auto blocks = pedal.getReceived (midi::Protocol::dataBlock);
    std::vector<double> gaps;
    for (size_t i = 1; i < blocks.size(); ++i)
        gaps.push_back (blocks[i].timeMs - blocks[i - 1].timeMs);

    return { std::accumulate (gaps.begin(), gaps.end(), 0.0) / (double) gaps.size(),
             *std::min_element (gaps.begin(), gaps.end()),
             *std::max_element (gaps.begin(), gaps.end()) };
}
} // namespace

TEST (RealTime, InteractiveUpdateOfTheEmbeddedImage)
{
    const FirmwareClass firmware;
    // Restarts in 1.5 s, as a pedal does.
    const auto config = sim::SimulatedPedal::Config::forFirmware (firmware);
    const auto blocks = sim::TestImage::split (firmware.getImageData(), firmware.getImageSize()).size() - 1;
    UpdateRig rig (firmware, config, { 1.0 });
    rig.start();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    rig.clickUpdate();
    ASSERT_TRUE (rig.runUntilOutcome (300000));
    const auto total = juce::Time::getMillisecondCounterHiRes() - start;
    ASSERT_TRUE (rig.succeeded());

    const auto spacing = blockSpacing (*rig.pedal);
    const int attempts = rig.countingLink.connectCalls() - 1;
    // Erase wait, the pause after every block, the pause before the series, one
    // pause per reconnect attempt.
    const double fixedPauses = TransferTiming::eraseWaitMs + blocks * (double) TransferTiming::blockPauseMs
                               + TransferTiming::reconnectPauseMs + attempts * (double) TransferTiming::reconnectPauseMs;
    const double overhead = total - fixedPauses;

    std::cout << "interactive: blocks " << spacing.mean << " ms apart (min " << spacing.min << ", max " << spacing.max
              << "); whole update " << total / 1000.0 << " s = fixed pauses " << fixedPauses / 1000.0 << " s + "
              << overhead / 1000.0 << " s (" << attempts << " reconnect attempts)" << std::endl;
    RecordProperty ("blockSpacingMeanMs", juce::String (spacing.mean, 2).toStdString());
    RecordProperty ("overheadMs", juce::String (overhead, 0).toStdString());

    EXPECT_NEAR (spacing.mean, TransferTiming::blockPauseMs, 5.0);
    EXPECT_GE (spacing.min, TransferTiming::blockPauseMs * 0.8) << "a gap far below the pause";
    EXPECT_GT (overhead, 0.0);
    EXPECT_LT (overhead, 5000.0);
}

TEST (RealTime, UnattendedBlocksLeaveOneUnattendedPauseApart)
{
    const auto firmware = testsupport::smallFirmware (60, 590);
    sim::SimulatedPedal::Config config;
    UpdateRig::Options options { 1.0 };
    options.autoUpdate = true;
    UpdateRig rig (firmware, config, options);
    rig.start(); // finds the pedal in its boot loader and starts by itself
    ASSERT_TRUE (rig.runUntilOutcome (120000));
    ASSERT_TRUE (rig.succeeded());

    const auto spacing = blockSpacing (*rig.pedal);
    std::cout << "unattended: blocks " << spacing.mean << " ms apart (min " << spacing.min << ", max " << spacing.max << ")" << std::endl;
    EXPECT_NEAR (spacing.mean, TransferTiming::unattendedBlockPauseMs, 5.0);
}
