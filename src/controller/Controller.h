#pragma once

#include "controller/ControllerIF.h"
#include "downloader/DownloaderInterface.h"
#include "model/ModelInterface.h"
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

    /** Stores the mode (1 interactive, 0 auto-update) and queues the start-up
        messages. Called once, after the partners are set. */
    void start (juce::int32 interactiveFlag);

    void processMessage (const message::BaseMessage& message) override;

    [[nodiscard]] juce::int32 getExitCode() const override;

private:
    void deviceFound (const juce::String& deviceName);
    void deviceNotFound (const message::BaseMessage& message);
    void updateStatus (juce::int32 status);
    void svnUpdate (const juce::String& svn, juce::int32 source);
    void close();
    void startUpdate();

    view::ViewInterface* view = nullptr;
    model::ModelInterface* model = nullptr;
    downloader::DownloaderInterface* downloader = nullptr;
    juce::String deviceSvn { "-1" };
    juce::String firmwareSvn { "-1" };
    juce::int32 interactive = 1;
    bool autoUpdateStarted = false;
    juce::int32 exitCode = 0;
    bool deviceSeen = false;

    // Set while a transfer has been asked for and no outcome has come: closing
    // then leaves the pedal half written, which must not end as a success.
    bool updateRunning = false;
    // After CloseRequest nothing more is routed, and the exit code is final.
    bool closed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Controller)
};

} // namespace controller
