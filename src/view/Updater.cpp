/*
 * Builds the updater's panel and links it to the controller in both directions. Clicks leave as
 * posted requests, and what the panel then shows is driven by the messages that come back through
 * processMessage. The progress value is shared with the bar, which holds a reference to it and has
 * to be told of each change. The look and feel is installed before the children exist and
 * withdrawn in the destructor.
 */
#include "view/Updater.h"

#include "controller/StatusTexts.h"
#include "message/Messages.h"

namespace view
{

Updater::Updater (controller::ControllerIF* controllerToUse)
    : ViewInterface (controllerToUse)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    updateButton = std::make_unique<juce::TextButton> ("update", "click here to update the product");
    addAndMakeVisible (*updateButton);
    updateButton->addListener (this);
    // Marks the left edge as joined to a neighbour: resized ends the progress bar exactly where
    // this button starts.
    updateButton->setConnectedEdges (juce::Button::ConnectedOnLeft);

    productLabel = std::make_unique<juce::Label> (juce::String(), "This software updater will update your Firmware");
    addAndMakeVisible (*productLabel);

    progress = 0.0;
    // JUCE's bar, with a timer that rests while the bar shows its value.
    progressBar = std::make_unique<SettlingProgressBar> (progress);
    addAndMakeVisible (*progressBar);

    progressLabel = std::make_unique<juce::Label> (juce::String(), "Update progress:");
    // False puts the label above the bar, not to its left. It follows the bar from then on, so
    // resized does not place it.
    progressLabel->attachToComponent (progressBar.get(), false);

    helpButton = std::make_unique<juce::TextButton> ("Help", "click here to get help");
    addAndMakeVisible (*helpButton);
    helpButton->addListener (this);

    deviceLabel = std::make_unique<juce::Label> (juce::String(), juce::String());
    addAndMakeVisible (*deviceLabel);
    // The application tests take any text other than exactly this one as the sign that a search
    // result is shown.
    deviceLabel->setText ("Device: ", juce::dontSendNotification);

    statusLabel = std::make_unique<juce::Label> (juce::String(), juce::String());
    addAndMakeVisible (*statusLabel);
}

Updater::~Updater()
{
    // The children go before the look and feel they draw with; the default
    // must not point at an instance that is about to die.
    updateButton->removeListener (this);
    helpButton->removeListener (this);
    progressLabel.reset();
    removeAllChildren();

    // The comparison spares a default that something else has installed since, as HelpWindow does.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void Updater::paint (juce::Graphics&)
{
    // The window's background shows through; the children draw the rest.
    if (firstPaintMs == 0.0)
        firstPaintMs = juce::Time::getMillisecondCounterHiRes();
}

void Updater::resized()
{
    const auto w = getWidth();

    productLabel->setBounds (10, 15, w - 20, 50);
    helpButton->setBounds (w - 104, 2, 94, 30);
    deviceLabel->setBounds (10, productLabel->getBottom(), w - 20, 30);
    statusLabel->setBounds (10, deviceLabel->getBottom(), w - 20, 30);
    updateButton->setBounds (w - 104, statusLabel->getBottom() + 40, 94, 30);
    // At a width of 650 the bar runs from 10 to 546 (10 + 536), and the button starts at 650 - 104
    // = 546.
    progressBar->setBounds (10, updateButton->getY(), w - 114, 30);
}

void Updater::buttonClicked (juce::Button* button)
{
    if (button == updateButton.get())
    {
        // After an earlier run the bar drops to empty in one step, since it glides only upwards.
        // If it already shows 0.0, no timer starts.
        progress = 0.0;
        progressBar->valueChanged();
        controller->post (new message::UpdateRequest());
    }
    else if (button == helpButton.get())
    {
        controller->post (new message::HelpRequest());
    }
}

void Updater::processMessage (const message::BaseMessage& message)
{
    switch (message.type)
    {
        case message::ProductInfoResponse::typeCode:
            productLabel->setText (static_cast<const message::ProductInfoResponse&> (message).text, juce::dontSendNotification);
            break;

        case message::UpdateButtonEnable::typeCode:
            updateButton->setEnabled (true);
            break;

        case message::UpdateButtonDisable::typeCode:
            updateButton->setEnabled (false);
            break;

        case message::TextMessage::typeCode:
            statusLabel->setText (controller::StatusTexts::prefix + static_cast<const message::TextMessage&> (message).text, juce::dontSendNotification);
            break;

        case message::ProgressUpdate::typeCode:
            // The bar repaints as it moves; a repaint now would draw the
            // value it shows already.
            progress = static_cast<const message::ProgressUpdate&> (message).progress;
            // A rise from 0.25 to 0.5 takes about 0.25 / 0.0008 = 312 ms. A value that arrives
            // during a glide just moves its destination, as each step reads progress afresh.
            progressBar->valueChanged();
            break;

        case message::DeviceNotFound::typeCode:
            deviceLabel->setText ("Device: Not found", juce::dontSendNotification);
            break;

        case message::DeviceFound::typeCode:
        {
            const auto& name = static_cast<const message::DeviceFound&> (message).deviceName;
            deviceLabel->setText ("Device: " + name, juce::dontSendNotification);

            // A name that is not the boot loader's also replaces the status line with the boot
            // mode hint; otherwise the status stays as it was.
            if (! message::DeviceFound::namesBootLoader (name))
                statusLabel->setText (juce::String (controller::StatusTexts::prefix) + controller::StatusTexts::notInBootMode, juce::dontSendNotification);
            break;
        }

        default:
            break;
    }
}

} // namespace view
