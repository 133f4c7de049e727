#pragma once

#include "lookandfeel/ov_LookAndFeel.h"
#include "view/SettlingProgressBar.h"
#include "view/ViewInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

/** The panel that fills the main window: the product sentence, the device and
    status lines, the progress bar and the "update" and "Help" buttons. Turns
    view messages into what it shows and its clicks into requests for the
    controller. Installs the program's look and feel as the default. */
class Updater final : public juce::Component,
                      public juce::Button::Listener,
                      public ViewInterface
{
public:
    explicit Updater (controller::ControllerIF* controllerToUse);
    ~Updater() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button*) override {}
    void processMessage (const message::BaseMessage& message) override;

    // What the panel shows, for the windows around it and for checks.
    /** The look and feel this panel owns and makes JUCE's default while it lives. */
    [[nodiscard]] const juce::LookAndFeel& getOwnLookAndFeel() const { return lookAndFeel; }
    [[nodiscard]] juce::TextButton& getUpdateButton() const { return *updateButton; }
    [[nodiscard]] juce::TextButton& getHelpButton() const { return *helpButton; }
    [[nodiscard]] SettlingProgressBar& getProgressBar() const { return *progressBar; }
    [[nodiscard]] juce::Label& getProgressLabel() const { return *progressLabel; }
    [[nodiscard]] juce::Label& getProductLabel() const { return *productLabel; }
    [[nodiscard]] juce::Label& getStatusLabel() const { return *statusLabel; }
    [[nodiscard]] juce::Label& getDeviceLabel() const { return *deviceLabel; }
    [[nodiscard]] double getProgress() const { return progress; }
    /** When the panel was first painted (juce::Time::getMillisecondCounterHiRes),
        or 0 before that: how soon a person sees the window filled. */
    [[nodiscard]] double getFirstPaintMs() const { return firstPaintMs; }

private:
    // The bar glides to this value when told it changed (on the message thread).
    double progress = 0.0;
    double firstPaintMs = 0.0;
    std::unique_ptr<juce::TextButton> updateButton;
    std::unique_ptr<SettlingProgressBar> progressBar;
    std::unique_ptr<juce::Label> progressLabel;
    std::unique_ptr<juce::TextButton> helpButton;
    std::unique_ptr<juce::Label> productLabel;
    std::unique_ptr<juce::Label> statusLabel;
    std::unique_ptr<juce::Label> deviceLabel;
    ov_LookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Updater)
};

} // namespace view
