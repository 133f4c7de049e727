// The updater as a person can watch it without hardware: the same application
// and components, wired to an in-process MIDI service with a simulated pedal in
// its boot loader behind it. It keeps the protocol's real pauses unless asked.
//
// FIRMWARE_UPDATER_DEMO_PEDAL picks the pedal's behaviour:
//   boot (default)  a pedal in its boot loader that takes the update
//   none            no pedal at all
//   running         a pedal running its firmware (no "boot" in its name)
//   never-returns   the pedal does not come back after its restart
//   wrong-version   the pedal reports another version after its restart
//   corrupt-block   one data block arrives damaged, so the pedal keeps its old firmware
// FIRMWARE_UPDATER_DEMO_PACE scales every pause (1.0, the default, is real time);
// the link's waits for an answer are never cut below half, so that a loaded
// machine still hears the pedal in time.
// FIRMWARE_UPDATER_DEMO_TRACE=1 prints on standard output what the simulated
// pedal goes through ("demo pedal: erasing", "demo pedal: receiving blocks",
// "demo pedal: restarted"), for a person or a test watching from outside.
// FIRMWARE_UPDATER_DEMO_REPORT_STARTUP=1 prints when the message loop first
// finds the main window showing, when the window's panel was first painted and
// when the device line names the pedal (CLOCK_MONOTONIC, microseconds), then
// quits: the benchmark times the program's start-up with it.
//
// The demo's window says what it is: its title is "Firmware Updater (demo:
// simulated pedal)" and its first status text says that a simulated pedal
// answers, so that a screenshot or a window left open is never taken for the
// program. The program's own window and texts are not touched.

#include "app/Application.h"
#include "app/ProcessEnd.h"
#include "app/RunLog.h"
#include "app/SignalWatcher.h"
#include "firmware/FirmwareClass.h"
#include "message/TextMessage.h"
#include "midi/Protocol.h"
#include "sim/SimulatedPedal.h"
#include "sim/TestImage.h"
#include "view/MainUI.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

namespace
{
constexpr const char* demoWindowTitle = "Firmware Updater (demo: simulated pedal)";
constexpr const char* demoStatusText = "Demo: this drives a simulated pedal, not a real one";

/** Gives the application's main window the demo's title and posts it the
    demo's first status text. Runs as the first message the loop delivers: the
    application has built its window by then, and no answer to what the
    controller asked at start has been posted yet, so any status the window
    is sent later comes after this one and replaces it. */
void markWindowAsDemo()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
    {
        if (auto* window = dynamic_cast<view::MainUI*> (juce::TopLevelWindow::getTopLevelWindow (i)))
        {
            window->setName (demoWindowTitle);
            // On the heap: messages are reference-counted and passed on.
            window->post (new message::TextMessage (demoStatusText));
        }
    }
}

juce::String environmentValue (const char* name, const char* fallback)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
    return value.isNotEmpty() ? value : juce::String (fallback);
}

long long monotonicMicroseconds()
{
    // The monotonic clock (CLOCK_MONOTONIC on Linux), which the benchmark reads too.
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return (long long) std::chrono::duration_cast<std::chrono::microseconds> (sinceStart).count();
}

/** Watches, from the message loop, for the main window on the screen, its
    first paint and its device line naming the pedal; reports them and ends the
    program. */
class StartupReporter final : public juce::DeletedAtShutdown,
                              private juce::Timer
{
public:
    StartupReporter() { startTimer (1); }

private:
    void timerCallback() override
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        {
            auto* window = dynamic_cast<view::MainUI*> (juce::TopLevelWindow::getTopLevelWindow (i));

            if (window == nullptr || ! window->isShowing() || window->getPeer() == nullptr)
                continue;

            if (! windowReported)
            {
                std::cout << "window-showing " << monotonicMicroseconds() << std::endl;
                windowReported = true;
            }

            // The panel notes when it was painted; the loop may only get here
            // long after, so the moment is carried over to this clock.
            if (const auto paintedMs = window->getUpdater().getFirstPaintMs(); ! paintReported && paintedMs > 0.0)
            {
                const auto agoUs = (long long) ((juce::Time::getMillisecondCounterHiRes() - paintedMs) * 1000.0);
                std::cout << "window-painted " << monotonicMicroseconds() - agoUs << std::endl;
                paintReported = true;
            }

            const auto line = window->getUpdater().getDeviceLabel().getText();

            if (paintReported && line.containsIgnoreCase ("boot"))
            {
                std::cout << "device-line " << monotonicMicroseconds() << " " << line << std::endl;
                stopTimer();
                juce::JUCEApplicationBase::quit();
            }
        }
    }

    bool windowReported = false;
    bool paintReported = false;
};

