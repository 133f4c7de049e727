/*
 * These tests drive the updater panel through its two inputs, posted messages and button clicks,
 * and check what a user would see and what the panel posts back. A message goes in through the
 * fixture, the message loop is drained, and the panel's labels, button state and progress are read
 * back as one snapshot to compare with an expected one. Clicks travel the other way: the requests
 * they cause end up in a journal kept by a recording controller. Both directions need the loop to
 * run before anything is checked. Two further tests pin the layout at a fixed size and check that
 * the status texts fit their line.
 */
#include <gtest/gtest.h>

#include "controller/StatusTexts.h"
#include "message/Messages.h"
#include "support/MessageLoop.h"
#include "support/RecordingPartners.h"
#include "view/Updater.h"

using namespace message;
using controller::StatusTexts;
using testsupport::Journal;

namespace
{
// GoogleTest builds a new fixture for each test, so every test starts with an untouched panel and
// an empty journal.
struct PanelFixture : public ::testing::Test
{
    // The expected bounds in the layout test and the width in the status text test both follow
    // from this size.
    PanelFixture() { panel.setSize (650, 270); }

    // Posting only queues the message, so the loop is drained before returning; a caller can read
    // the panel's state on its next line. The message is allocated by the caller and not deleted
    // here.
    void deliver (BaseMessage* m)
    {
        panel.post (m);
        testsupport::drainMessages();
    }

    // The tests fill this with brace lists, so the field order matters: swapping two of the
    // strings would still compile and compare the wrong texts.
    struct Shown
    {
        juce::String product, device, status;
        bool updateEnabled;
        double progress;
    };

    // Reads the real child components, except for the progress, which is the panel's target value
    // and not the position the gliding bar has reached.
    Shown shown() const
    {
        return { panel.getProductLabel().getText(), panel.getDeviceLabel().getText(), panel.getStatusLabel().getText(),
                 panel.getUpdateButton().isEnabled(), panel.getProgress() };
    }

    // The declaration order matters: the controller is built on the journal and the panel on the
    // controller's address. Destruction runs in reverse, so the panel goes before what it points
    // to.
    Journal journal;
    testsupport::RecordingController controller { journal };
    view::Updater panel { &controller };
};

// Compares field by field with non-fatal checks, so one failing row reports every field that
// differs, each with its context.
void expectShown (const PanelFixture::Shown& actual, const PanelFixture::Shown& expected, const std::string& context)
{
    EXPECT_EQ (actual.product, expected.product) << context;
    EXPECT_EQ (actual.device, expected.device) << context;
    EXPECT_EQ (actual.status, expected.status) << context;
    EXPECT_EQ (actual.updateEnabled, expected.updateEnabled) << context;
    EXPECT_EQ (actual.progress, expected.progress) << context;
}
} // namespace

TEST_F (PanelFixture, StartsWithPlaceholdersAndAnEnabledButton)
{
    // The status starts out empty, without the prefix that later status messages put before their
    // text.
    expectShown (shown(), { "This software updater will update your Firmware", "Device: ", "", true, 0.0 }, "start");
    EXPECT_EQ (panel.getUpdateButton().getButtonText(), "update");
    EXPECT_EQ (panel.getUpdateButton().getTooltip(), "click here to update the product");
    EXPECT_EQ (panel.getHelpButton().getButtonText(), "Help");
    EXPECT_EQ (panel.getHelpButton().getTooltip(), "click here to get help");
    EXPECT_EQ (panel.getProgressLabel().getText(), "Update progress:");
    // The button's left edge touches the bar's right edge, so it is drawn joined on that side
    // only.
    EXPECT_TRUE (panel.getUpdateButton().isConnectedOnLeft());
    EXPECT_FALSE (panel.getUpdateButton().isConnectedOnRight());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &panel.getOwnLookAndFeel()) << "the panel's look and feel is the default";
}

