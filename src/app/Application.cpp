#include "app/Application.h"

#include "firmware/FirmwareClass.h"
#include "message/CloseRequest.h"

#include <iostream>

namespace
{
/** Stand-in main window until the updater's own window exists: its close
    button asks the controller to end the program, like the real one. */
class BareWindow final : public juce::DocumentWindow
{
public:
    explicit BareWindow (controller::ControllerIF* controllerToUse)
        : DocumentWindow ("Firmware Updater", juce::Colour (0xff0e222c), juce::DocumentWindow::closeButton, true),
          controller (controllerToUse)
    {
        setUsingNativeTitleBar (true);
        setVisible (true);
        centreWithSize (650, 270);
    }

    void closeButtonPressed() override { controller->post (new message::CloseRequest()); }

private:
    controller::ControllerIF* const controller;
};

bool canOpenDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace

Application::Application() = default;

Application::~Application()
{
    destroyComponents();
}

const juce::String Application::getApplicationName() { return "Varnwell by orvane"; }
const juce::String Application::getApplicationVersion() { return "2.0"; }
bool Application::moreThanOneInstanceAllowed() { return false; }
void Application::anotherInstanceStarted (const juce::String&) {}
void Application::unhandledException (const std::exception*, const juce::String&, int) {}

bool Application::isAutoUpdate (const juce::String& commandLineParameters)
{
    return commandLineParameters.equalsIgnoreCase ("--autoupdate");
}

void Application::initialise (const juce::String& commandLineParameters)
{
    if (! canOpenDisplay())
    {
        // Nothing has been built, so shutdown reports -1.
        std::cerr << "FirmwareUpdater: no display could be opened (is DISPLAY set?)" << std::endl;
        quit();
        return;
    }

    buildComponents (isAutoUpdate (commandLineParameters));

    // The whole life of the program runs inside this loop; it ends when the
    // controller (or the system) asks JUCE to quit.
    juce::MessageManager::getInstance()->runDispatchLoop();
}

void Application::shutdown()
{
    juce::Thread::sleep (200);
    setApplicationReturnValue (controller != nullptr ? controller->getExitCode() : -1);
}

void Application::buildComponents (bool autoUpdate)
{
    firmware = std::make_unique<FirmwareClass>();
    controller = std::make_unique<controller::Controller>();
    mainWindow = std::make_unique<BareWindow> (controller.get());
    model = std::make_unique<model::Model> (controller.get(), firmware.get(), true);

    controller->setModel (model.get());
    controller->start (autoUpdate ? 0 : 1);
}

void Application::destroyComponents()
{
    model.reset();
    mainWindow.reset();
    firmware.reset();
    controller.reset();
}
