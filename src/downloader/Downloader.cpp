#include "downloader/Downloader.h"

#include "controller/StatusTexts.h"
#include "downloader/TransferTiming.h"
#include "message/Messages.h"
#include "midi/Protocol.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace downloader
{

namespace
{
using Timing = TransferTiming;
using Cause = message::UpdateStatus::Cause;
} // namespace

Downloader::Downloader (controller::ControllerIF* controllerToUse, midi::MidiIf* midiToUse, Options optionsToUse)
    : DownloaderInterface (controllerToUse),
      juce::Thread ("Downloader"),
      midi (midiToUse),
      options (std::move (optionsToUse))
{
    portWatch.onLook = [this] { lookAtPorts(); };
}

Downloader::~Downloader()
{
    portWatch.stopTimer();

    stopTransfer();
}

//==============================================================================
void Downloader::processMessage (const message::BaseMessage& message)
{
    switch (message.type)
    {
        case message::UpdateRequest::typeCode:
            if (isThreadRunning())
            {
                // A second request while the thread sends would mix a second
                // copy of the image into the one being written.
                if (state != idle)
                    break;

                // An earlier run has reported its end and only waits to be
                // stopped: it gives way to the new one.
                stopTransfer();
            }

            // From here on the link belongs to the update: no more searches.
            updateRequested = true;
            portWatch.stopTimer();

            {
                const juce::ScopedLock sl (queueLock);
                packageQueue.clear();
            }
            eraseSent = false;
            versionReadWanted = false;
            state = sendEraseCommand;
            controller->post (new message::NextPackageRequest());
            break;

        case message::NextPackageResponse::typeCode:
        {
            const auto& response = static_cast<const message::NextPackageResponse&> (message);

            if (response.index < response.count)
            {
                if (isThreadRunning())
                    break;

                packageCount = (juce::uint32) response.count;
                {
                    const juce::ScopedLock sl (queueLock);
                    packageQueue.add (response.data);
                }
                controller->post (new message::NextPackageRequest());
            }
            else if (juce::MessageManager::getInstance()->hasStopMessageBeenSent())
            {
                // The program is closing (a close or a signal was handled while
                // this was queued): the erase must not start now.
                break;
            }
            else if (! isThreadRunning() && ! startThread())
            {
                // Nothing was sent; waiting on would leave the update without an outcome.
                controller->post (new message::UpdateStatus (message::UpdateStatus::failed, Cause::transferNotStarted));
            }
            break;
        }

        case message::MidiIdResponse::typeCode:
        {
            // At the start, and again when an update could not start: the
            // search and the port watch begin anew.
            midiId = static_cast<const message::MidiIdResponse&> (message).midiId;
            updateRequested = false;
            giveUpAtMs = 0.0;
            searchForPedal();

            if (options.autoUpdate)
            {
                // A pedal plugged in as the run starts may not be listed yet,
                // or not listen yet: the run waits a while for it.
                giveUpAtMs = juce::Time::getMillisecondCounterHiRes() + options.pacing.scaled (Timing::unattendedSearchMs);

                // Found, or a verdict that waiting cannot change: the
                // controller decides from here.
                if (! notFoundHeldBack.has_value())
                    break;
            }

            // JUCE tells nobody when a MIDI device comes or goes.
            portWatch.startTimer (options.pacing.scaled (Timing::portLookMs));
            break;
        }

        case message::SVNNumberRequest::typeCode:
            // Read again on the transfer thread, which waits for this after its
            // version read: the window stays responsive through the pauses.
            if (isThreadRunning())
            {
                versionReadWanted = true;
                notify();
            }
            else
            {
                // No thread to ask (it was stopped): no read can decide now.
                controller->post (new message::UpdateStatus (message::UpdateStatus::failed, Cause::noVersionAnswer));
            }
            break;

        case message::OpenMidiDevice::typeCode:
            onOpenMidiDevice (static_cast<const message::OpenMidiDevice&> (message).midiId);
            break;

        default:
            break;
    }
}

void Downloader::searchForPedal (bool quietWhenUnchanged)
{
    portsSeen = midi->describePorts();
    pedalPairsInUse.clear();
    notFoundHeldBack.reset();
    // A search of its own, not a look for the restarted pedal: every pair counts.
    midi->restartOver();

    if (midi->connect (midiId))
    {
        juce::String name;
        midi->getDeviceName (name);
        lastNotFound.reset();
        controller->post (new message::DeviceFound (name));
    }
    else
    {
        const auto reason = midi->getPedalsAnswering() > 1 ? juce::String (controller::StatusTexts::morePedals) : whyNotFound();

        if (holdsBackNotFound (reason))
            notFoundHeldBack = reason;
        else if (! (quietWhenUnchanged && lastNotFound == reason))
            reportNotFound (reason);
    }

    noteSilentPairs();

    // Unattended, the watch only waits for a pedal: once something is
    // reported, the controller decides.
    if (options.autoUpdate && ! notFoundHeldBack.has_value())
        portWatch.stopTimer();
}

bool Downloader::holdsBackNotFound (const juce::String& reason) const
{
    using controller::StatusTexts;

    if (! options.autoUpdate)
        return false;

    // More than one pedal, or a MIDI system that cannot be reached: nothing
    // that the port watch could see within the run's wait would change it.
    if (reason != StatusTexts::noPedalPort && reason != StatusTexts::pedalPortSilent && reason != StatusTexts::pedalPortInUse)
        return false;

    // Before the end of the first search the wait has not begun.
    return giveUpAtMs <= 0.0 || juce::Time::getMillisecondCounterHiRes() < giveUpAtMs;
}

void Downloader::reportNotFound (const juce::String& reason)
{
    lastNotFound = reason;
    controller->post (new message::DeviceNotFound (reason));
}

bool Downloader::namedLike (const juce::String& productName, const juce::String& portName)
{
    return productName.isEmpty() || portName.containsIgnoreCase (productName);
}

bool Downloader::namedLikeThePedal (const juce::String& portName) const
{
    return namedLike (options.productName, portName);
}

juce::String Downloader::whyNotFound()
{
    using controller::StatusTexts;
    using Access = midi::MidiSystemCheck::Access;

    const auto refused = midi->getPairsRefused();
    bool pedalPortListed = false;

    for (const auto& key : midi->getPairsListed())
    {
        if (! namedLikeThePedal (midi::MidiIf::pairNameOf (key)))
            continue;

        pedalPortListed = true;

        if (refused.contains (key))
            pedalPairsInUse.add (key);
    }

    // A port that did not open is the likelier pedal of the two: another
    // program holds it, and once it lets go the port watch finds the pedal.
    if (! pedalPairsInUse.isEmpty())
        return StatusTexts::pedalPortInUse;

    if (pedalPortListed)
        return StatusTexts::pedalPortSilent;

    // No port to speak of: maybe none can be listed at all.
    const auto system = midi->checkSystem();

    if (system.access == Access::missing)
        return StatusTexts::midiSystemMissing (system.device);

    if (system.access == Access::refused)
        return StatusTexts::midiSystemRefused (system.device, system.group, system.groupLetsIn);

    return StatusTexts::noPedalPort;
}

void Downloader::noteSilentPairs()
{
    // A USB-MIDI device's ports appear in steps, and the device may not take
    // what it is sent at the moment they do, nor for a while when its USB link
    // is slow to settle; it may also have been plugged in just before the
    // program started. A pair that did not answer is asked again at the next
    // looks for a while after it was first seen (one named like the pedal, or
    // one that appeared after the first search), and one named like the pedal
    // at a slower pace after that, so that the pedal is found however its
    // ports appear.
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();
    std::map<juce::String, PairSeen> listed;

    for (const auto& key : midi->getPairsListed())
    {
        const auto known = pairsSeen.find (key);
        listed[key] = known != pairsSeen.end() ? known->second : PairSeen { nowMs, searchedBefore };
    }

    pairsSeen = std::move (listed);
    searchedBefore = true;
    lastSearchMs = nowMs;
    silentPairs.clear();

    // A pair answered: the pedal is found, or more than one was, and asking
    // again would only ask the answering ones once more (and close and reopen
    // a held pair). The next search comes when the lists change.
    if (midi->getPedalsAnswering() > 0)
        return;

    // A pair that did not open is tried by the watch on its own.
    const auto refused = midi->getPairsRefused();

    for (const auto& key : midi->getPairsSilent())
        if (! refused.contains (key))
            silentPairs.add (key);
}

bool Downloader::silentPairDue (double nowMs) const
{
    const auto askWindowMs = options.pacing.scaled (Timing::newcomerAskMs);
    const auto slowAskMs = options.pacing.scaled (Timing::silentPedalAskMs);

    for (const auto& key : silentPairs)
    {
        const auto seen = pairsSeen.find (key);
        if (seen == pairsSeen.end())
            continue;

        const bool namedLikePedal = namedLikeThePedal (midi::MidiIf::pairNameOf (key));

        if ((namedLikePedal || seen->second.newcomer) && nowMs < seen->second.firstSeenMs + askWindowMs)
            return true;

        if (namedLikePedal && nowMs >= lastSearchMs + slowAskMs)
            return true;
    }

    return false;
}

void Downloader::lookAtPorts()
{
    if (updateRequested)
    {
        portWatch.stopTimer();
        return;
    }

    // An earlier run's thread still ending: the link is not ours yet.
    if (isThreadRunning())
        return;

    if (midi->describePorts() != portsSeen)
    {
        searchForPedal();
        return;
    }

    // The lists stay as they are when another program lets go of the
    // pedal's port: only opening it tells.
    if (std::any_of (pedalPairsInUse.begin(), pedalPairsInUse.end(), [this] (const auto& key) { return midi->pairOpens (key); }))
    {
        searchForPedal();
        return;
    }

    const auto nowMs = juce::Time::getMillisecondCounterHiRes();

    if (silentPairDue (nowMs))
    {
        // Asked again with nothing changed: the status already says why.
        searchForPedal (true);
        return;
    }

    // Unattended, the run has waited long enough: one last search, whose
    // report is the verdict, even when it finds no pedal.
    if (notFoundHeldBack.has_value() && giveUpAtMs > 0.0 && nowMs >= giveUpAtMs)
        searchForPedal();
}

void Downloader::onOpenMidiDevice (juce::uint16 idToOpen)
{
    const juce::ScopedLock sl (linkLock);

    if (! reopenWanted)
        return;

    const auto found = midi->connect (idToOpen);
    passOnRestartNotes();

    if (! found)
    {
        // Two pedals answering after the restart, or another device that left
        // the lists before a pair appeared: the written one cannot be told
        // from the other, now or at any later attempt.
        if (midi->getPedalsAnswering() > 1 || midi->writtenPedalUntellable())
            otherPedalsAnswered = true;
        return;
    }

    // A boot loader that answers now is the pedal before its restart, or after
    // a fall-back from a damaged image: its version read would confirm nothing.
    juce::String name;
    midi->getDeviceName (name);

    if (message::DeviceFound::namesBootLoader (name) || otherPedalsAnswered)
    {
        midi->disconnect();
        return;
    }

    deviceReopened = true;
}

//==============================================================================
void Downloader::run()
{
    packagesSent = 0;
    progress = 0.0;
    restartExpected = false;
    otherPedalsAnswered = false;
    nextPortCheckMs = 0.0;

    // However the thread leaves, at an outcome, on a stop (the window closed
    // during the update) or through an exception, the computer may sleep
    // again; the request is let go on the thread that made it.
    struct LetSleep
    {
        std::optional<StayAwake>& request;
        ~LetSleep() { request.reset(); }
    } const letSleep { awake };

    try
    {
        while (! threadShouldExit())
            if (performStep() == StepResult::endThread)
                return;
    }
    catch (...)
    {
        // JUCE would swallow it and end the thread in silence, and an
        // unattended run would wait for an outcome for ever.
        finish (message::UpdateStatus::failed, awake.has_value() ? Cause::transferError : Cause::transferNotStarted);
    }
}

Downloader::StepResult Downloader::performStep()
{
    switch (state)
    {
        case sendEraseCommand:
        {
            // The port watch may have searched again since the click, and a
            // pedal re-plugged under the same numbers leaves the lists as
            // they were and the held ports dead: the erase goes only to a
            // pair that has just answered, with its boot loader's name.
            const bool answered = heldPedalAnswers();

            // A stop asked for meanwhile (the window closed, a signal) cut
            // the check short or came as it ended: nothing has been written,
            // and nothing may be now.
            if (stopRequested())
                return StepResult::endThread;

            if (! answered)
            {
                finish (message::UpdateStatus::notStarted, Cause::silentBeforeErase);
                return StepResult::endThread;
            }

            // A computer that sleeps from here to the outcome would leave the
            // pedal erased or half written.
            awake.emplace (options.stayAwake);

            // Asking the system may take a moment (logind's answer): a stop
            // asked for meanwhile still comes before the erase.
            if (stopRequested())
                return StepResult::endThread;

            // Before the send: a send that fails may still have reached the pedal.
            eraseSent = true;

            if (! sendImageMessage())
                return StepResult::carryOn;

            eraseWaitCount = 0;
            state = eraseWait;
            return StepResult::carryOn;
        }

        case eraseWait:
            controller->post (new message::UpdateStatus (message::UpdateStatus::erasing));

            if (options.acknowledgedTransfer && midi->pollEraseDone())
            {
                controller->post (new message::UpdateStatus (message::UpdateStatus::updating));
                state = sendDataBlock;
            }
            else if (eraseWaitCount >= (juce::uint32) Timing::erasePasses)
            {
                if (options.acknowledgedTransfer)
                {
                    finish (message::UpdateStatus::failed, Cause::notAcknowledged);
                }
                else
                {
                    controller->post (new message::UpdateStatus (message::UpdateStatus::updating));
                    state = sendDataBlock;
                }
            }
            else
            {
                ++eraseWaitCount;
                progress += TransferProgress::perErasePass;
                reportProgress();
                pause (Timing::erasePauseMs);
            }
            return StepResult::carryOn;

        case sendDataBlock:
            if (queueSize() == 0)
            {
                state = reconnect;
                return StepResult::carryOn;
            }

            {
                // A pedal unplugged during the transfer leaves nothing to write
                // to (sends to a vanished port are lost without an error).
                if (pedalVanished())
                {
                    {
                        // Handles on ports that are gone carry nothing.
                        const juce::ScopedLock sl (linkLock);
                        midi->disconnect();
                    }
                    finish (message::UpdateStatus::failed, Cause::portVanished);
                    return StepResult::carryOn;
                }

                // The last block makes the pedal restart: every pair listed now
                // belongs to it or to another device, and only its own vanish.
                if (queueSize() == 1)
                    expectRestart();

                // The pause counts from the moment the block has been handed over
                // whole, so the pedal always gets all of it to write the block,
                // and reporting progress does not lengthen it.
                if (! sendImageMessage())
                    return StepResult::carryOn;

                const auto sentAt = juce::Time::getMillisecondCounterHiRes();
                ++packagesSent;
                progress = TransferProgress::afterBlocks ((double) packagesSent, (double) packageCount);
                reportProgress();

                if (options.acknowledgedTransfer)
                    state = waitForBlockAck;
                else if (restartExpected)
                    watchPortsUntil (sentAt + options.pacing.scaled (Timing::blockPauseFor (options.autoUpdate)));
                else
                    pauseUntil (sentAt + options.pacing.scaled (Timing::blockPauseFor (options.autoUpdate)));
                return StepResult::carryOn;
            }

        case reconnect:
            return reconnectStep();

        case readNewVersion:
            return readVersionStep();

        case waitForBlockAck:
            if (midi->waitForBlockAck (Timing::blockAckTimeoutMs))
            {
                state = packagesSent == packageCount - 1 ? sendClosingCommand : sendDataBlock;
            }
            else
            {
                finish (message::UpdateStatus::failed, Cause::notAcknowledged);
            }
            return StepResult::carryOn;

        case sendClosingCommand:
        {
            juce::Array<juce::uint8> reply;
            midi->sendAndReceive (midi::Protocol::makeClosingCommand (linkMidiId()), reply, Timing::replyPolls);
            state = sendDataBlock;
            return StepResult::carryOn;
        }

        case idle:
        default:
            if (versionReadWanted.exchange (false))
                return repeatVersionRead();

            wait (options.pacing.scaled (Timing::idleLookMs));
            return StepResult::carryOn;
    }
}

Downloader::StepResult Downloader::reconnectStep()
{
    {
        // An image without data blocks has had no last block to note it at.
        expectRestart();

        const juce::ScopedLock sl (linkLock);
        midi->disconnect();
    }

    // Until the pedal is found the lists are watched: a device plugged in
    // meanwhile, or one that leaves, must not be missed between attempts.
    const auto watchedPause = [this] { return watchPortsUntil (juce::Time::getMillisecondCounterHiRes() + options.pacing.scaled (Timing::reconnectPauseMs)); };

    if (! watchedPause())
        return StepResult::endThread;

    retriesLeft = Timing::reconnectAttempts;
    deviceReopened = false;
    {
        const juce::ScopedLock sl (linkLock);
        reopenWanted = true;
    }

    for (;;)
    {
        post (new message::OpenMidiDevice (midiId));

        const bool stopping = ! watchedPause();

        // Taking the lock waits for a connect in progress; after it no late
        // OpenMidiDevice touches the link.
        const juce::ScopedLock sl (linkLock);

        if (stopping)
        {
            reopenWanted = false;
            return StepResult::endThread;
        }

        // No later attempt may confirm: the run has failed.
        if (otherPedalsAnswered)
        {
            reopenWanted = false;
            finish (message::UpdateStatus::failed, Cause::otherPedalsAnswered);
            return StepResult::endThread;
        }

        // The exhausted count is looked at before the flag: a pedal found only by
        // the last attempt still fails the series.
        if (--retriesLeft == 0)
        {
            reopenWanted = false;
            break;
        }

        if (deviceReopened)
        {
            reopenWanted = false;
            state = readNewVersion;
            return StepResult::carryOn;
        }
    }

    progress += TransferProgress::perFailedSeries;
    reportProgress();

    // Below 1.0 the next pass starts a new series (state stays reconnect).
    if (progress >= 1.0)
    {
        finish (message::UpdateStatus::failed, Cause::notBack);
        return StepResult::endThread;
    }

    controller->post (new message::UpdateStatus (message::UpdateStatus::failed, Cause::notBack));
    return StepResult::carryOn;
}

Downloader::StepResult Downloader::readVersionStep()
{
    retriesLeft = Timing::versionReads;

    while (! readVersion())
    {
        if (! pause (Timing::versionReadPauseMs))
            return StepResult::endThread;

        if (--retriesLeft == 0)
        {
            finish (message::UpdateStatus::failed, Cause::noVersionAnswer);
            return StepResult::endThread;
        }
    }

    // The SVNUpdate is on its way; the controller judges it. The thread
    // idles on: a mismatch has it read again (SVNNumberRequest), for
    // seconds, which the system's idle timer, counting from here, outlasts.
    state = idle;
    awake.reset();
    return StepResult::carryOn;
}

void Downloader::expectRestart()
{
    // Once a run: a later series must not take the restarted pedal's own
    // pair, listed by then, for another device's.
    if (restartExpected)
        return;

    // Only another pedal of the model could answer for the written one: a
    // device that leaves during the restart matters when it is named like
    // the pedal (see namedLikeThePedal).
    const juce::ScopedLock sl (linkLock);
    midi->expectRestart ([productName = options.productName] (const juce::String& portName) { return namedLike (productName, portName); });
    passOnRestartNotes();
    restartExpected = true;
}

bool Downloader::sendImageMessage()
{
    if (midi->sendSysEx (takeFirstPackage()))
        return true;

    // The message never left (no port, or a send that did not return): what
    // follows would be written over a gap. The update has failed; nothing
    // more is sent.
    finish (message::UpdateStatus::failed, Cause::sendStalled);
    return false;
}

bool Downloader::heldPedalAnswers()
{
    const juce::ScopedLock sl (linkLock);
    juce::String name;
    midi->getDeviceName (name);
    return message::DeviceFound::namesBootLoader (name) && midi->heldPairAnswers();
}

bool Downloader::pedalVanished()
{
    // About once a second: a look at the lists costs the MIDI service a walk
    // over its clients.
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (now < nextPortCheckMs)
        return false;

    nextPortCheckMs = now + options.pacing.scaled (Timing::portLookMs);
    const juce::ScopedLock sl (linkLock);
    return ! midi->heldPairListed();
}

void Downloader::finish (juce::int32 status, Cause cause)
{
    // Idle before the report: an update requested once the controller has
    // seen it finds this run over.
    state = idle;
    controller->post (new message::UpdateStatus (status, cause));
    // A failed run's thread may idle on until it is stopped (an interactive
    // window stays open): the outcome, not the thread's end, lets go.
    awake.reset();
}

void Downloader::passOnRestartNotes()
{
    // To this downloader, which ignores them: the run's log notes them.
    for (const auto& note : midi->takeRestartNotes())
        post (new message::TextMessage (note));
}

bool Downloader::watchPortsUntil (double dueMs)
{
    for (;;)
    {
        {
            // Waits for a connect in progress, which looks for itself.
            const juce::ScopedLock sl (linkLock);
            midi->lookDuringRestart();
            passOnRestartNotes();
        }

        const auto left = dueMs - juce::Time::getMillisecondCounterHiRes();

        if (left <= 0.0 || threadShouldExit())
            break;

        wait (juce::jlimit (1, options.pacing.scaled (Timing::restartLookMs), (int) std::ceil (left)));
    }

    return ! threadShouldExit();
}

//==============================================================================
bool Downloader::readVersion()
{
    const auto request = midi::Protocol::makeVersionRequest (linkMidiId(), options.versionRequest);
    juce::Array<juce::uint8> reply;

    if (! midi->sendAndReceive (request, reply, Timing::replyPolls))
        return false;

    juce::String text;

    if (! midi::Protocol::readVersion (reply, options.numericVersion, text))
        return false;

    // "No number yet" at the controller, which would then wait for an answer
    // that never comes: such a read counts as failed.
    if (! message::SVNUpdate::isNumber (text))
        return false;

    controller->post (new message::SVNUpdate (text, message::SVNUpdate::fromDevice));
    return true;
}

Downloader::StepResult Downloader::repeatVersionRead()
{
    // Transfer thread, idle since its version read: the reads left over from
    // that read's series, one pause apart; a stop ends them at any pause.
    if (! pause (Timing::versionReadPauseMs))
        return StepResult::endThread;

    for (;;)
    {
        if (retriesLeft <= 0)
        {
            finish (message::UpdateStatus::failed, Cause::noVersionAnswer);
            return StepResult::endThread;
        }

        --retriesLeft;

        // Its SVNUpdate goes to the controller, which may ask again.
        if (readVersion())
            return StepResult::carryOn;

        if (! pause (Timing::versionReadPauseMs))
            return StepResult::endThread;
    }
}

//==============================================================================
void Downloader::reportProgress()
{
    controller->post (new message::ProgressUpdate (progress));
}

int Downloader::queueSize() const
{
    const juce::ScopedLock sl (queueLock);
    return packageQueue.size();
}

juce::Array<juce::uint8> Downloader::takeFirstPackage()
{
    const juce::ScopedLock sl (queueLock);
    return packageQueue.isEmpty() ? juce::Array<juce::uint8>() : packageQueue.removeAndReturn (0);
}

juce::uint16 Downloader::linkMidiId() const
{
    // The header of what the transfer builds comes from the link's own id.
    return (juce::uint16) ((midi->getMidiIdHigh() << 8) | midi->getMidiIdLow());
}

void Downloader::stopTransfer()
{
    stopThread (stopTimeoutMs);
}

bool Downloader::stopRequested() const
{
    if (threadShouldExit())
        return true;

    // The program's quit comes before its stop of this thread.
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->hasStopMessageBeenSent();
}

bool Downloader::pause (int milliseconds)
{
    wait (options.pacing.scaled (milliseconds));
    return ! threadShouldExit();
}

bool Downloader::pauseUntil (double dueMs)
{
    // Whole milliseconds in the thread's own wait, which a stop request ends;
    // what is left, under a millisecond, as a plain sleep.
    if (const auto left = dueMs - juce::Time::getMillisecondCounterHiRes(); left >= 1.0)
        wait ((int) left);

    if (threadShouldExit())
        return false;

    if (const auto rest = dueMs - juce::Time::getMillisecondCounterHiRes(); rest > 0.0)
        std::this_thread::sleep_for (std::chrono::microseconds ((juce::int64) (rest * 1000.0)));

    return ! threadShouldExit();
}

} // namespace downloader
