#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/DeviceEnvironment.h"

class FirmwareBaseClass;
namespace app
{
class ObjectGraph;
class RunLog;
class SignalWatcher;
} // namespace app

/** The program's root object. Decides the mode from the command line, has the
    components built and started, runs the message loop itself inside
    `initialise`, and turns the controller's outcome into the exit code. Only
    one instance runs at a time. */
class Application final : public juce::JUCEApplication
{
public:
    Application();
    ~Application() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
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

    /** How the run ended, in one line; an unattended run writes it to standard
        error when it ends. */
    [[nodiscard]] juce::String describeEnding() const;

private:
    void buildComponents (bool autoUpdate);
    void startLog();
    void destroyComponents();

    // The components, destroyed after the message loop has ended; the graph
    // refers to the firmware, which goes after it.
    std::unique_ptr<FirmwareBaseClass> firmware;
    std::unique_ptr<app::ObjectGraph> graph;

    std::unique_ptr<app::SignalWatcher> signalWatcher;
    std::unique_ptr<app::RunLog> runLog;
    bool autoUpdateMode;
    juce::String startFailure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Application)
};
