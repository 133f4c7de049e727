#include "app/Application.h"

#include "app/RunLog.h"
#include "app/SignalWatcher.h"
#include "controller/Controller.h"
#include "downloader/Downloader.h"
#include "firmware/FirmwareClass.h"
#include "midi/Midi.h"
#include "model/Model.h"
#include "view/MainUI.h"

#include <iostream>

namespace
{
app::DeviceEnvironment& deviceEnvironment()
{
    static app::DeviceEnvironment environment;
    return environment;
}

bool canOpenDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

constexpr const char* placeholderRefusal = "This build has no real firmware: rebuild it with a release FIRMWARE_IMAGE";
} // namespace

Application::Application()
    : autoUpdateMode (isAutoUpdate (getCommandLineParameters()))
{
}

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

void Application::setDeviceEnvironment (const app::DeviceEnvironment& environment)
{
    deviceEnvironment() = environment;
}

juce::String Application::refusalFor (const FirmwareBaseClass& firmwareToCheck, const app::DeviceEnvironment& environment)
{
    const bool realPedalsReachable = environment.ports == nullptr || environment.standsInForRealService;
    return firmwareToCheck.isPlaceholder() && realPedalsReachable ? juce::String (placeholderRefusal) : juce::String();
}

void Application::initialise (const juce::String& commandLineParameters)
{
    signalWatcher = std::make_unique<app::SignalWatcher>();
    autoUpdateMode = isAutoUpdate (commandLineParameters);
    startLog();

    if (! canOpenDisplay())
    {
        // Nothing is built, so shutdown reports -1.
        startFailure = "no display could be opened (is DISPLAY set?)";
        quit();
        return;
    }

    buildComponents (autoUpdateMode);

    if (runLog != nullptr)
    {
        runLog->write ("MIDI ports at the start:\n" + midi->describePorts());
        runLog->watchMessages();
    }

    // The whole life of the program runs inside this loop; it ends when the
    // controller (or the system) asks JUCE to quit.
    juce::MessageManager::getInstance()->runDispatchLoop();
}

void Application::shutdown()
{
    // The loop has ended; what was last sent to the pedal gets time to leave
    // the MIDI service before the destructor closes the ports.
    juce::Thread::sleep (200);
    const auto exitCode = controller != nullptr ? controller->getExitCode() : -1;
    setApplicationReturnValue (exitCode);

    // The verdict in words as well as in the code: for a script, for a person
    // at a terminal, and for support.
    const auto ending = describeEnding();
    std::cerr << "FirmwareUpdater: " << ending << std::endl;

    if (runLog != nullptr)
        runLog->write ("verdict: " + ending + " (exit code " + juce::String (exitCode) + ")");

    // No more traffic to watch: the components go next.
    runLog.reset();
}

void Application::startLog()
{
    const auto& environment = deviceEnvironment();
    runLog = std::make_unique<app::RunLog> (environment.logFolder != juce::File() ? environment.logFolder : app::RunLog::defaultFolder());

    const FirmwareClass carried;
    runLog->write ("FirmwareUpdater " + getApplicationVersion() + ", " + (autoUpdateMode ? "unattended (--autoupdate)" : "interactive")
                   + ", started " + juce::Time::getCurrentTime().toISO8601 (true));
    runLog->write ("firmware: " + carried.getProductName() + " " + carried.getFirmwareVersion() + ", id " + juce::String (carried.getFirmwareId())
                   + ", " + juce::String ((juce::int64) carried.getImageSize()) + " bytes, SHA-256 " + app::RunLog::imageDigest()
                   + (carried.isPlaceholder() ? ", placeholder (no real firmware)" : ", release"));
    runLog->writeManifest();
}

juce::String Application::describeEnding() const
{
    if (startFailure.isNotEmpty())
        return startFailure;

    if (controller == nullptr)
        return "another instance is already running";

    auto text = controller->describeOutcome();

    if (const auto signal = app::SignalWatcher::getSignal(); signal != 0)
        text = "interrupted by " + app::SignalWatcher::signalName (signal) + "; " + text;

    return text;
}

void Application::buildComponents (bool autoUpdate)
{
    const auto& environment = deviceEnvironment();

    firmware = std::make_unique<FirmwareClass>();
    controller = std::make_unique<controller::Controller>();
    mainWindow = std::make_unique<view::MainUI> (controller.get());
    model = std::make_unique<model::Model> (controller.get(), firmware.get(), true);

    if (environment.ports != nullptr)
        midi = std::make_unique<midi::Midi> (false, *environment.ports, environment.linkPacing);
    else
        midi = std::make_unique<midi::Midi> (false);

    downloader = std::make_unique<downloader::Downloader> (controller.get(), midi.get(), autoUpdate, false, false, true, environment.transferPacing);

    controller->setModel (model.get());
    controller->setView (mainWindow.get());
    controller->setDownloader (downloader.get());

    if (const auto refusal = refusalFor (*firmware, environment); refusal.isNotEmpty())
        controller->refuseUpdates (refusal);

    controller->start (autoUpdate ? 0 : 1);
}

void Application::destroyComponents()
{
    runLog.reset();
    // The transfer thread ends before the link it uses; the link's input
    // callbacks end before the model and the windows go.
    downloader.reset();
    midi.reset();
    model.reset();
    mainWindow.reset();
    firmware.reset();
    controller.reset();
    signalWatcher.reset();
}
