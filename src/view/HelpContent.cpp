/*
 * Shows the help text in one text editor that the component owns and stretches over its whole area
 * at every resize.
 */
#include "view/HelpContent.h"

namespace view
{

HelpContent::HelpContent (const juce::String& helpText)
{
    editor = std::make_unique<juce::TextEditor> (juce::String(), (juce::juce_wchar) 0);
    addAndMakeVisible (*editor);

    editor->setColour (juce::TextEditor::backgroundColourId, lookandfeel::Palette::deepBlue);
    editor->setColour (juce::TextEditor::textColourId, lookandfeel::Palette::progressText);
    editor->setMultiLine (true, true);
    editor->setReadOnly (true);
    // Comes after the colours, because a TextEditor gives text the colour set when it is inserted.
    editor->setText (helpText, true);
}

HelpContent::~HelpContent() = default;

void HelpContent::resized()
{
    editor->setBounds (0, 0, getWidth(), getHeight());
}

} // namespace view
