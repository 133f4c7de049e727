#include "controller/Controller.h"

#include "controller/StatusTexts.h"
#include "message/Messages.h"

#include <algorithm>

namespace controller
{

using message::passOn;
using message::postTo;

namespace
{
// JUCE's bar rounds its percentage: from 0.995 it reads "100%", and people
// take that as done. Only the confirmed update may show it.
constexpr double highestUnconfirmedProgress = 0.99;
} // namespace

Controller::Controller() = default;
Controller::~Controller() = default;

void Controller::setModel (model::ModelInterface* modelToUse) { model = modelToUse; }
void Controller::setView (view::ViewInterface* viewToUse) { view = viewToUse; }
void Controller::setDownloader (downloader::DownloaderInterface* downloaderToUse) { downloader = downloaderToUse; }

void Controller::refuseUpdates (const juce::String& reason)
{
    refusal = reason;
    phase = Phase::refused;
}

juce::int32 Controller::getExitCode() const
{
    switch (phase)
    {
        case Phase::confirmed:
            return 0;
        case Phase::searching:
        case Phase::refused:
        case Phase::notStarted:
            // Nothing was sent: a window closed meanwhile is no failure, but
            // an unattended run that updated nothing is.
            return mode == Mode::interactive ? 0 : -1;
        case Phase::running:
        case Phase::failed:
            break;
    }

    return -1;
}

juce::String Controller::describeOutcome() const
{
    switch (phase)
    {
        case Phase::confirmed:
            return "update confirmed: the pedal reports firmware " + deviceSvn;
        case Phase::refused:
            return "no update: " + refusal;
        case Phase::failed:
            return (failureWroteNothing ? "no update: " : "update failed: ") + failure;
        case Phase::running:
            return "update not confirmed: it was cut short, so the pedal may hold an incomplete firmware";
        case Phase::searching:
        case Phase::notStarted:
            break;
    }

    if (startProblem.isNotEmpty())
        return "no update: " + startProblem;

    switch (seen)
    {
        case Sighting::nothing:
            return "no update: no pedal found";
        case Sighting::pedal:
            return "no update: the pedal is not in its boot loader";
        case Sighting::bootLoader:
            break;
    }

    return "no update was started";
}

void Controller::start (juce::int32 interactiveFlag)
{
    mode = interactiveFlag != 0 ? Mode::interactive : Mode::unattended;

    postTo (view, new message::UpdateButtonDisable());
    postTo (model, new message::ProductInfoRequest());
    postTo (model, new message::SVNNumberRequest());
    post (new message::MidiIdRequest());

    if (refusal.isNotEmpty())
    {
        postTo (view, new message::TextMessage (refusal));

        if (mode == Mode::unattended)
            post (new message::CloseRequest());
    }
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
            passOn (view, message);
            break;

        case message::ProgressUpdate::typeCode:
            if (const auto progress = static_cast<const message::ProgressUpdate&> (message).progress;
                phase != Phase::confirmed && progress > highestUnconfirmedProgress)
                postTo (view, new message::ProgressUpdate (highestUnconfirmedProgress));
            else
                passOn (view, message);
            break;

        case message::MidiIdResponse::typeCode:
            passOn (downloader, message);
            break;

        case message::CloseRequest::typeCode:
            close();
            break;

        case message::UpdateRequest::typeCode:
            // A second click while one update is queued or runs would send the
            // image twice; a refused build never starts one.
            if (phase == Phase::running || phase == Phase::refused)
                break;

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
            deviceNotFound (static_cast<const message::DeviceNotFound&> (message));
            break;

        case message::DeviceFound::typeCode:
            deviceFound (static_cast<const message::DeviceFound&> (message).deviceName);
            break;

        case message::UpdateStatus::typeCode:
            updateStatus (static_cast<const message::UpdateStatus&> (message));
            break;

        default:
            break;
    }
}

void Controller::startUpdate()
{
    phase = Phase::running;
    startProblem = {};
    // Only a number read after this request can confirm it.
    deviceSvn = message::SVNUpdate::noNumber;
    postTo (downloader, new message::UpdateRequest());
}

void Controller::fail (const juce::String& reason, bool wroteNothing)
{
    phase = Phase::failed;
    failure = reason;
    failureWroteNothing = wroteNothing;
}

void Controller::close()
{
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
    const auto bootLoader = message::DeviceFound::namesBootLoader (deviceName);
    seen = std::max (seen, bootLoader ? Sighting::bootLoader : Sighting::pedal);
    startProblem = {};

    // A later search (the pedal plugged in or restarted meanwhile) finding a
    // boot loader: what the status said about the earlier one is over.
    if (searchReports++ > 0 && mode == Mode::interactive && bootLoader)
        postTo (view, new message::TextMessage ({}));

    if (phase == Phase::refused)
    {
        postTo (view, new message::UpdateButtonDisable());
        return;
    }

    // Unattended, only the first pedal found starts an update by itself.
    if (mode == Mode::interactive || phase != Phase::searching)
    {
        if (bootLoader)
            postTo (view, new message::UpdateButtonEnable());
        else
            postTo (view, new message::UpdateButtonDisable());
        return;
    }

    if (bootLoader)
    {
        startUpdate();
        return;
    }

    // Unattended, nothing will put this pedal into its boot loader: a script
    // waiting for the outcome gets it now.
    post (new message::CloseRequest());
}

