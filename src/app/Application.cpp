#include "app/Application.h"

#include "app/DisplayConnection.h"
#include "app/InstanceLock.h"
#include "app/ObjectGraph.h"
#include "app/RunLog.h"
#include "app/SignalWatcher.h"
#include "controller/Controller.h"
#include "firmware/FirmwareClass.h"
#include "midi/Midi.h"

#include <cstdlib>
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
} // namespace

Application::Application()
    : autoUpdateMode (isAutoUpdate (getCommandLineParameters()))
{
    // Before anything is written: a second copy turned away writes its
    // verdict too.
    app::SignalWatcher::ignoreBrokenPipes();
}

Application::~Application()
{
    destroyComponents();
}

const juce::String Application::getApplicationName() { return name; }
// The version is the project's, as CMake gives it to JUCE.
const juce::String Application::getApplicationVersion() { return JUCE_APPLICATION_VERSION_STRING; }
bool Application::moreThanOneInstanceAllowed() { return false; }
void Application::anotherInstanceStarted (const juce::String&) {}
void Application::unhandledException (const std::exception*, const juce::String&, int) {}

juce::String Application::instanceLockName()
{
    return "FirmwareUpdater single instance: " + juce::String (name);
}

bool Application::initialiseApp()
{
    // JUCE's lock alone lets a copy started by another user run beside this
    // one (see app::InstanceLock). A copy that finds this lock taken ends as
    // one that JUCE's lock turns away: nothing is built and no log started,
    // and shutdown reports -1 and "another instance is already running".
    instanceLock = std::make_unique<app::InstanceLock> (instanceLockName());

    if (instanceLock->isTakenElsewhere())
    {
        DBG ("Another instance is running - quitting...");
        return false;
    }

    // JUCE's lock, then initialise. JUCEApplication's own step, private to
    // it, adds nothing to its base's in JUCE 7 but the Mac menu bar.
#if JUCE_MAC || JUCE_MAJOR_VERSION != 7
#error "check what JUCEApplication::initialiseApp adds here, and do it"
#endif
    return juce::JUCEApplicationBase::initialiseApp(); // NOLINT(bugprone-parent-virtual-call): see above
}

bool Application::isAutoUpdate (const juce::String& commandLineParameters)
{
    return commandLineParameters.equalsIgnoreCase ("--autoupdate");
}

void Application::setDeviceEnvironment (const app::DeviceEnvironment& environment)
{
    deviceEnvironment() = environment;
}

void Application::initialise (const juce::String& commandLineParameters)
{
    signalWatcher = std::make_unique<app::SignalWatcher>();
    autoUpdateMode = isAutoUpdate (commandLineParameters);
    startLog();

    // Before JUCE opens the display: see app::DisplayConnection.
    displayConnection = std::make_unique<app::DisplayConnection>();

    if (! canOpenDisplay())
    {
        // Nothing is built, so shutdown reports -1.
        startFailure = "no display could be opened (is DISPLAY set?)";
        quit();
        return;
    }

    displayConnection->watch ([this] { endOnLostDisplay(); });

    buildComponents (autoUpdateMode);

    if (runLog != nullptr)
    {
        runLog->write ("MIDI ports at the start:\n" + graph->getLink().describePorts());
        runLog->watchMessages();
    }

    // The whole life of the program runs inside this loop; it ends when the
    // controller (or the system) asks JUCE to quit.
    juce::MessageManager::getInstance()->runDispatchLoop();
}

void Application::shutdown()
{
    // The loop has ended on a close, a signal or an outcome: the transfer
    // stops first, so that nothing goes to the pedal after that (a check
    // before the erase is cut short), and the verdict below says what it
    // had sent.
    if (graph != nullptr)
        graph->stopTransfer();

    // What was last sent to the pedal gets time to leave the MIDI service
    // before the destructor closes the ports.
    juce::Thread::sleep (200);
    const auto exitCode = graph != nullptr ? graph->getController().getExitCode() : -1;
    setApplicationReturnValue (exitCode);

    // The verdict in words as well as in the code: for a script, for a person
    // at a terminal, and for support.
    // The log's first: standard error may lead nowhere (a pipe whose reader
    // has gone) and must not cost the log its last line.
    const auto ending = describeEnding();

    if (runLog != nullptr)
        runLog->writeVerdict ("verdict: " + ending + " (exit code " + juce::String (exitCode) + ")");

    std::cerr << "FirmwareUpdater: " << ending << std::endl;

    // No more traffic to watch: the components go next. The log waits for
    // its writer a bounded time (RunLog::exitWaitMs), never for the disk.
    runLog.reset();
}

void Application::endOnLostDisplay()
{
    // Inside Xlib, which must not be returned to (app::DisplayConnection):
    // the same ending as after the loop, then the process ends here, its
    // windows left to the system.
    shutdown();
    std::cerr.flush();
    std::_Exit (getApplicationReturnValue());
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

    if (graph == nullptr)
        return "another instance is already running";

    auto text = graph->getController().describeOutcome();

    if (const auto signal = app::SignalWatcher::getSignal(); signal != 0)
        text = "interrupted by " + app::SignalWatcher::signalName (signal) + "; " + text;

    if (app::DisplayConnection::wasLost())
        text = "the connection to the display was lost; " + text;

    return text;
}

void Application::buildComponents (bool autoUpdate)
{
    firmware = std::make_unique<FirmwareClass>();
    app::ObjectGraph::Options options;
    options.autoUpdate = autoUpdate;
    graph = std::make_unique<app::ObjectGraph> (*firmware, deviceEnvironment(), options);
    graph->start();
}

void Application::destroyComponents()
{
    runLog.reset();
    graph.reset();
    firmware.reset();
    signalWatcher.reset();
    displayConnection.reset();
}
