#include "support/WholeProgram.h"

#include "app/Application.h"
#include "controller/ControllerIF.h"
#include "controller/StatusTexts.h"
#include "downloader/DownloaderInterface.h"
#include "message/Messages.h"
#include "midi/Protocol.h"
#include "model/Model.h"
#include "support/ProgramProcess.h"
#include "view/ViewInterface.h"

#include <csignal>

namespace testsupport
{

using controller::StatusTexts;

juce::String statusLine (const char* text)
{
    return StatusTexts::prefix + juce::String (text);
}

bool showsAnOutcome (const juce::String& statusLineText)
{
    return statusLineText == statusLine (StatusTexts::succeeded) || statusLineText == statusLine (StatusTexts::failed);
}

namespace
{
juce::String windowId (const view::MainUI& window)
{
    return windowIdOf (window.getPeer()->getNativeHandle());
}

/** Whether the window manager has framed the window and taken it on, so
    that a close request for it is handled. */
bool isTakenOn (const view::MainUI& window)
{
    return window.getPeer() != nullptr && window.getPeer()->getFrameSizeIfPresent()
           && isManagedByWindowManager (windowId (window));
}

/** Which component a delivery went to, by interface. */
const char* kindOf (const message::Listener& target)
{
    if (dynamic_cast<const view::ViewInterface*> (&target) != nullptr)
        return "view";
    if (dynamic_cast<const model::ModelInterface*> (&target) != nullptr)
        return "model";
    if (dynamic_cast<const downloader::DownloaderInterface*> (&target) != nullptr)
        return "downloader";
    if (dynamic_cast<const controller::ControllerIF*> (&target) != nullptr)
        return "controller";
    return "?";
}
} // namespace

//==============================================================================
void UserDriver::start()
{
    deadline = juce::Time::getMillisecondCounter() + timeout;
    startTimer (20);
}

void UserDriver::timerCallback()
{
    view::MainUI* window = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && window == nullptr; ++i)
        window = dynamic_cast<view::MainUI*> (juce::Desktop::getInstance().getComponent (i));
    if (window == nullptr)
        return;

    auto& panel = window->getUpdater();
    const auto status = panel.getStatusLabel().getText();

    currentWindow = window;

    if (signalWhen && signalledAtMs == 0.0 && signalWhen (panel) && (signalToSend != 0 || isTakenOn (*window)))
        sendSignal();

    // A close that has not reached the controller a second later is asked
    // for again, as a person clicks again when nothing happens; the test
    // reports how often. Seen under load: the first close reached the
    // program's X connection, but JUCE dispatched it only together with
    // the second, when more X traffic woke its loop (an event that Xlib
    // has already read during a round trip waits for the next one).
    if (signalToSend == 0 && signalledAtMs > 0.0 && ! closeArrived
        && juce::Time::getMillisecondCounterHiRes() - lastRequestAtMs > 1000.0)
        requestClose();

    if (clicks && ! clicked && panel.getUpdateButton().isEnabled() && panel.getDeviceLabel().getText().containsIgnoreCase ("boot"))
    {
        clicked = true;
        panel.getUpdateButton().triggerClick();
    }

    const bool outcome = showsAnOutcome (status);
    timedOut = juce::Time::getMillisecondCounter() > deadline;

    if ((outcome && closesOnOutcome) || timedOut || (closeWhen && closeWhen (panel)))
    {
        stopTimer();
        finalStatus = status;
        finalProgress = panel.getProgress();
        deviceLine = panel.getDeviceLabel().getText();
        updateEnabledAtClose = panel.getUpdateButton().isEnabled();
        closeHadArrived = closeArrived;
        window->closeButtonPressed();
    }
}

void UserDriver::sendSignal()
{
    signalledAtMs = juce::Time::getMillisecondCounterHiRes();

    if (signalToSend != 0)
        std::raise (signalToSend);
    else
        requestClose();
}

void UserDriver::requestClose()
{
    if (currentWindow == nullptr || currentWindow->getPeer() == nullptr)
        return;

    lastRequestAtMs = juce::Time::getMillisecondCounterHiRes();
    ++closeRequests;
    runCommand ("wmctrl -i -c " + windowId (*currentWindow));
}

//==============================================================================
int WholeProgram::run (const std::function<void (sim::SimulatedPedal::Config&)>& adjust, const Setting& setting)
{
    const midi::Pacing pacing (setting.pace);

    auto config = sim::SimulatedPedal::Config::forFirmware (firmware);
    adjust (config);
    pedal = std::make_unique<sim::SimulatedPedal> (service, config, pacing);

    auto environment = app::DeviceEnvironment::scaledOver (service, setting.pace);
    environment.standsInForRealService = setting.standsInForRealService;
    if (setting.linkPace > 0.0)
        environment.linkPacing = midi::Pacing (setting.linkPace);
    environment.logFolder = logFolder;
    Application::setDeviceEnvironment (environment);

    const auto observer = message::Listener::addDeliveryObserver ([this] (const message::Listener& target, const message::BaseMessage& m) {
        if (deliveries.size() < 64)
            deliveries.push_back ({ kindOf (target), m.type });
        if (m.type == message::CloseRequest::typeCode && std::string (kindOf (target)) == "controller")
            user.closeArrived = true;
        if (onDelivery)
            onDelivery (kindOf (target), m.type);
    });

    // JUCE allows an application object only where it runs as the program.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    auto app = std::make_unique<Application>();
    user.start();

    app->initialise (setting.commandLine);
    app->shutdown();
    message::Listener::removeDeliveryObserver (observer);
    ending = app->describeEnding();
    return app->getApplicationReturnValue();
}

juce::uint16 WholeProgram::midiId() const
{
    return model::Model::midiIdOf (firmware);
}

std::vector<double> WholeProgram::blockGaps() const
{
    const auto blocks = pedal->getReceived (midi::Protocol::dataBlock);
    std::vector<double> gaps;
    for (size_t i = 1; i < blocks.size(); ++i)
        gaps.push_back (blocks[i].timeMs - blocks[i - 1].timeMs);
    return gaps;
}

} // namespace testsupport
