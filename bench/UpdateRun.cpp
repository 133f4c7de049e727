#include "UpdateRun.h"

#include "ThreadCpu.h"
#include "app/ObjectGraph.h"
#include "controller/Controller.h"
#include "controller/StatusTexts.h"
#include "downloader/Downloader.h"
#include "downloader/TransferTiming.h"
#include "message/Messages.h"
#include "midi/Protocol.h"
#include "sim/CountingLink.h"
#include "sim/SimulatedPedal.h"
#include "view/MainUI.h"

namespace juce
{
// The step of JUCE's own dispatch loop: waits for the next event and handles it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace bench
{

namespace
{
double now() { return juce::Time::getMillisecondCounterHiRes(); }

using controller::StatusTexts;
} // namespace

//==============================================================================
struct UpdateRun::Graph
{
    Graph (const FirmwareBaseClass& fw, Options opts)
        : firmware (fw), options (opts), pacing (opts.pace)
    {
        auto config = sim::SimulatedPedal::Config::forFirmware (firmware);
        config.identityRequestsIgnoredAfterRestart = options.ignoredIdentityRequests;
        config.sendsEraseDone = options.acknowledged;
        config.sendsBlockAcks = options.acknowledged;
        config.blockAckDelayMs = options.blockAckDelayMs;
        if (options.pluggedInLater)
            config.pluggedInAfterMs = -1; // plugIn() adds its ports
        pedalConfig = config;
        pedal = std::make_unique<sim::SimulatedPedal> (service, config, pacing);

        // The program's own graph with its real window; only a counter of the
        // reconnect attempts stands before the link.
        app::ObjectGraph::Options graphOptions;
        graphOptions.autoUpdate = options.autoUpdate;
        graphOptions.acknowledgedTransfer = options.acknowledged;
        graphOptions.watchLink = [this] (midi::MidiIf& link) -> std::unique_ptr<midi::MidiIf> {
            auto made = std::make_unique<sim::CountingLink> (link);
            counter = made.get();
            return made;
        };
        components = std::make_unique<app::ObjectGraph> (firmware, app::DeviceEnvironment::scaledOver (service, options.pace), graphOptions);

        // What the window and the downloader are handed, seen just before they
        // handle it, on the message thread.
        observer = message::Listener::addDeliveryObserver ([this] (const message::Listener& target, const message::BaseMessage& m) {
            if (&target == components->getMainWindow())
                seenAtView (m);
            else if (&target == &components->getDownloader())
                seenAtDownloader (m);
        });
    }

    ~Graph()
    {
        message::Listener::removeDeliveryObserver (observer);
        // The graph takes its thread down before the link it uses.
        components.reset();
    }

    void seenAtDownloader (const message::BaseMessage& m)
    {
        if (m.type == message::UpdateRequest::typeCode && updateRequestedAt == 0.0)
        {
            updateRequestedAt = now();
            messageThreadCpuAtRequest = messageThreadCpu.seconds();
        }
    }

    void seenAtView (const message::BaseMessage& m)
    {
        switch (m.type)
        {
            case message::DeviceFound::typeCode:
            case message::DeviceNotFound::typeCode:
                deviceReported = true;
                break;

            case message::UpdateStatus::typeCode:
                break;

            case message::TextMessage::typeCode:
            {
                const auto& text = static_cast<const message::TextMessage&> (m).text;

                if (text == StatusTexts::erasing && ! transferThreadCpu.isValid())
                    transferThreadCpu = ThreadCpu::of ((pthread_t) components->getDownloader().getThreadId());

                if (text == StatusTexts::succeeded || text == StatusTexts::failed)
                {
                    outcome = text;
                    outcomeAt = now();
                }
                break;
            }

            case message::ProgressUpdate::typeCode:
                // The controller's own 1.0 comes with the outcome; the transfer's
                // last report is the last data block's.
                if (static_cast<const message::ProgressUpdate&> (m).progress < 1.0 && transferThreadCpu.isValid())
                {
                    lastProgressAt = now();
                    messageThreadCpuAtProgress = messageThreadCpu.seconds();
                    transferThreadCpuAtProgress = transferThreadCpu.seconds();
                }
                break;

            default:
                break;
        }
    }

    bool runLoopUntil (const std::function<bool()>& done, double deadline)
    {
        // JUCE's frame timer keeps events coming while the window shows
        // (every 10 ms where the display reports no refresh rate), so the
        // deadline is looked at often enough.
        while (! done() && now() < deadline)
            juce::dispatchNextMessageOnSystemQueue (false);
        return done();
    }

    const FirmwareBaseClass& firmware;
    const Options options;
    const midi::Pacing pacing;

    /** What the main window's device line says now. */
    juce::String deviceLine() const { return components->getMainWindow()->getUpdater().getDeviceLabel().getText(); }

    sim::VirtualMidiService service;
    sim::SimulatedPedal::Config pedalConfig;
    std::unique_ptr<sim::SimulatedPedal> pedal;
    sim::CountingLink* counter = nullptr;
    std::unique_ptr<app::ObjectGraph> components;
    int observer = 0;

    // Message thread only.
    const ThreadCpu messageThreadCpu = ThreadCpu::ofCallingThread();
    ThreadCpu transferThreadCpu; // known once the transfer thread runs
    bool deviceReported = false;
    double updateRequestedAt = 0.0, messageThreadCpuAtRequest = 0.0;
    double lastProgressAt = 0.0, messageThreadCpuAtProgress = 0.0, transferThreadCpuAtProgress = 0.0;
    juce::String outcome;
    double outcomeAt = 0.0;
};

//==============================================================================
UpdateRun::UpdateRun (const FirmwareBaseClass& firmware, Options options)
    : graph (std::make_unique<Graph> (firmware, options))
{
}

UpdateRun::~UpdateRun() = default;

UpdateFigures UpdateRun::run (int timeoutMs)
{
    auto& g = *graph;
    const auto deadline = now() + timeoutMs;
    UpdateFigures f;

    g.components->start();

    if (! g.runLoopUntil ([&g] { return g.deviceReported; }, deadline))
    {
        f.outcome = "the pedal was never reported";
        return f;
    }

    if (! g.options.autoUpdate)
    {
        if (g.options.idleBeforeClickMs > 0)
        {
            const auto idleFrom = now();
            const auto cpuFrom = g.messageThreadCpu.seconds();
            const auto idleUntil = idleFrom + g.options.idleBeforeClickMs;
            g.runLoopUntil ([] { return false; }, idleUntil);
            f.idleMs = now() - idleFrom;
            f.idleMessageThreadCpuMs = (g.messageThreadCpu.seconds() - cpuFrom) * 1000.0;
        }

        g.components->getController().post (new message::UpdateRequest()); // what the panel's button posts
    }

    g.runLoopUntil ([&g] { return g.outcome.isNotEmpty(); }, deadline);

    f.outcome = g.outcome.isNotEmpty() ? g.outcome : juce::String ("no outcome within the time-out");
    f.succeeded = g.outcome == StatusTexts::succeeded && g.pedal->isTransferIntact();

    if (g.outcome.isEmpty() || g.updateRequestedAt == 0.0)
        return f;

    using midi::Protocol;
    const auto erase = g.pedal->getReceived (Protocol::erase);
    const auto blocks = g.pedal->getReceived (Protocol::dataBlock);
    const auto identities = g.pedal->getReceived (Protocol::identityRequest);
    const auto closings = g.pedal->getReceived (Protocol::closing);

    f.wallMs = g.outcomeAt - g.updateRequestedAt;
    f.reconnectAttempts = g.counter->connectCalls() - 1; // the first found the pedal at start-up
    f.versionRequests = g.pedal->countReceived (Protocol::versionRequest);
    f.dataBlocks = (int) blocks.size();

    std::vector<double> blockTimes;
    for (const auto& b : blocks)
    {
        blockTimes.push_back (b.timeMs);
        f.dataBytes += b.bytes.size();
    }
    f.blockGaps = Spread::gaps (blockTimes);

    // Identity requests after the last data block: the reconnect series as the
    // restarted pedal saw it (attempts while its ports were gone never reach it).
    std::vector<double> reconnectTimes;
    for (const auto& r : identities)
        if (! blocks.empty() && r.timeMs > blocks.back().timeMs)
            reconnectTimes.push_back (r.timeMs);
    f.reconnectGaps = Spread::gaps (reconnectTimes);

    using Timing = downloader::TransferTiming;
    const auto p = [&g] (int ms) { return (double) g.pacing.scaled (ms); };
    f.nominalGapMs = p (Timing::blockPauseFor (g.options.autoUpdate));
    f.nominalEraseWaitMs = Timing::erasePasses * p (Timing::erasePauseMs);
    f.nominalReconnectGapMs = p (Timing::reconnectPauseMs);

    if (! erase.empty())
    {
        f.queueingMs = erase.front().timeMs - g.updateRequestedAt;
        if (! blocks.empty())
            f.eraseWaitMs = blocks.front().timeMs - erase.front().timeMs;
    }

    if (! blocks.empty() && ! closings.empty())
        f.blocksMs = closings.front().timeMs - blocks.front().timeMs;

    // Without acknowledgements: the erase passes, the pause after every block,
    // the pause before the reconnect series, one pause per attempt, and one
    // pause between version requests when the first went unanswered.
    f.fixedPausesMs = f.nominalEraseWaitMs + f.dataBlocks * f.nominalGapMs + p (Timing::reconnectPauseMs)
                      + f.reconnectAttempts * p (Timing::reconnectPauseMs) + juce::jmax (0, f.versionRequests - 1) * p (Timing::versionReadPauseMs);

    if (g.lastProgressAt > 0.0)
    {
        f.transferMs = g.lastProgressAt - g.updateRequestedAt;
        f.messageThreadCpuMs = (g.messageThreadCpuAtProgress - g.messageThreadCpuAtRequest) * 1000.0;
        f.transferThreadCpuMs = g.transferThreadCpuAtProgress * 1000.0;
    }

    return f;
}

std::vector<double> UpdateRun::timePlugIns (int count, int timeoutMs)
{
    auto& g = *graph;
    jassert (g.options.pluggedInLater && g.components->getMainWindow() != nullptr);
    const auto deadline = now() + timeoutMs;
    const auto namesPedal = [&g] { return g.deviceLine().contains (g.pedalConfig.name); };
    const auto saysNotFound = [&g] { return g.deviceReported && ! g.deviceLine().contains (g.pedalConfig.name); };
    std::vector<double> times;

    g.components->start();

    for (int i = 0; i < count; ++i)
    {
        if (! g.runLoopUntil (saysNotFound, deadline))
            return {};

        // The port watch looks once a second (scaled): plug-ins 0.37 s apart
        // in its phase stand for a person's, who does not wait for a look.
        const auto phaseUntil = now() + g.pacing.scaled (700 + (i * 370) % 1000);
        g.runLoopUntil ([] { return false; }, phaseUntil);

        const auto pluggedAt = now();
        g.pedal->plugIn();

        if (! g.runLoopUntil (namesPedal, deadline))
            return {};

        times.push_back (now() - pluggedAt);

        // Unplugged, then made again with its ports missing, for the next one.
        g.pedal.reset();
        g.pedal = std::make_unique<sim::SimulatedPedal> (g.service, g.pedalConfig, g.pacing);
    }

    return times;
}

} // namespace bench
