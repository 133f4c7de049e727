#pragma once

#include "lookandfeel/ov_LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

/** Fills the help window: a read-only, word-wrapped text area with the help text. */
class HelpContent final : public juce::Component
{
public:
    explicit HelpContent (const juce::String& helpText);
    ~HelpContent() override;

    void resized() override;

    [[nodiscard]] juce::TextEditor& getEditor() const { return *editor; }

private:
    std::unique_ptr<juce::TextEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpContent)
};

} // namespace view