TEST_F (PanelFixture, ReactsToEachViewMessage)
{
    // Each row starts from the state the rows before it left.
    struct Row
    {
        // A factory, not a ready message, so that each message is created only when its row is
        // reached.
        std::function<BaseMessage*()> make;
        Shown expected;
    };
    const juce::String product = "This software updater will update your VelvetStack42 firmware to version 1.0.8";
    // An empty text message leaves this bare prefix, which differs from the empty status at the
    // start.
    const juce::String noStatus = StatusTexts::prefix;
    const auto notInBootMode = noStatus + StatusTexts::notInBootMode;
    const auto erasing = noStatus + StatusTexts::erasing;
    const Row rows[] = {
        { [] { return new UpdateButtonDisable(); }, { "This software updater will update your Firmware", "Device: ", "", false, 0.0 } },
        { [] { return new UpdateButtonDisable(); }, { "This software updater will update your Firmware", "Device: ", "", false, 0.0 } },
        { [&] { return new ProductInfoResponse (product); }, { product, "Device: ", "", false, 0.0 } },
        { [] { return new DeviceFound ("Pedal"); }, { product, "Device: Pedal", notInBootMode, false, 0.0 } },
        { [] { return new TextMessage ({}); }, { product, "Device: Pedal", noStatus, false, 0.0 } },
        // "boot" in any case is the boot loader: the status stays as it was.
        { [] { return new DeviceFound ("Pedal BOOT"); }, { product, "Device: Pedal BOOT", noStatus, false, 0.0 } },
        { [] { return new DeviceFound ("Pedal boot"); }, { product, "Device: Pedal boot", noStatus, false, 0.0 } },
        { [] { return new UpdateButtonEnable(); }, { product, "Device: Pedal boot", noStatus, true, 0.0 } },
        { [] { return new UpdateButtonEnable(); }, { product, "Device: Pedal boot", noStatus, true, 0.0 } },
        { [] { return new TextMessage (StatusTexts::erasing); }, { product, "Device: Pedal boot", erasing, true, 0.0 } },
        { [] { return new ProgressUpdate (0.5); }, { product, "Device: Pedal boot", erasing, true, 0.5 } },
        { [] { return new DeviceNotFound(); }, { product, "Device: Not found", erasing, true, 0.5 } },
        // Codes the panel does not handle change nothing.
        { [] { return new NextPackageResponse (0, 1, { 0xF0, 0xF7 }); }, { product, "Device: Not found", erasing, true, 0.5 } },
        { [] { return new UpdateStatus (UpdateStatus::failed); }, { product, "Device: Not found", erasing, true, 0.5 } },
        { [] { return new HelpResponse ("help"); }, { product, "Device: Not found", erasing, true, 0.5 } },
    };

    int rowNumber = 0;
    for (auto& row : rows)
    {
        deliver (row.make());
        // Rows count from 0, so "row 3" in a failure is the first one that finds a device.
        expectShown (shown(), row.expected, "row " + std::to_string (rowNumber++));
    }
    EXPECT_TRUE (journal.empty()) << "view messages never post anything back";
}

TEST_F (PanelFixture, LaysOutItsChildrenAt650)
{
    EXPECT_EQ (panel.getProductLabel().getBounds(), juce::Rectangle<int> (10, 15, 630, 50));
    EXPECT_EQ (panel.getHelpButton().getBounds(), juce::Rectangle<int> (546, 2, 94, 30));
    EXPECT_EQ (panel.getDeviceLabel().getBounds(), juce::Rectangle<int> (10, 65, 630, 30));
    EXPECT_EQ (panel.getStatusLabel().getBounds(), juce::Rectangle<int> (10, 95, 630, 30));
    EXPECT_EQ (panel.getUpdateButton().getBounds(), juce::Rectangle<int> (546, 165, 94, 30));
    EXPECT_EQ (panel.getProgressBar().getBounds(), juce::Rectangle<int> (10, 165, 536, 30));
    // 10 + 536 = 546, the button's x, so no gap is left between bar and button.
    EXPECT_EQ (panel.getProgressBar().getRight(), panel.getUpdateButton().getX());

    // The caption sits right above the bar, with its x and width.
    const auto caption = panel.getProgressLabel().getBounds();
    EXPECT_EQ (caption.getBottom(), 165);
    EXPECT_EQ (caption.getX(), 10);
    EXPECT_EQ (caption.getWidth(), 536);
}

