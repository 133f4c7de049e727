#include "view/HelpWindow.h"

#include "view/WindowIcon.h"

namespace view
{

HelpWindow::HelpWindow (const juce::String& helpText)
    : DocumentWindow ({}, ov_Palette::deepBlue, juce::DocumentWindow::closeButton, true)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    content = std::make_unique<HelpContent> (helpText);
    setResizable (true, false);
    setUsingNativeTitleBar (true);
    setContentNonOwned (content.get(), false);
    centreWithSize (550, 400);
    setName ("Firmware Update Help");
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