juce::JUCEApplicationBase* createApplication()
{
    // Created on the message thread, before the application builds its window;
    // JUCE deletes it at shutdown, while its timers still run.
    if (environmentValue ("FIRMWARE_UPDATER_DEMO_REPORT_STARTUP", "").isNotEmpty())
        new StartupReporter();

    // Queued before anything the application posts while it builds its window.
    juce::MessageManager::callAsync (markWindowAsDemo);

    return new Application();
}

/** Prints each stage of the pedal once, as it reaches it. */
class PedalTrace final
{
public:
    explicit PedalTrace (const sim::SimulatedPedal& pedalToWatch)
        : pedal (pedalToWatch), watcher ([this] { watch(); })
    {
    }

    ~PedalTrace()
    {
        stopping = true;
        watcher.join();
    }

private:
    void watch()
    {
        const char* stages[] = { "erasing", "receiving blocks", "restarted" };
        int reached = 0;

        while (! stopping && reached < 3)
        {
            const bool next = reached == 0   ? pedal.countReceived (midi::Protocol::erase) > 0
                              : reached == 1 ? pedal.countReceived (midi::Protocol::dataBlock) > 0
                                             : pedal.hasRestarted();
            if (next)
                std::cout << "demo pedal: " << stages[reached++] << std::endl;
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    const sim::SimulatedPedal& pedal;
    std::atomic<bool> stopping { false };
    std::thread watcher;
};

/** The demo's whole run: its simulated pedal, its MIDI service and the
    application over them. Returns the exit code once all of it is gone. */
int runDemo (int argc, char* argv[])
{
    const auto scenario = environmentValue ("FIRMWARE_UPDATER_DEMO_PEDAL", "boot");
    const auto scale = environmentValue ("FIRMWARE_UPDATER_DEMO_PACE", "1.0").getDoubleValue();

    if (scale <= 0.0 || scale > 10.0)
    {
        std::cerr << "FirmwareUpdaterDemo: FIRMWARE_UPDATER_DEMO_PACE must be above 0 and at most 10" << std::endl;
        return 255;
    }

    const juce::StringArray scenarios { "boot", "none", "running", "never-returns", "wrong-version", "corrupt-block" };
    if (! scenarios.contains (scenario))
    {
        std::cerr << "FirmwareUpdaterDemo: unknown FIRMWARE_UPDATER_DEMO_PEDAL '" << scenario << "' (one of: "
                  << scenarios.joinIntoString (", ") << ")" << std::endl;
        return 255;
    }

    const midi::Pacing pacing (scale);
    const FirmwareClass firmware;

    sim::VirtualMidiService service;
    std::unique_ptr<sim::SimulatedPedal> pedal;

    if (scenario != "none")
    {
        auto config = sim::SimulatedPedal::Config::forFirmware (firmware);
        config.startsInBootLoader = scenario != "running";
        config.comesBack = scenario != "never-returns";
        if (scenario == "wrong-version")
            config.reportedVersion = (juce::uint32) firmware.getFirmwareId() + 1;
        if (scenario == "corrupt-block") // one in the middle of the image
            config.corruptBlock = juce::jmax (1, (sim::TestImage::split (firmware.getImageData(), firmware.getImageSize()).size() - 1) / 2);

        pedal = std::make_unique<sim::SimulatedPedal> (service, config, pacing);
    }

    // Its runs are not the user's: their logs stay beside the program's, apart.
    auto environment = app::DeviceEnvironment::scaledOver (service, scale);
    environment.logFolder = app::RunLog::defaultFolder().getSiblingFile ("demo-logs");
    Application::setDeviceEnvironment (environment);

    std::unique_ptr<PedalTrace> trace;
    if (pedal != nullptr && environmentValue ("FIRMWARE_UPDATER_DEMO_TRACE", "0") == "1")
        trace = std::make_unique<PedalTrace> (*pedal);

    juce::JUCEApplicationBase::createInstance = &createApplication;

#if JUCE_WINDOWS
    // JUCE reads the command line from Windows itself there.
    juce::ignoreUnused (argc, argv);
    return juce::JUCEApplicationBase::main();
#else
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
#endif
}
} // namespace

// As the program's entry point (src/main/FirmwareUpdaterMain.cpp): the demo
// links the same Windows MIDI code (winmm, and under Wine Wine's MIDI driver
// with it) and ends the same way, through app::endProcess, once its pedal,
// its service and the application are gone; under Wine on a machine with a
// MIDI sequencer a normal exit could end it with SIGSEGV (docs/windows.md).
int main (int argc, char* argv[])
{
    // As the program's: a standard error that leads nowhere must not end the
    // run, and from before the static initialisers (SignalWatcher.cpp).
    app::SignalWatcher::ignoreBrokenPipes();
    return app::endProcess (runDemo (argc, argv));
}
