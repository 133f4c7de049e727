#include "view/HelpWindow.h"

#include "view/WindowIcon.h"

namespace view
{

HelpWindow::HelpWindow (const juce::String& helpText)
    : DocumentWindow ("Firmware Update Help", lookandfeel::Palette::deepBlue, juce::DocumentWindow::closeButton, false)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    content = std::make_unique<HelpContent> (helpText);
    setResizable (true, false);
    setUsingNativeTitleBar (true);
    setContentNonOwned (content.get(), false);
    centreWithSize (550, 400);
    // On the desktop once it is set up, as the main window: put there first,
    // the window system's window was made at 128 x 128 and resized after,
    // and on a busy machine the window manager's late notice of the first
    // size could leave the help at 128 x 128.
    addToDesktop (getDesktopWindowStyleFlags());
    setProductIcon (*this);
    setVisible (true);
}

HelpWindow::~HelpWindow()
{
    // The default look and feel must not outlive its instance here.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    clearContentComponent();
    content.reset();
}

void HelpWindow::closeButtonPressed()
{
    setVisible (false);
}

} // namespace view
