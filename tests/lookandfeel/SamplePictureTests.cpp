// One board with every control the look and feel draws, written out as a PNG
// for a person to look at, and checked at chosen points.

#include "support/PixelProbe.h"
#include "lookandfeel/ov_LookAndFeel.h"
#include "support/MessageLoop.h"

#include <memory>

#ifndef LOOKANDFEEL_SAMPLE_PNG
#error "LOOKANDFEEL_SAMPLE_PNG must name the picture to write"
#endif

using namespace laftest;

namespace
{
const juce::Colour background (0xff0e222c); // the main window's background
const juce::Colour titleGrey (0xff595c5d);

/** Every control of the look and feel, in the states worth seeing. */
class SampleBoard final : public juce::Component
{
public:
    SampleBoard()
    {
        setLookAndFeel (&lnf);
        setSize (800, 560);

        window.setLookAndFeel (&lnf);
        window.setUsingNativeTitleBar (false);
        addAndMakeVisible (window);
        window.setBounds (10, 10, 380, 70);

        const std::pair<juce::TextButton*, const char*> buttons[] = {
            { &update, "update" }, { &help, "Help" }, { &toggledOn, "On" }, { &toggledOff, "Off" }, { &left, "Left" }, { &right, "Right" }
        };
        auto x = 10;
        for (const auto& [button, text] : buttons)
        {
            button->setButtonText (text);
            addAndMakeVisible (button);
            button->setBounds (x, 90, button == &left || button == &right ? 70 : 90, 28);
            x = button->getRight() + (button == &left ? 0 : 10);
        }
        help.setEnabled (false);
        toggledOn.setClickingTogglesState (true);
        toggledOn.setToggleState (true, juce::dontSendNotification);
        toggledOff.setClickingTogglesState (true);
        left.setConnectedEdges (juce::Button::ConnectedOnRight);
        right.setConnectedEdges (juce::Button::ConnectedOnLeft);

        deviceLabel.setText ("VelvetStack42 boot", juce::dontSendNotification);
        disabledLabel.setText ("Disabled label", juce::dontSendNotification);
        disabledLabel.setEnabled (false);
        addAndMakeVisible (deviceLabel);
        addAndMakeVisible (disabledLabel);
        deviceLabel.setBounds (10, 130, 300, 24);
        disabledLabel.setBounds (320, 130, 200, 24);

        addAndMakeVisible (progressBar);
        addAndMakeVisible (busyBar);
        progressBar.setBounds (10, 165, 380, 24);
        busyBar.setBounds (400, 165, 380, 24);

        for (auto* box : { &comboBox, &disabledComboBox })
        {
            box->addItem ("VelvetStack42", 1);
            box->addItem ("Other pedal", 2);
            box->setSelectedId (1, juce::dontSendNotification);
            addAndMakeVisible (box);
        }
        disabledComboBox.setEnabled (false);
        comboBox.setBounds (10, 200, 180, 26);
        disabledComboBox.setBounds (200, 200, 180, 26);

        using S = juce::Slider;
        const std::pair<S*, S::SliderStyle> sliders[] = {
            { &horizontal, S::LinearHorizontal }, { &bar, S::LinearBar }, { &twoValue, S::TwoValueHorizontal }, { &threeValue, S::ThreeValueHorizontal }, { &vertical, S::LinearVertical }, { &verticalBar, S::LinearBarVertical }, { &twoValueVertical, S::TwoValueVertical }, { &threeValueVertical, S::ThreeValueVertical }, { &rotary, S::RotaryHorizontalVerticalDrag }, { &disabledRotary, S::RotaryHorizontalVerticalDrag }
        };
        for (const auto& [slider, style] : sliders)
        {
            slider->setSliderStyle (style);
            slider->setTextBoxStyle (S::NoTextBox, true, 0, 0);
            slider->setRange (0.0, 10.0);
            addAndMakeVisible (slider);
        }
        for (auto* slider : { &twoValue, &twoValueVertical })
            slider->setMinAndMaxValues (2.0, 7.0, juce::dontSendNotification);
        for (auto* slider : { &threeValue, &threeValueVertical })
        {
            slider->setMinAndMaxValues (2.0, 8.0, juce::dontSendNotification);
            slider->setValue (5.0, juce::dontSendNotification);
        }
        horizontal.setValue (6.0, juce::dontSendNotification);
        bar.setValue (4.0, juce::dontSendNotification);
        vertical.setValue (3.0, juce::dontSendNotification);
        verticalBar.setValue (7.0, juce::dontSendNotification);
        rotary.setValue (6.5, juce::dontSendNotification);
        disabledRotary.setValue (3.5, juce::dontSendNotification);
        disabledRotary.setEnabled (false);

        horizontal.setBounds (10, 240, 250, 30);
        bar.setBounds (10, 280, 250, 30);
        twoValue.setBounds (10, 320, 250, 30);
        threeValue.setBounds (10, 360, 250, 30);
        vertical.setBounds (280, 240, 30, 150);
        verticalBar.setBounds (320, 240, 30, 150);
        twoValueVertical.setBounds (360, 240, 30, 150);
        threeValueVertical.setBounds (400, 240, 30, 150);
        rotary.setBounds (450, 240, 100, 100);
        disabledRotary.setBounds (560, 240, 100, 100);

        for (auto* tabs : { &topTabs, &leftTabs })
        {
            for (const auto* name : { "One", "Two", "Six" })
                tabs->addTab (name, juce::Colours::orange, -1);
            tabs->setCurrentTabIndex (1);
            addAndMakeVisible (tabs);
        }
        topTabs.setBounds (10, 420, 380, 40);
        leftTabs.setBounds (700, 240, 60, 310);
    }

