// Paints the program's main window in a state the documents show, and writes
// it as a PNG: the program's own application, window, texts and search, over
// the in-process MIDI service with a simulated pedal (as the demo, but with
// the program's title and without the demo's status text), run until the
// window shows that state, then painted into an image. The window's content
// only: the title bar is the desktop's. It needs a display, as the program
// does (scripts/with-display.sh gives one).
//
//   FirmwareUpdaterWindowPicture <state> <file.png>
//
// States:
//   port-in-use   a pedal in its boot loader whose port pair does not open, as
//                 when another program holds it
//
// Exits 0 once the picture is written; 1 when the window never showed the
// state within a minute (it says what the window showed instead) or the file
// could not be written; 2 for a wrong command line.

#include "app/Application.h"
#include "controller/StatusTexts.h"
#include "firmware/FirmwareClass.h"
#include "sim/SimulatedPedal.h"
#include "view/MainUI.h"

#include <functional>
#include <iostream>

namespace
{
struct State
{
    const char* name;
    const char* description;
    /** Brings the pedal (in its boot loader, plugged in) into the state. */
    std::function<void (sim::VirtualMidiService&, const sim::SimulatedPedal&)> arrange;
    /** What the window's device and status lines say once it shows the state. */
    juce::String deviceLine;
    juce::String statusLine;
};

const State states[] = {
    { "port-in-use", "a pedal in its boot loader whose port pair does not open",
      [] (sim::VirtualMidiService& service, const sim::SimulatedPedal& pedal) {
          service.setRefusesToOpen (pedal.getInputPortId(), true);
          service.setRefusesToOpen (pedal.getOutputPortId(), true);
      },
      "Device: Not found", juce::String (controller::StatusTexts::prefix) + controller::StatusTexts::pedalPortInUse },
};

const State* wanted = nullptr;
juce::File pictureFile;
bool pictureWritten = false;

/** Watches the main window from the message loop; once its lines show the
    wanted state, paints it into the picture file and ends the program. Gives
    up after a minute, saying what the window showed. */
class PictureTaker final : public juce::DeletedAtShutdown,
                           private juce::Timer
{
public:
    PictureTaker() { startTimer (50); }

private:
    void timerCallback() override
    {
        view::MainUI* window = nullptr;

        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows() && window == nullptr; ++i)
            window = dynamic_cast<view::MainUI*> (juce::TopLevelWindow::getTopLevelWindow (i));

        const view::Updater* const updater = window != nullptr ? &window->getUpdater() : nullptr;
        const auto device = updater != nullptr ? updater->getDeviceLabel().getText() : juce::String();
        const auto status = updater != nullptr ? updater->getStatusLabel().getText() : juce::String();

        if (device == wanted->deviceLine && status == wanted->statusLine)
        {
            stopTimer();
            write (*window);
            juce::JUCEApplicationBase::quit();
            return;
        }

        if (juce::Time::getMillisecondCounter() - startedMs > 60000)
        {
            stopTimer();
            std::cerr << "FirmwareUpdaterWindowPicture: the window never showed " << wanted->name << " ("
                      << wanted->description << ") within a minute; it showed \"" << device << "\" and \"" << status
                      << "\"" << std::endl;
            juce::JUCEApplicationBase::quit();
        }
    }

    static void write (view::MainUI& window)
    {
        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        pictureFile.deleteFile();
        juce::FileOutputStream stream (pictureFile);
        juce::PNGImageFormat png;

        if (stream.openedOk() && png.writeImageToStream (image, stream))
        {
            stream.flush();
            pictureWritten = ! stream.getStatus().failed();
        }

        if (pictureWritten)
            std::cout << "FirmwareUpdaterWindowPicture: " << wanted->name << ", " << image.getWidth() << " x "
                      << image.getHeight() << ", written to " << pictureFile.getFullPathName() << std::endl;
        else
            std::cerr << "FirmwareUpdaterWindowPicture: could not write " << pictureFile.getFullPathName() << std::endl;
    }

    const juce::uint32 startedMs = juce::Time::getMillisecondCounter();
};

juce::JUCEApplicationBase* createApplication()
{
    // Created on the message thread before the application builds its
    // window; JUCE deletes it at shutdown.
    new PictureTaker();
    return new Application();
}
} // namespace

int main (int argc, char* argv[])
{
    for (const auto& state : states)
        if (argc == 3 && juce::String (argv[1]) == state.name)
            wanted = &state;

    if (wanted == nullptr)
    {
        std::cerr << "usage: FirmwareUpdaterWindowPicture <state> <file.png>; states:" << std::endl;
        for (const auto& state : states)
            std::cerr << "  " << state.name << ": " << state.description << std::endl;
        return 2;
    }

    pictureFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    const FirmwareClass firmware;
    sim::VirtualMidiService service;
    sim::SimulatedPedal pedal (service, sim::SimulatedPedal::Config::forFirmware (firmware));
    wanted->arrange (service, pedal);

    // Its runs are nobody's: their logs go to a folder of their own, removed at the end.
    auto environment = app::DeviceEnvironment::scaledOver (service, 1.0);
    const juce::TemporaryFile logs;
    environment.logFolder = logs.getFile();
    Application::setDeviceEnvironment (environment);

    juce::JUCEApplicationBase::createInstance = &createApplication;
    const char* arguments[] = { argv[0] };
    juce::JUCEApplicationBase::main (1, arguments);
    logs.getFile().deleteRecursively();
    return pictureWritten ? 0 : 1;
}
