#pragma once

#include "app/ObjectGraph.h"
#include "controller/Controller.h"
#include "downloader/Downloader.h"
#include "midi/Midi.h"
#include "sim/CountingLink.h"
#include "sim/SimulatedPedal.h"
#include "support/RecordingPartners.h"
#include "support/UpdateFixtures.h"

namespace testsupport
{

/** The whole device side of an update: the program's own object graph
    (app::ObjectGraph: the real controller, model, link and downloader, wired
    as the program wires them) with a recording view in the window's place and
    a counting link before the real one, and a simulated pedal on a virtual
    service, all at one scaled pace. What reaches the controller is watched
    through the listener's delivery observer. */
struct UpdateRig
{
    struct Options
    {
        double pace = 0.1;
        bool autoUpdate = false;
        bool acknowledged = false;
        bool numericVersion = true;
        bool withPedal = true;
        /** The service numbers its ports as ALSA does (sim::VirtualMidiService::setNumbersLikeAlsa). */
        bool numbersLikeAlsa = false;
        /** The pace of the link's answer waits; 0: midi::Pacing::forLinkBeside (pace). */
        double linkPace = 0.0;
        /** Stands for the system's request to stay awake; unset: the system's own. */
        downloader::StayAwake::Request stayAwake {};
    };

    /** The scale of the link's answer waits for these options. */
    [[nodiscard]] static double linkPaceOf (const Options& options);

    UpdateRig (const FirmwareBaseClass& firmwareToUse, sim::SimulatedPedal::Config pedalConfig, Options options);
    ~UpdateRig();

    /** Starts the controller and waits for the device report. */
    void start();
    /** Starts the controller and returns at once: an unattended run that
        finds no pedal waits a while before it reports. */
    void begin();
    /** What the panel's Update button posts. */
    void clickUpdate();
    /** Runs the loop until the view shows success or failure, or the time-out. */
    bool runUntilOutcome (int timeoutMs);
    /** Runs the loop until the transfer thread has ended. */
    bool runUntilThreadEnds (int timeoutMs);

    /** Deliveries to the controller (`toController`) or the view (`toView`) of this code. */
    std::vector<Delivery> toController (int type) const;
    std::vector<Delivery> toView (int type) const;
    juce::StringArray viewTexts() const;
    /** The outcome texts the view was given, in order. */
    juce::StringArray outcomesShown() const;
    bool succeeded() const;
    bool failed() const;

    const FirmwareBaseClass& firmware;
    const Options options;
    /** The transfer's pace, for further devices on the service. */
    const midi::Pacing pacing;
    Journal controllerJournal, viewJournal;
    sim::VirtualMidiService service;
    std::unique_ptr<sim::SimulatedPedal> pedal;
    RecordingView view { viewJournal };

private:
    sim::CountingLink* counting = nullptr;
    app::ObjectGraph graph;
    const int observer;

public:
    controller::Controller& controller;
    midi::Midi& link;
    sim::CountingLink& countingLink;
    downloader::Downloader* const downloader;

    JUCE_DECLARE_NON_COPYABLE (UpdateRig)
};

} // namespace testsupport
