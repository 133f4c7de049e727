#pragma once

#include "app/DeviceEnvironment.h"
#include "downloader/StayAwake.h"

#include <functional>
#include <memory>

class FirmwareBaseClass;
namespace controller
{
class Controller;
}
namespace downloader
{
class Downloader;
}
namespace midi
{
class Midi;
class MidiIf;
} // namespace midi
namespace model
{
class Model;
}
namespace view
{
class MainUI;
class ViewInterface;
} // namespace view

namespace app
{

/** The program's components, built and wired in one place: the controller, the
    main window, the model, the MIDI link and the downloader, over the ports and
    clocks of a DeviceEnvironment. The application builds its graph here, and so
    do the test rig that runs whole updates and the benchmark, so that a change
    of the graph is made once and they all run it.

    Built, started and destroyed on the message thread. */
class ObjectGraph final
{
public:
    /** What a graph is built for beyond its environment. The program sets the
        mode only; the rest serves the tests and the benchmark. */
    struct Options
    {
        /** Unattended (--autoupdate): the update starts by itself and the run
            ends with its outcome. */
        bool autoUpdate = false;
        /** The transfer in which the pedal reports the erase done and
            acknowledges every block; the program does not use it. */
        bool acknowledgedTransfer = false;
        /** The pedal's version answer is a number (the program's), not text. */
        bool numericVersion = true;
        /** Stands where the main window is for the controller, so that a whole
            update runs without a window; not owned, and it must outlive the
            graph. Null: the program's main window. */
        view::ViewInterface* viewStandIn = nullptr;
        /** Puts a watcher between the downloader and the link: given the link,
            it returns what the downloader talks to instead, which must pass
            every call on. The graph keeps it. Unset: the link itself. */
        std::function<std::unique_ptr<midi::MidiIf> (midi::MidiIf& link)> watchLink;
        /** Stands for the system's request to stay awake during the update,
            called on the transfer thread. Unset: the system's own
            (downloader::StayAwake::systemRequest). */
        downloader::StayAwake::Request stayAwake;
    };

    /** Builds every component over `firmware` (not owned; it must outlive the
        graph) and introduces them to each other; nothing is sent yet. */
    ObjectGraph (const FirmwareBaseClass& firmware, const DeviceEnvironment& environment, const Options& options);

    /** Tears down in the one safe order: the transfer thread before the link it
        uses, the link's input callbacks before the model and the window, the
        controller last. */
    ~ObjectGraph();

    /** Stops the transfer and waits for its thread to end, then tells the
        controller whether it had written to the pedal: the program's first
        step once its message loop has ended, before the verdict. */
    void stopTransfer();

    /** Keeps a build that must not update these pedals from ever starting
        (refusalFor), then starts the controller in the graph's mode. */
    void start();

    /** Why this build must not update pedals over these ports, or empty when it
        may: a build that carries the placeholder image never writes to ports
        that can lead to a real pedal. */
    [[nodiscard]] static juce::String refusalFor (const FirmwareBaseClass& firmware, const DeviceEnvironment& environment);

    [[nodiscard]] controller::Controller& getController() const { return *controller; }
    /** Null when a stand-in took the window's place. */
    [[nodiscard]] view::MainUI* getMainWindow() const { return mainWindow.get(); }
    [[nodiscard]] model::Model& getModel() const { return *model; }
    [[nodiscard]] midi::Midi& getLink() const { return *link; }
    [[nodiscard]] downloader::Downloader& getDownloader() const { return *downloader; }

private:
    const FirmwareBaseClass& firmware;
    const juce::String refusal;
    const bool autoUpdate;

    // Owned here alone; the components only hold plain pointers to each other,
    // valid because the destructor takes them down in order.
    std::unique_ptr<controller::Controller> controller;
    std::unique_ptr<view::MainUI> mainWindow;
    std::unique_ptr<model::Model> model;
    std::unique_ptr<midi::Midi> link;
    std::unique_ptr<midi::MidiIf> linkWatcher;
    std::unique_ptr<downloader::Downloader> downloader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ObjectGraph)
};

} // namespace app