    ~SampleBoard() override
    {
        window.setLookAndFeel (nullptr);
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (background);
    }

    ov_LookAndFeel lnf;

    juce::DocumentWindow window { "Firmware Updater", background, juce::DocumentWindow::allButtons, false };
    juce::TextButton update, help, toggledOn, toggledOff, left, right;
    juce::Label deviceLabel, disabledLabel;
    double progress = 0.6, busy = -1.0;
    juce::ProgressBar progressBar { progress }, busyBar { busy };
    juce::ComboBox comboBox, disabledComboBox;
    juce::Slider horizontal, bar, twoValue, threeValue, vertical, verticalBar, twoValueVertical, threeValueVertical, rotary, disabledRotary;
    juce::TabbedButtonBar topTabs { juce::TabbedButtonBar::TabsAtTop }, leftTabs { juce::TabbedButtonBar::TabsAtLeft };

private:
    JUCE_DECLARE_NON_COPYABLE (SampleBoard)
};
} // namespace

TEST (SamplePicture, WritesEveryControlToAPictureAndDrawsThemInTheProductColours)
{
    SampleBoard board;
    board.setVisible (true);

    // The busy bar takes its out-of-range value from its timer: wait for the stripes.
    const auto busyArea = board.busyBar.getBounds();
    const auto stripe = mixed (juce::Colours::black, accentBlue, 0.85f);
    juce::Image image;
    const auto stripesShown = [&] {
        image = paintComponent (board);
        return countNear (image, busyArea, stripe, 3) > 0;
    };
    ASSERT_TRUE (testsupport::runLoopUntil (stripesShown, 10000));

    const juce::File file (LOOKANDFEEL_SAMPLE_PNG);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // The file holds exactly what was painted.
    const auto reloaded = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (reloaded.isValid());
    ASSERT_EQ (reloaded.getBounds(), image.getBounds());
    for (auto y = 0; y < image.getHeight(); y += 3)
        for (auto x = 0; x < image.getWidth(); x += 3)
            ASSERT_LE (channelDistance (reloaded.getPixelAt (x, y), image.getPixelAt (x, y)), 1) << x << ", " << y;

    const auto at = [] (const juce::Component& c, int dx, int dy) { return c.getPosition() + juce::Point<int> (dx, dy); };
    const auto check = [&] (juce::Point<int> p, juce::Colour colour, const char* what) { EXPECT_TRUE (pixelIs (image, p.x, p.y, colour)) << what; };

    const auto titleBar = board.window.getTitleBarArea() + board.window.getPosition();
    check (titleBar.getPosition() + juce::Point<int> (4, 4), titleGrey, "title bar");
    check (at (board.update, 5, 14), darkBlue, "button body");
    check (at (board.update, 0, 14), accentBlue, "button outline");
    check (at (board.help, 5, 14), darkBlue, "disabled button body");
    check (at (board.toggledOn, 5, 14), lightGrey, "toggled-on body");
    check (at (board.toggledOff, 5, 14), titleGrey, "toggled-off body");
    check (at (board.left, 69, 0), accentBlue, "square corner where connected");
    check (at (board.progressBar, 5, 12), accentBlue, "progress fill");
    check (at (board.progressBar, 370, 12), juce::Colours::black, "progress background");
    check (at (board.disabledComboBox, 10, 13), slateBlue, "disabled combo box");

    const auto rotaryCentre = board.rotary.getBounds().getCentre();
    check (rotaryCentre + juce::Point<int> (-41, 0), paleGrey, "rotary value at nine o'clock");
    check (rotaryCentre + juce::Point<int> (-5, -49), background, "nothing beyond the ring");
    const auto disabledCentre = board.disabledRotary.getBounds().getCentre();
    check (disabledCentre + juce::Point<int> (-41, 0), slateBlue, "disabled rotary value at nine o'clock");
    check (disabledCentre + juce::Point<int> (41, 0), darkBlue, "disabled rotary remaining at three o'clock");

    auto* frontTab = board.topTabs.getTabButton (1);
    check (at (board.topTabs, frontTab->getX() + 3, frontTab->getHeight() - 3), darkBlue, "front tab");

    EXPECT_GT (inkOver (image, board.deviceLabel.getBounds(), background, paleGrey).strongest, 0.8f) << "label text";
    EXPECT_LT (inkOver (image, board.disabledLabel.getBounds(), background, paleGrey).strongest, 0.3f) << "disabled label text";
    EXPECT_GT (countNear (image, busyArea, juce::Colours::black, 3), busyArea.getWidth() * busyArea.getHeight() / 4) << "busy stripes";
    EXPECT_GT (countNear (image, board.horizontal.getBounds(), juce::Colours::white, 24), 5) << "slider thumb";
}