void Controller::deviceNotFound (const message::DeviceNotFound& message)
{
    passOn (view, message);
    postTo (view, new message::UpdateButtonDisable());

    // Why no pedal may be updated (none found, and what the ports showed; or
    // more than one): the reason is the status, and the verdict of a run that
    // ends here. It changes neither the exit code nor what ends a run. A
    // later search without a reason clears what the status said before.
    startProblem = message.reason;
    if (message.reason.isNotEmpty())
        postTo (view, new message::TextMessage (message.reason));
    else if (searchReports > 0 && mode == Mode::interactive)
        postTo (view, new message::TextMessage ({}));
    ++searchReports;

    // The outcome says why: nothing was written, so no failure is recorded.
    if (mode == Mode::unattended && seen == Sighting::nothing)
        post (new message::CloseRequest());
}

void Controller::updateStatus (const message::UpdateStatus& message)
{
    using message::UpdateStatus;
    const auto status = message.status;
    const char* text = nullptr;

    switch (status)
    {
        case UpdateStatus::succeeded:
            // Only the confirmation below posts it; a success the pedal did not
            // confirm is no success.
            if (phase != Phase::confirmed)
                return;
            text = StatusTexts::succeeded;
            break;
        case UpdateStatus::failed:
            text = StatusTexts::failed;
            break;
        case UpdateStatus::erasing:
            text = StatusTexts::erasing;
            break;
        case UpdateStatus::updating:
            text = StatusTexts::updating;
            break;
        case UpdateStatus::notStarted:
            updateNotStarted();
            return;
        default:
            return;
    }

    postTo (view, new message::TextMessage (text));

    // A refused build sends nothing: no report changes its verdict.
    if (phase == Phase::refused)
        return;

    // Any report of the transfer means the pedal is being written, however
    // the update began: from here on only a confirmation is a success.
    if ((status == UpdateStatus::erasing || status == UpdateStatus::updating) && (phase == Phase::searching || phase == Phase::notStarted))
        phase = Phase::running;

    if (status == UpdateStatus::failed)
    {
        if (message::SVNUpdate::isNumber (deviceSvn) && message::SVNUpdate::isNumber (firmwareSvn) && deviceSvn != firmwareSvn)
            fail ("version mismatch: the pedal reports firmware " + deviceSvn + ", this update carries " + firmwareSvn);
        else
            fail (describeFailure (message.cause), message.cause == UpdateStatus::Cause::transferNotStarted);
    }

    if ((status == UpdateStatus::succeeded || status == UpdateStatus::failed) && mode == Mode::unattended)
        post (new message::CloseRequest());
}

juce::String Controller::describeFailure (message::UpdateStatus::Cause cause)
{
    using Cause = message::UpdateStatus::Cause;

    switch (cause)
    {
        case Cause::sendStalled:
            return "a send to the pedal did not complete within its limit, so nothing more was sent";
        case Cause::transferNotStarted:
            return "the transfer could not be started, so nothing was sent";
        case Cause::portVanished:
            return "the pedal's MIDI port vanished during the transfer";
        case Cause::notAcknowledged:
            return "the pedal did not acknowledge the erase or a data block";
        case Cause::notBack:
            return "the pedal did not come back after its restart";
        case Cause::otherPedalsAnswered:
            return "more than one pedal answered after the restart, so the written one could not be told apart";
        case Cause::noVersionAnswer:
            return "the pedal came back but did not answer the version request";
        case Cause::silentBeforeErase:
            return StatusTexts::silentBeforeErase;
        case Cause::transferError:
            return "the transfer stopped on an unexpected error, so the pedal may hold an incomplete firmware";
        case Cause::unknown:
        default:
            return "the pedal did not come back and report the new firmware's version";
    }
}

void Controller::transferStopped (bool eraseSent)
{
    if (phase != Phase::running || eraseSent)
        return;

    // Nothing of this update reached the pedal. A failed update before it
    // may have left an incomplete firmware: that stays the verdict.
    phase = failure.isNotEmpty() && ! failureWroteNothing ? Phase::failed : Phase::notStarted;
    startProblem = StatusTexts::stoppedBeforeErase;
}

void Controller::updateNotStarted()
{
    // Nothing was sent: the pedal held did not answer when the update was to
    // begin. What the search finds now is shown, and nothing starts by itself.
    // A failed update before this one may have left the pedal with an
    // incomplete firmware: that stays the verdict.
    phase = failure.isNotEmpty() && ! failureWroteNothing ? Phase::failed : Phase::notStarted;
    startProblem = StatusTexts::silentBeforeErase;
    postTo (view, new message::TextMessage (StatusTexts::silentBeforeErase));
    postTo (view, new message::UpdateButtonDisable());

    if (mode == Mode::unattended)
    {
        post (new message::CloseRequest());
        return;
    }

    // The search begins anew, as at the start: through the model's MIDI id.
    post (new message::MidiIdRequest());
}

void Controller::svnUpdate (const juce::String& svn, juce::int32 source)
{
    if (source == message::SVNUpdate::fromDevice)
        deviceSvn = svn;
    else if (source == message::SVNUpdate::fromFirmware)
        firmwareSvn = svn;
    else
        deviceSvn = firmwareSvn = message::SVNUpdate::noNumber;

    if (! message::SVNUpdate::isNumber (deviceSvn) || ! message::SVNUpdate::isNumber (firmwareSvn))
        return;

    if (deviceSvn != firmwareSvn)
    {
        postTo (downloader, new message::SVNNumberRequest());
        return;
    }

    // A refused build has written nothing that a number could confirm.
    if (phase == Phase::refused)
        return;

    // Decided here, not when the status below is handled: a close queued in
    // between must not turn a confirmed update into a failure.
    phase = Phase::confirmed;
    failure = {};

    post (new message::ProgressUpdate (1.0));
    post (new message::UpdateStatus (message::UpdateStatus::succeeded));
}

} // namespace controller
