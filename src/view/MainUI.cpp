#include "view/MainUI.h"

#include "message/Messages.h"
#include "view/PaintNow.h"
#include "view/WindowIcon.h"

namespace view
{

MainUI::MainUI (controller::ControllerIF* controllerToUse)
    : ViewInterface (controllerToUse),
      DocumentWindow ("Firmware Updater", lookandfeel::Palette::deepBlue, juce::DocumentWindow::closeButton, false)
{
    updater = std::make_unique<Updater> (controllerToUse);
    // The native title bar is chosen before the window is first shown: chosen
    // after, JUCE maps a window of its own, then replaces it with a framed one,
    // and a close request sent to the first is lost.
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setContentNonOwned (updater.get(), false);
    centreWithSize (650, 270);
    setResizeLimits (650, 270, 650, 270);
    // On the desktop once the window is settled: on it from the start, JUCE
    // replaced the window system's window three times while the lines above
    // set it up, and the window manager mapped it at 128 x 128 and resized it
    // after, which costs the first paint a wait (see paintOnScreenNow).
    addToDesktop (getDesktopWindowStyleFlags());
    // Before the window manager first sees the window, so that a dock shows
    // the product from the start.
    setProductIcon (*this);
    setVisible (true);
    // Filled at once: the message loop may first be busy for a while (the
    // first pedal search), and an empty window looks like a hung program.
    paintOnScreenNow (*this, 1000);
}

MainUI::~MainUI()
{
    helpWindow.reset();
    clearContentComponent();
    updater.reset();
}

void MainUI::processMessage (const message::BaseMessage& message)
{
    if (message.type == message::HelpResponse::typeCode)
    {
        // The new window first, then the old one goes.
        auto next = std::make_unique<HelpWindow> (static_cast<const message::HelpResponse&> (message).text);
        helpWindow = std::move (next);
        return;
    }

    message::passOn (updater.get(), message);
}

void MainUI::closeButtonPressed()
{
    controller->post (new message::CloseRequest());
}

} // namespace view
