#include <gtest/gtest.h>

#include "controller/StatusTexts.h"
#include "message/Messages.h"
#include "support/MessageLoop.h"
#include "support/PixelProbe.h"
#include "support/ProgramProcess.h"
#include "support/RecordingPartners.h"
#include "view/MainUI.h"

using namespace message;
using controller::StatusTexts;
using testsupport::Journal;

namespace
{
int countHelpWindows()
{
    int count = 0;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (dynamic_cast<view::HelpWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
            ++count;
    return count;
}

/** The X window id of a window on the desktop. */
juce::String nativeWindowId (const juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? testsupport::windowIdOf (peer->getNativeHandle()) : juce::String();
}

/** Once the window manager has framed the window, its frame and client area
    together are the window's 650 x 270. Close, resize and move requests wait
    until it has also taken the window on. */
bool isFramedAtItsSize (const view::MainUI& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;

    const auto frame = peer->getFrameSizeIfPresent();
    if (! frame)
        return false;

    const auto outer = frame->addedTo (window.getBounds());
    return outer.getWidth() == 650 && outer.getHeight() == 270 && testsupport::isManagedByWindowManager (nativeWindowId (window));
}

struct MainWindowFixture : public ::testing::Test
{
    MainWindowFixture() { testsupport::drainMessages(); }

    void deliver (std::initializer_list<BaseMessage*> messages)
    {
        for (auto* m : messages)
            window->post (m);
        testsupport::drainMessages();
    }

    Journal journal;
    testsupport::RecordingController controller { journal };
    std::unique_ptr<view::MainUI> window = std::make_unique<view::MainUI> (&controller);
    /** Where the window asked to stand, before the window manager had a say. */
    const juce::Rectangle<int> requested = window->getBounds();
};
} // namespace

TEST_F (MainWindowFixture, IsAFixedCentredWindowFilledByThePanel)
{
    EXPECT_EQ (window->getName(), "Firmware Updater");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getContentComponent(), &window->getUpdater());

    auto* constrainer = window->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 650);
    EXPECT_EQ (constrainer->getMaximumWidth(), 650);
    EXPECT_EQ (constrainer->getMinimumHeight(), 270);
    EXPECT_EQ (constrainer->getMaximumHeight(), 270);

    // The window manager frames it: 650 x 270 outside, the panel filling the
    // client area inside the frame.
    ASSERT_TRUE (testsupport::runLoopUntilShown (
        *window, [&] { return isFramedAtItsSize (*window); }, 20000))
        << "the window manager never framed the window at 650 x 270; client area " << window->getBounds().toString();
    // It asks for the middle of the screen. Where it ends up is the window
    // manager's choice: openbox centres it in the free area, which is
    // elsewhere while another test's window is open.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // (Centred as 650 x 270 with the frame, or as the client area when JUCE
    // already knows the frame: within the frame's size either way.)
    EXPECT_NEAR (requested.getCentreX(), screen.getCentreX(), 30) << "asked for " << requested.toString();
    EXPECT_NEAR (requested.getCentreY(), screen.getCentreY(), 30) << "asked for " << requested.toString();
    const auto settled = window->getBounds();
    EXPECT_EQ (window->getUpdater().getBounds(), window->getLocalBounds());
    EXPECT_EQ (window->getUpdater().getWidth(), window->getWidth()) << "laid out at the width the window manager leaves it";
    EXPECT_EQ (window->getUpdater().getUpdateButton().getRight(), window->getUpdater().getWidth() - 10) << "the button sits at the right edge";

    // The user's resizes (through the window manager, or a drag that goes
    // through the constrainer) leave it as it is. A move sent after the resize
    // is the barrier: once the window has moved, the resize has been handled.
    // By this window's own id: other tests' windows may carry the same title.
    const auto id = nativeWindowId (*window);
    testsupport::runCommand ("xdotool windowsize " + id + " 900 700");
    testsupport::runCommand ("xdotool windowmove " + id + " 40 30");
    ASSERT_TRUE (testsupport::runLoopUntilShown (
        *window, [&] { return window->getScreenPosition() != settled.getPosition(); }, 20000))
        << "the window manager never moved the window";
    EXPECT_EQ (window->getBounds().getWidth(), settled.getWidth());
    EXPECT_EQ (window->getBounds().getHeight(), settled.getHeight());

    window->setBoundsConstrained (window->getBounds().withSize (300, 100));
    EXPECT_EQ (window->getBounds().getWidth(), settled.getWidth());
    EXPECT_EQ (window->getBounds().getHeight(), settled.getHeight());
    EXPECT_EQ (window->getUpdater().getBounds(), window->getLocalBounds());
}

