#include "view/HelpContent.h"

namespace view
{

HelpContent::HelpContent (const juce::String& helpText)
{
    editor = std::make_unique<juce::TextEditor> (juce::String(), (juce::juce_wchar) 0);
    addAndMakeVisible (*editor);

    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0e222c));
    editor->setColour (juce::TextEditor::textColourId, juce::Colour (0xffe2e2e2));
    editor->setMultiLine (true, true);
    editor->setReadOnly (true);
    editor->setText (helpText, true);
}

HelpContent::~HelpContent() = default;

void HelpContent::resized()
{
    editor->setBounds (0, 0, getWidth(), getHeight());
}

} // namespace view