TEST_F (PanelFixture, TheBarComesToRestAtEachProgressAndAtARewind)
{
    // The bar's timer runs while it moves and stops once it shows the value:
    // an idle window, a full bar after an update included, repaints nothing.
    const auto restsAt = [this] (double value) {
        // Both conditions are needed: a bar that has not started yet also is not gliding, and one
        // passing the value may still be moving.
        return testsupport::runLoopUntil ([&] { return ! panel.getProgressBar().isGliding() && panel.getProgressBar().getShownValue() == value; }, 20000);
    };

    for (const auto progress : { 0.05, 0.55, 0.99, 1.0 })
    {
        deliver (new ProgressUpdate (progress));
        EXPECT_TRUE (restsAt (progress)) << "the bar never came to rest at " << progress;
    }

    // The bar rests at 1.0 here, so the rewind covers its whole length.
    panel.getUpdateButton().triggerClick();
    testsupport::drainMessages();
    EXPECT_TRUE (restsAt (0.0)) << "a click rewinds the bar, which then rests";
}

TEST_F (PanelFixture, ButtonClicksPostRequests)
{
    // A progress other than 0 makes the rewind visible; from 0.0 the check after the click would
    // pass without one.
    deliver (new ProgressUpdate (0.5));

    panel.getUpdateButton().triggerClick();
    // JUCE's triggerClick is asynchronous: the click itself is handled in the loop, and so is the
    // request it posts.
    testsupport::drainMessages();
    EXPECT_EQ (panel.getProgress(), 0.0) << "a click rewinds the bar before the request goes";

    panel.getHelpButton().triggerClick();
    testsupport::drainMessages();

    // Fatal, because the next two lines index the journal. The order of its entries is the order
    // of the clicks.
    ASSERT_EQ (journal.size(), 2u);
    EXPECT_EQ (journal[0].type, UpdateRequest::typeCode);
    EXPECT_EQ (journal[1].type, HelpRequest::typeCode);

    // A disabled Update button posts nothing.
    deliver (new UpdateButtonDisable());
    panel.getUpdateButton().triggerClick();
    testsupport::drainMessages();
    // The count still covers the two earlier requests, so 2 means that this click added nothing.
    EXPECT_EQ (journal.size(), 2u);
}

TEST_F (PanelFixture, EveryStatusTextFitsTheStatusLineWhole)
{
    // The status line has room for one line: a text too long for it, even
    // squeezed as far as the label squeezes it, loses its end to "...", and
    // the end is where a text says what to do. The MIDI system's texts as a
    // Debian system shows them.
    auto& label = panel.getStatusLabel();
    const auto font = label.getLookAndFeel().getLabelFont (label);
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    // Rounds down to whole lines: an area 28 high with a font 15 high gives 1. The minimum of 1
    // covers a font taller than the area.
    const auto lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));

    const juce::String texts[] = { StatusTexts::succeeded, StatusTexts::failed, StatusTexts::erasing, StatusTexts::updating, StatusTexts::notInBootMode,
                                   StatusTexts::morePedals, StatusTexts::silentBeforeErase, StatusTexts::pedalPortInUse, StatusTexts::pedalPortSilent,
                                   StatusTexts::noPedalPort, StatusTexts::midiSystemMissing ("/dev/snd/seq"), StatusTexts::midiSystemRefused ("/dev/snd/seq", "audio", true),
                                   StatusTexts::midiSystemRefused ("/dev/snd/seq", "root", false) };

    for (const auto& text : texts)
    {
        // The prefix takes up room on the line too, so it is measured together with the text.
        const auto line = StatusTexts::prefix + text;
        juce::GlyphArrangement glyphs;
        // Lays the text out with the label's own font, justification and smallest horizontal
        // scale, so it is squeezed or shortened here as it would be on screen.
        glyphs.addFittedText (font, line, (float) area.getX(), (float) area.getY(), (float) area.getWidth(), (float) area.getHeight(),
                              label.getJustificationType(), lines, label.getMinimumHorizontalScale());

        // Rebuilds the text from the glyphs that were laid out. A shortened line ends in dots
        // instead of its last characters and so no longer equals the original.
        juce::String drawn;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            drawn += juce::String::charToString (glyphs.getGlyph (i).getCharacter());

        EXPECT_EQ (drawn, line) << "width at full size: " << font.getStringWidthFloat (line) << " of " << area.getWidth();
    }
}
