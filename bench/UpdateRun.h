#pragma once

#include "Spread.h"
#include "firmware/FirmwareBaseClass.h"
#include "midi/Pacing.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace bench
{

/** What one update over the real components showed. Times in milliseconds of
    juce::Time::getMillisecondCounterHiRes; pedal-side times are when the host
    sent each message to the simulated pedal. */
struct UpdateFigures
{
    bool succeeded = false;
    juce::String outcome;

    double wallMs = 0.0;        ///< Update request at the downloader → outcome text at the view
    double fixedPausesMs = 0.0; ///< the pauses this run went through, as the transfer is paced
    int reconnectAttempts = 0;
    int versionRequests = 0;

    double queueingMs = 0.0;  ///< Update request at the downloader → erase command sent
    double eraseWaitMs = 0.0; ///< erase command → first data block
    double nominalEraseWaitMs = 0.0;
    double nominalGapMs = 0.0;
    std::vector<double> blockGaps;
    std::vector<double> reconnectGaps; ///< identity requests the restarted pedal saw
    double nominalReconnectGapMs = 0.0;

    double idleMs = 0.0;                 ///< the window shown, the pedal found, nothing to do yet
    double idleMessageThreadCpuMs = 0.0; ///< over idleMs: what the shown window costs by itself
    double transferMs = 0.0;             ///< Update request → last data block's progress at the view
    double messageThreadCpuMs = 0.0;     ///< over transferMs
    double transferThreadCpuMs = 0.0;    ///< the "Downloader" thread, over transferMs

    int dataBlocks = 0;
    juce::int64 dataBytes = 0;
    double blocksMs = 0.0; ///< first data block → closing command (acknowledged runs)
};

/** One update of a firmware image into a simulated pedal, by the program's own
    object graph (app::ObjectGraph) with its real main window: controller,
    window, model, MIDI link and downloader, wired as the application wires
    them. What reaches the window and the downloader is timed through the
    listener's delivery observer; only a counter of the reconnect attempts
    stands before the link.

    The message loop runs as the application's does: it blocks until there is
    work, so the message thread's CPU is what the program would use. */
class UpdateRun final
{
public:
    struct Options
    {
        double pace = 1.0;
        bool autoUpdate = false;
        bool acknowledged = false;
        int blockAckDelayMs = 0;
        /** Identity requests the pedal leaves unanswered after its restart, so
            that the reconnect series shows its spacing. */
        int ignoredIdentityRequests = 2;
        /** Interactive only: how long the window stays idle before the click,
            to measure what the shown window costs the message thread alone. */
        int idleBeforeClickMs = 0;
        /** The pedal's ports are missing when the window comes up; see timePlugIns. */
        bool pluggedInLater = false;
    };

    UpdateRun (const FirmwareBaseClass& firmware, Options options);
    ~UpdateRun();

    /** Finds the pedal, starts the update (as the Update button does, or as
        the unattended mode does by itself) and runs the loop until the outcome
        or the time-out. */
    UpdateFigures run (int timeoutMs);

    /** With Options::pluggedInLater: brings the window up with no pedal, then
        `count` times plugs the pedal in (its ports appear on the service) and
        times until the window's device line names it; between plug-ins the
        pedal is unplugged and the window waits to say so. The plug-ins fall
        at different moments of the program's port watch. Empty when the
        window never said what it should. */
    std::vector<double> timePlugIns (int count, int timeoutMs);

private:
    struct Graph;
    std::unique_ptr<Graph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateRun)
};

} // namespace bench
