#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/DeviceEnvironment.h"

class FirmwareBaseClass;
namespace app
{
class DisplayConnection;
class InstanceLock;
class ObjectGraph;
class RunLog;
class SignalWatcher;
} // namespace app

/** The program's root object. Decides the mode from the command line, has the
    components built and started, runs the message loop itself inside
    `initialise`, and turns the controller's outcome into the exit code. Only
    one instance runs at a time on the machine, whichever user starts it: a
    second one ends at once with -1 (see `initialiseApp`). */
class Application final : public juce::JUCEApplication
{
public:
    Application();
    ~Application() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    /** Takes the machine-wide `app::InstanceLock` before JUCE takes its own
        lock and calls `initialise`; a copy that finds it taken ends there, as
        one that JUCE turns away does. */
    bool initialiseApp() override;
    void initialise (const juce::String& commandLineParameters) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void unhandledException (const std::exception*, const juce::String& sourceFilename, int lineNumber) override;

    /** True for exactly "--autoupdate", letter case ignored; anything else
        (more words, a blank, nothing) is interactive mode. */
    static bool isAutoUpdate (const juce::String& commandLineParameters);

    /** Sets where the device link's ports and pauses come from; call before JUCE
        creates the application. The program keeps the default. */
    static void setDeviceEnvironment (const app::DeviceEnvironment& environment);

    /** The name JUCE knows the application by. The program and the demo
        share it, and with it their single-instance locks: one of them runs at
        a time. */
    static constexpr const char* name = "Varnwell by orvane";

    /** The name of the program's `app::InstanceLock`. */
    static juce::String instanceLockName();

    /** How the run ended, in one line; an unattended run writes it to standard
        error when it ends. */
    [[nodiscard]] juce::String describeEnding() const;

private:
    void buildComponents (bool autoUpdate);
    void startLog();
    void destroyComponents();
    [[noreturn]] void endOnLostDisplay();

    // Held for the whole run, and let go last, once the components (and
    // with them the MIDI ports) are gone.
    std::unique_ptr<app::InstanceLock> instanceLock;

    // The components, destroyed after the message loop has ended; the graph
    // refers to the firmware, which goes after it.
    std::unique_ptr<FirmwareBaseClass> firmware;
    std::unique_ptr<app::ObjectGraph> graph;

    std::unique_ptr<app::SignalWatcher> signalWatcher;
    std::unique_ptr<app::DisplayConnection> displayConnection;
    std::unique_ptr<app::RunLog> runLog;
    bool autoUpdateMode;
    juce::String startFailure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Application)
};
