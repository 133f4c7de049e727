#pragma once

#include "view/HelpWindow.h"
#include "view/Updater.h"

namespace view
{

/** The main window, "Firmware Updater", 650 x 270, filled by the updater panel.
    As the view it keeps HelpResponse for itself (a new help window each time)
    and passes every other message on to the panel. Its close button asks the
    controller to end the program. */
class MainUI final : public ViewInterface,
                     public juce::DocumentWindow
{
public:
    explicit MainUI (controller::ControllerIF* controllerToUse);
    ~MainUI() override;

    void processMessage (const message::BaseMessage& message) override;
    void closeButtonPressed() override;

    [[nodiscard]] Updater& getUpdater() const { return *updater; }
    [[nodiscard]] HelpWindow* getHelpWindow() const { return helpWindow.get(); }

private:
    std::unique_ptr<Updater> updater;
    std::unique_ptr<HelpWindow> helpWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainUI)
};

} // namespace view