TEST_F (MainWindowFixture, PassesViewMessagesToThePanelBehindWhatIsQueued)
{
    window->post (new TextMessage (StatusTexts::erasing));
    window->post (new DeviceFound ("Pedal boot"));
    window->post (new UpdateButtonDisable());
    testsupport::drainMessages();

    EXPECT_EQ (window->getUpdater().getStatusLabel().getText(), StatusTexts::prefix + juce::String (StatusTexts::erasing));
    EXPECT_EQ (window->getUpdater().getDeviceLabel().getText(), "Device: Pedal boot");
    EXPECT_FALSE (window->getUpdater().getUpdateButton().isEnabled());
    EXPECT_EQ (window->getHelpWindow(), nullptr);

    // The window queues what it passes on: "A", posted to the window first,
    // reaches the panel after "B", posted straight to the panel.
    window->post (new TextMessage ("A"));
    window->getUpdater().post (new TextMessage ("B"));
    testsupport::drainMessages();
    EXPECT_EQ (window->getUpdater().getStatusLabel().getText(), StatusTexts::prefix + juce::String ("A"));
}

TEST_F (MainWindowFixture, CloseButtonPostsOneCloseRequestPerPressAndStaysOpen)
{
    window->closeButtonPressed();
    window->closeButtonPressed();
    testsupport::drainMessages();
    EXPECT_EQ (journal.size(), 2u);

    // The window manager's close, as the user's title-bar button sends it,
    // once the window manager has taken the window on.
    ASSERT_TRUE (testsupport::runLoopUntilShown (
        *window, [&] { return isFramedAtItsSize (*window); }, 20000))
        << "the window was never framed";
    // Asked again when it has not arrived a second later, as a person clicks
    // again: JUCE may leave an X event that Xlib has already read waiting
    // until more X traffic comes in. Each request that arrives is one more.
    size_t requests = 0;
    bool arrived = false;
    for (const auto end = juce::Time::getMillisecondCounter() + 20000; ! arrived && juce::Time::getMillisecondCounter() < end;)
    {
        testsupport::runCommand ("wmctrl -i -c " + nativeWindowId (*window));
        ++requests;
        arrived = testsupport::runLoopUntil ([&] { return journal.size() > 2; }, 1000);
    }
    ASSERT_TRUE (arrived) << "the close request never arrived";

    // A barrier behind the requests: the window manager hands a move on after
    // every close asked for before it, so once the window has moved, each
    // close has reached the window and what it posted is queued.
    const auto beforeTheMove = window->getScreenPosition();
    testsupport::runCommand ("xdotool windowmove --relative " + nativeWindowId (*window) + " 17 0");
    ASSERT_TRUE (testsupport::runLoopUntilShown (
        *window, [&] { return window->getScreenPosition() != beforeTheMove; }, 20000))
        << "the window manager never moved the window";
    testsupport::drainMessages();

    ASSERT_EQ (journal.size(), 2 + requests);
    for (auto& d : journal)
        EXPECT_EQ (d.type, CloseRequest::typeCode);
    EXPECT_TRUE (window->isVisible());
}

TEST_F (MainWindowFixture, EachHelpResponseReplacesTheHelpWindow)
{
    deliver ({ new HelpResponse ("first text") });
    ASSERT_NE (window->getHelpWindow(), nullptr);
    EXPECT_EQ (countHelpWindows(), 1);

    // Hidden, not deleted.
    window->getHelpWindow()->closeButtonPressed();
    EXPECT_FALSE (window->getHelpWindow()->isVisible());
    EXPECT_EQ (countHelpWindows(), 1);
    window->getHelpWindow()->setSize (300, 200);

    deliver ({ new HelpResponse ("second text") });
    EXPECT_EQ (countHelpWindows(), 1);
    auto* help = window->getHelpWindow();
    ASSERT_NE (help, nullptr);
    EXPECT_TRUE (help->isVisible());
    EXPECT_EQ (help->getContent().getEditor().getText(), "second text");
    // A new window, at its own size, once the window manager's notices about
    // it have come in (on a loaded machine one may still tell of its size
    // before the window was sized).
    const auto atItsSize = [help] { return help->getContentComponent()->getWidth() == 550 && help->getContentComponent()->getHeight() == 400; };
    EXPECT_TRUE (testsupport::runLoopUntilShown (*help, atItsSize, 10000)) << "a new window, at its own size; it is " << help->getContentComponent()->getBounds().toString();
}

TEST_F (MainWindowFixture, TheDefaultLookAndFeelIsAlwaysOneThatLives)
{
    const auto defaultLook = [] { return &juce::LookAndFeel::getDefaultLookAndFeel(); };
    EXPECT_EQ (defaultLook(), &window->getUpdater().getOwnLookAndFeel()) << "the panel's";

    deliver ({ new HelpResponse ("first text") });
    EXPECT_EQ (defaultLook(), &window->getHelpWindow()->getOwnLookAndFeel()) << "the help window's";

    deliver ({ new HelpResponse ("second text") });
    EXPECT_EQ (defaultLook(), &window->getHelpWindow()->getOwnLookAndFeel()) << "the newest help window's, not the deleted one's";

    // Its owners gone, JUCE's own look and feel is the default again.
    window.reset();
    EXPECT_EQ (dynamic_cast<const ov_LookAndFeel*> (defaultLook()), nullptr) << "a deleted window's look and feel left as the default";
}

