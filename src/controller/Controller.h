#pragma once

#include "controller/ControllerIF.h"
#include "downloader/DownloaderInterface.h"
#include "model/ModelInterface.h"
#include "message/DeviceNotFound.h"
#include "message/SVNUpdate.h"
#include "message/UpdateStatus.h"
#include "view/ViewInterface.h"

namespace controller
{

/** The hub of the message traffic: routes every message to the component that
    answers it, turns device and status reports into texts and button states,
    confirms an update by comparing the pedal's SVN number with the firmware's,
    and fixes the exit code. In auto-update mode it starts the update itself and
    ends the program when the update is over. Message thread only. */
class Controller final : public ControllerIF
{
public:
    Controller();
    ~Controller() override;

    void setModel (model::ModelInterface* modelToUse);
    void setView (view::ViewInterface* viewToUse);
    void setDownloader (downloader::DownloaderInterface* downloaderToUse);

    /** Keeps every update from starting, for a build whose firmware must never
        reach a pedal: `reason` becomes the status text, and an unattended run
        ends at once with a failure. Call before `start`. */
    void refuseUpdates (const juce::String& reason);

    /** Stores the mode (1 interactive, 0 auto-update) and queues the start-up
        messages. Called once, after the partners are set. */
    void start (juce::int32 interactiveFlag);

    void processMessage (const message::BaseMessage& message) override;

    /** 0 only once the pedal has confirmed the latest update, or in
        interactive mode while no update has begun (one that the pedal did not
        answer for never began); -1 otherwise, also while one runs. */
    [[nodiscard]] juce::int32 getExitCode() const override;

    /** The program is ending, and the transfer has been stopped and has
        ended: whether it had sent the erase. An update still running when
        it had not was cut short with nothing written, and the verdict says
        so. Message thread, after the message loop. */
    void transferStopped (bool eraseSent);

    /** True once a CloseRequest has been handled: nothing more is routed. */
    [[nodiscard]] bool hasClosed() const noexcept { return closed; }

    /** How the run stands, in one line for a person or a log: the version the
        pedal confirmed, or why there is no confirmed update. */
    [[nodiscard]] juce::String describeOutcome() const;

    /** Why the transfer failed (or did not start), in words, from the cause
        the downloader gave. */
    [[nodiscard]] static juce::String describeFailure (message::UpdateStatus::Cause cause);

private:
    /** Where the run stands. The exit code and the outcome line are read from
        this alone. */
    enum class Phase
    {
        // No update has begun: the pedal is being looked for, or offered.
        searching,
        // This build never starts an update (see refuseUpdates).
        refused,
        // From the update request until an outcome. Ended here, the pedal may
        // hold an incomplete firmware.
        running,
        // The pedal held did not answer when the update was to begin, or the
        // program was stopped before the erase: nothing was sent, and
        // nothing starts by itself again.
        notStarted,
        // The pedal reported the firmware's own number for the latest update.
        confirmed,
        // The latest update ended without a confirmation.
        failed
    };

    enum class Mode
    {
        interactive,
        unattended
    };

    /** The most any search of this run has found. */
    enum class Sighting
    {
        nothing,
        pedal,
        bootLoader
    };

    void deviceFound (const juce::String& deviceName);
    void deviceNotFound (const message::DeviceNotFound& message);
    void updateStatus (const message::UpdateStatus& message);
    void updateNotStarted();
    void svnUpdate (const juce::String& svn, juce::int32 source);
    void close();
    void startUpdate();
    void fail (const juce::String& reason, bool wroteNothing = false);

    view::ViewInterface* view = nullptr;
    model::ModelInterface* model = nullptr;
    downloader::DownloaderInterface* downloader = nullptr;
    juce::String deviceSvn { message::SVNUpdate::noNumber };
    juce::String firmwareSvn { message::SVNUpdate::noNumber };

    Phase phase = Phase::searching;
    Mode mode = Mode::interactive;
    Sighting seen = Sighting::nothing;
    // Set by refuseUpdates: the status text and the verdict.
    juce::String refusal;
    // Why the last search left no pedal to update (none found, and why; more
    // than one; or it was silent when the update was to begin): the verdict
    // while no update has begun.
    juce::String startProblem;
    // The latest failure, and whether it came before anything was sent. Kept
    // through a later request that never started: the pedal may still hold
    // what the failed one left.
    juce::String failure;
    bool failureWroteNothing = false;
    // Device reports seen: the first is the start-up search's, later ones
    // come from searches after the ports changed.
    int searchReports = 0;
    // After CloseRequest nothing more is routed, and the phase is the verdict.
    bool closed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Controller)
};

} // namespace controller
