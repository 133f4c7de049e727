#include "controller/Controller.h"

#include "message/Messages.h"

namespace controller
{

using message::postTo;

namespace
{
bool isBootLoaderName (const juce::String& deviceName)
{
    return deviceName.indexOfIgnoreCase ("boot") >= 0;
}

/** Hands the message being delivered on to another listener. */
void passOn (message::Listener* target, const message::BaseMessage& message)
{
    postTo (target, const_cast<message::BaseMessage*> (&message));
}
} // namespace

Controller::Controller() = default;
Controller::~Controller() = default;

void Controller::setModel (model::ModelInterface* modelToUse) { model = modelToUse; }
void Controller::setView (view::ViewInterface* viewToUse) { view = viewToUse; }
void Controller::setDownloader (downloader::DownloaderInterface* downloaderToUse) { downloader = downloaderToUse; }

juce::int32 Controller::getExitCode() const { return exitCode; }

void Controller::start (juce::int32 interactiveFlag)
{
    interactive = interactiveFlag;

    postTo (view, new message::UpdateButtonDisable());
    postTo (model, new message::ProductInfoRequest());
    postTo (model, new message::SVNNumberRequest());
    post (new message::MidiIdRequest());
}

void Controller::processMessage (const message::BaseMessage& message)
{
    if (closed)
        return;

    switch (message.type)
    {
        case message::HelpRequest::typeCode:
        case message::NextPackageRequest::typeCode:
        case message::MidiIdRequest::typeCode:
            passOn (model, message);
            break;

        case message::HelpResponse::typeCode:
        case message::ProductInfoResponse::typeCode:
        case message::TextMessage::typeCode:
        case message::ProgressUpdate::typeCode:
            passOn (view, message);
            break;

        case message::MidiIdResponse::typeCode:
            passOn (downloader, message);
            break;

        case message::CloseRequest::typeCode:
            close();
            break;

        case message::UpdateRequest::typeCode:
            startUpdate();
            postTo (model, new message::UpdateRequest());
            postTo (view, new message::TextMessage ({}));
            break;

        case message::NextPackageResponse::typeCode:
            passOn (downloader, message);
            postTo (view, new message::UpdateButtonDisable());
            break;

        case message::SVNUpdate::typeCode:
        {
            const auto& svn = static_cast<const message::SVNUpdate&> (message);
            svnUpdate (svn.svn, svn.source);
            break;
        }

        case message::DeviceNotFound::typeCode:
            deviceNotFound (message);
            break;

        case message::DeviceFound::typeCode:
            deviceFound (static_cast<const message::DeviceFound&> (message).deviceName);
            break;

        case message::UpdateStatus::typeCode:
            updateStatus (static_cast<const message::UpdateStatus&> (message).status);
            break;

        default:
            break;
    }
}

void Controller::startUpdate()
{
    updateRunning = true;
    postTo (downloader, new message::UpdateRequest());
}

void Controller::close()
{
    // A transfer cut short leaves the pedal half written: that is a failure,
    // whatever the exit code said before the update started.
    if (updateRunning)
        exitCode = -1;

    closed = true;
    downloader = nullptr;
    view = nullptr;
    model = nullptr;

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void Controller::deviceFound (const juce::String& deviceName)
{
    postTo (view, new message::DeviceFound (deviceName));
    postTo (downloader, new message::DeviceFound (deviceName));
    deviceSeen = true;

    if (interactive != 0 || autoUpdateStarted)
    {
        if (isBootLoaderName (deviceName))
            postTo (view, new message::UpdateButtonEnable());
        else
            postTo (view, new message::UpdateButtonDisable());
        return;
    }

    if (isBootLoaderName (deviceName))
    {
        autoUpdateStarted = true;
        startUpdate();
    }
}

void Controller::deviceNotFound (const message::BaseMessage& message)
{
    passOn (view, message);
    postTo (view, new message::UpdateButtonDisable());

    if (interactive == 0 && ! deviceSeen)
    {
        exitCode = -1;
        post (new message::CloseRequest());
    }
}

void Controller::updateStatus (juce::int32 status)
{
    const char* text = nullptr;

    switch (status)
    {
        case 0: text = "Firmware upgrade successful"; break;
        case 1: text = "Firmware upgrade failed. Please try again by closing FW Updater and then rerun"; break;
        case 2: text = "Erasing old FW"; break;
        case 3: text = "Updating to new FW"; break;
        default: return;
    }

    postTo (view, new message::TextMessage (text));

    if (status == 0 || status == 1)
    {
        exitCode = status == 0 ? 0 : -1;
        updateRunning = false;

        if (interactive == 0)
            post (new message::CloseRequest());
    }
}

void Controller::svnUpdate (const juce::String& svn, juce::int32 source)
{
    if (source == message::SVNUpdate::fromDevice)
        deviceSvn = svn;
    else if (source == message::SVNUpdate::fromFirmware)
        firmwareSvn = svn;
    else
        deviceSvn = firmwareSvn = "-1";

    if (deviceSvn == "-1" || firmwareSvn == "-1")
        return;

    if (deviceSvn != firmwareSvn)
    {
        postTo (downloader, new message::SVNNumberRequest());
        return;
    }

    post (new message::ProgressUpdate (1.0));
    post (new message::UpdateStatus (0));
}

} // namespace controller