TEST (HelpWindow, ShowsTheTextReadOnlyAndWrapped)
{
    const juce::String text = "\nFirmware Update Procedure.\nA line long enough that it has to wrap when the window is narrowed to a small width, "
                              "rather than being cut at the edge of the text area.\n";
    view::HelpWindow help (text);

    EXPECT_EQ (help.getName(), "Firmware Update Help");
    EXPECT_TRUE (help.isVisible());
    EXPECT_TRUE (help.isUsingNativeTitleBar());
    EXPECT_EQ (help.getContentComponent()->getWidth(), 550);
    EXPECT_EQ (help.getContentComponent()->getHeight(), 400);

    auto& editor = help.getContent().getEditor();
    EXPECT_EQ (editor.getText(), text);
    EXPECT_TRUE (editor.isMultiLine());
    EXPECT_TRUE (editor.isReadOnly());
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), testsupport::deepBlue);
    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), testsupport::progressText);
    EXPECT_EQ (editor.getBounds(), help.getContentComponent()->getLocalBounds());

    // Typing changes nothing.
    editor.grabKeyboardFocus();
    for (auto key : { juce::KeyPress ('x', {}, 'x'), juce::KeyPress (juce::KeyPress::backspaceKey), juce::KeyPress (juce::KeyPress::returnKey),
                      juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0) })
        editor.keyPressed (key);
    EXPECT_EQ (editor.getText(), text);

    // Narrowing wraps: the text grows taller instead of being cut.
    const auto wideHeight = editor.getTextHeight();
    help.setSize (200, 400);
    EXPECT_TRUE (testsupport::runLoopUntil ([&] { return editor.getTextHeight() > wideHeight; }, 10000)) << "the text never wrapped";
    EXPECT_EQ (editor.getWidth(), help.getContentComponent()->getWidth());
    EXPECT_LE (editor.getTextWidth(), editor.getWidth());

    help.closeButtonPressed();
    EXPECT_FALSE (help.isVisible());
}

TEST_F (MainWindowFixture, PicturesOfTheMainStates)
{
    const juce::File outputDir (TEST_OUTPUT_DIR);
    outputDir.createDirectory();

    const juce::String product = "This software updater will update your VelvetStack42 firmware to version 1.0.8";
    struct State
    {
        const char* name;
        std::vector<std::function<BaseMessage*()>> messages;
        double expectedProgress;
    };
    const State states[] = {
        { "start", { [] { return new UpdateButtonDisable(); }, [&] { return new ProductInfoResponse (product); } }, 0.0 },
        { "device-found", { [] { return new DeviceFound ("VelvetStack42 boot"); }, [] { return new UpdateButtonEnable(); } }, 0.0 },
        { "erasing", { [] { return new TextMessage ({}); }, [] { return new UpdateButtonDisable(); }, [] { return new TextMessage (StatusTexts::erasing); }, [] { return new ProgressUpdate (0.05); } }, 0.05 },
        { "mid-transfer", { [] { return new TextMessage (StatusTexts::updating); }, [] { return new ProgressUpdate (0.55); } }, 0.55 },
        { "success", { [] { return new ProgressUpdate (1.0); }, [] { return new TextMessage (StatusTexts::succeeded); } }, 1.0 },
        { "failure", { [] { return new TextMessage (StatusTexts::failed); } }, 1.0 },
    };

    auto& panel = window->getUpdater();
    for (auto& state : states)
    {
        for (auto& make : state.messages)
            window->post (make());
        testsupport::drainMessages();

        // The bar (10, 165, 536 x 30) glides towards its new value: filled up
        // to it, black after it.
        const auto bar = panel.getProgressBar().getBounds();
        const int filledTo = bar.getX() + (int) (state.expectedProgress * bar.getWidth());
        const auto snapshot = [&] { return window->createComponentSnapshot (panel.getBoundsInParent(), true, 1.0f); };
        const auto barShowsItsValue = [&] (const juce::Image& image) {
            const bool filled = state.expectedProgress <= 0.02 || image.getPixelAt (juce::jmax (bar.getX() + 2, filledTo - 3), bar.getY() + 2) == testsupport::accentBlue;
            const bool emptyAfter = state.expectedProgress >= 0.98 || image.getPixelAt (juce::jmin (filledTo + 3, bar.getRight() - 3), bar.getY() + 2) == testsupport::black;
            return filled && emptyAfter;
        };
        EXPECT_TRUE (testsupport::runLoopUntil ([&] { return barShowsItsValue (snapshot()); }, 10000)) << state.name << ": the bar never reached its value";

        // The window paints the background that shows through the panel.
        const auto image = snapshot();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, *outputDir.getChildFile (juce::String ("main-window-") + state.name + ".png").createOutputStream()));

        if (state.expectedProgress > 0.02)
        {
            EXPECT_EQ (image.getPixelAt (bar.getX() + 2, bar.getY() + 2), testsupport::accentBlue) << state.name;
        }
        if (state.expectedProgress < 0.98)
        {
            EXPECT_EQ (image.getPixelAt (juce::jmin (filledTo + 3, bar.getRight() - 3), bar.getY() + 2), testsupport::black) << state.name;
        }
        // The window's background shows where no child lies.
        EXPECT_EQ (image.getPixelAt (5, image.getHeight() - 5), testsupport::deepBlue) << state.name;
    }
}
