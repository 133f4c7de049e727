#pragma once

#include "lookandfeel/ov_LookAndFeel.h"
#include "view/HelpContent.h"

namespace view
{

/** "Firmware Update Help": shows the help text, 550 x 400, centred. Its close
    button hides it; the main window deletes it when the next one replaces it. */
class HelpWindow final : public juce::DocumentWindow
{
public:
    explicit HelpWindow (const juce::String& helpText);
    ~HelpWindow() override;

    void closeButtonPressed() override;

    [[nodiscard]] HelpContent& getContent() const { return *content; }
    /** The look and feel this window owns and makes JUCE's default while it lives. */
    [[nodiscard]] const juce::LookAndFeel& getOwnLookAndFeel() const { return lookAndFeel; }

private:
    std::unique_ptr<HelpContent> content;
    ov_LookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpWindow)
};

} // namespace view
