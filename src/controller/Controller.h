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

    /** 0 only once the pedal has confirmed the update, or in interactive mode
        while no update has been started; -1 otherwise, also while one runs. */
    [[nodiscard]] juce::int32 getExitCode() const override;

    /** True once a CloseRequest has been handled: nothing more is routed. */
    [[nodiscard]] bool hasClosed() const noexcept { return closed; }

    /** How the run stands, in one line for a person or a log: the version the
        pedal confirmed, or why there is no confirmed update. */
    [[nodiscard]] juce::String describeOutcome() const;

    /** Why the transfer failed (or did not start), in words, from the cause
        the downloader gave. */
    [[nodiscard]] static juce::String describeFailure (message::UpdateStatus::Cause cause);

private:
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
    juce::int32 interactive = 1;
    bool autoUpdateStarted = false;
    bool deviceSeen = false;
    bool bootLoaderSeen = false;
    juce::String refusal;
    // Why the last search left no pedal to update (none found, and why; or more
    // than one): the verdict while no update has started.
    juce::String startProblem;
    // Device reports seen: the first is the start-up search's, later ones
    // come from searches after the ports changed.
    int searchReports = 0;

    // Set from the update request until an outcome: a second request meanwhile
    // (a double click) is ignored, and an ending meanwhile is a failure.
    bool updateRunning = false;
    bool updateStarted = false;
    // The pedal reported the firmware's own number for the latest update. This,
    // and nothing else, makes the exit code 0 after an update.
    bool updateConfirmed = false;
    juce::String failure;
    // The failure came before anything was sent to the pedal.
    bool failureWroteNothing = false;
    // After CloseRequest nothing more is routed, and the outcome is final.
    bool closed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Controller)
};

} // namespace controller
