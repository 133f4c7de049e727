#include "UpdateRun.h"

#include "ThreadCpu.h"
#include "controller/Controller.h"
#include "downloader/Downloader.h"
#include "message/Messages.h"
#include "midi/Midi.h"
#include "midi/Protocol.h"
#include "model/Model.h"
#include "sim/SimulatedPedal.h"
#include "view/MainUI.h"

#include <mutex>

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

const juce::String successText ("Firmware upgrade successful");
const juce::String failureText ("Firmware upgrade failed. Please try again by closing FW Updater and then rerun");

/** The real link, with every connect written down (the reconnect attempts). */
class ConnectCounter final : public midi::MidiIf
{
public:
    explicit ConnectCounter (midi::MidiIf& linkToUse) : link (linkToUse) {}

    bool connect (juce::uint16 id) override
    {
        ++connects;
        return link.connect (id);
    }
    void disconnect() override { link.disconnect(); }
    void getDeviceName (juce::String& out) override { link.getDeviceName (out); }
    bool sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, juce::int32 maxPolls) override
    {
        return link.sendAndReceive (request, reply, maxPolls);
    }
    bool sendSysEx (const juce::Array<juce::uint8>& message) override { return link.sendSysEx (message); }
    bool pollEraseDone() override { return link.pollEraseDone(); }
    bool waitForBlockAck (juce::int32 timeoutMs) override { return link.waitForBlockAck (timeoutMs); }
    juce::uint8 getMidiIdHigh() const override { return link.getMidiIdHigh(); }
    juce::uint8 getMidiIdLow() const override { return link.getMidiIdLow(); }
    void expectRestart() override { link.expectRestart(); }
    int getPedalsAnswering() const override { return link.getPedalsAnswering(); }
    juce::String describePorts() override { return link.describePorts(); }

    std::atomic<int> connects { 0 };

private:
    midi::MidiIf& link;
};
} // namespace

//==============================================================================
struct UpdateRun::Graph
{
    /** Stands where the window is for the controller; hands each message to the
        window at once and notes the moments the benchmark times. */
    struct ViewTap final : public view::ViewInterface
    {
        ViewTap (Graph& g) : ViewInterface (nullptr), graph (g) {}
        void processMessage (const message::BaseMessage& m) override
        {
            graph.window->processMessage (m);
            graph.seenAtView (m);
        }
        Graph& graph;
    };

    /** Stands where the downloader is for the controller; notes the update request. */
    struct DownloaderTap final : public downloader::DownloaderInterface
    {
        DownloaderTap (Graph& g) : DownloaderInterface (nullptr), graph (g) {}
        void processMessage (const message::BaseMessage& m) override
        {
            if (m.type == message::UpdateRequest::typeCode && graph.updateRequestedAt == 0.0)
            {
                graph.updateRequestedAt = now();
                graph.messageThreadCpuAtRequest = graph.messageThreadCpu.seconds();
            }
            graph.downloader->processMessage (m);
        }
        Graph& graph;
    };

    Graph (const FirmwareBaseClass& fw, Options opts)
        : firmware (fw), options (opts), pacing (opts.pace), linkPacing (juce::jmax (0.5, opts.pace))
    {
        auto config = sim::SimulatedPedal::Config::forFirmware (firmware);
        config.identityRequestsIgnoredAfterRestart = options.ignoredIdentityRequests;
        config.sendsEraseDone = options.acknowledged;
        config.sendsBlockAcks = options.acknowledged;
        config.blockAckDelayMs = options.blockAckDelayMs;
        pedal = std::make_unique<sim::SimulatedPedal> (service, config, pacing);

        // The application's order: controller, window, model, link, downloader.
        window = std::make_unique<view::MainUI> (&controller);
        model = std::make_unique<model::Model> (&controller, &firmware, true);
        link = std::make_unique<midi::Midi> (false, service, linkPacing);
        counter = std::make_unique<ConnectCounter> (*link);
        downloader = std::make_unique<downloader::Downloader> (&controller, counter.get(), options.autoUpdate,
                                                               options.acknowledged, false, true, pacing);
        controller.setModel (model.get());
        controller.setView (&viewTap);
        controller.setDownloader (&downloaderTap);
    }

    ~Graph()
    {
        // As the application tears down: the thread first, then the link it uses.
        downloader.reset();
        counter.reset();
        link.reset();
        model.reset();
        window.reset();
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

                if (text == "Erasing old FW" && ! transferThreadCpu.isValid())
                    transferThreadCpu = ThreadCpu::of ((pthread_t) downloader->getThreadId());

                if (text == successText || text == failureText)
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
        // The progress bar's animation timer keeps events coming while the
        // window shows, so the deadline is looked at often enough.
        while (! done() && now() < deadline)
            juce::dispatchNextMessageOnSystemQueue (false);
        return done();
    }

    const FirmwareBaseClass& firmware;
    const Options options;
    const midi::Pacing pacing, linkPacing;

    sim::VirtualMidiService service;
    std::unique_ptr<sim::SimulatedPedal> pedal;
    controller::Controller controller;
    ViewTap viewTap { *this };
    DownloaderTap downloaderTap { *this };
    std::unique_ptr<view::MainUI> window;
    std::unique_ptr<model::Model> model;
    std::unique_ptr<midi::Midi> link;
    std::unique_ptr<ConnectCounter> counter;
    std::unique_ptr<downloader::Downloader> downloader;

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

    g.controller.start (g.options.autoUpdate ? 0 : 1);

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

        g.controller.post (new message::UpdateRequest()); // what the panel's button posts
    }

    g.runLoopUntil ([&g] { return g.outcome.isNotEmpty(); }, deadline);

    f.outcome = g.outcome.isNotEmpty() ? g.outcome : juce::String ("no outcome within the time-out");
    f.succeeded = g.outcome == successText && g.pedal->isTransferIntact();

    if (g.outcome.isEmpty() || g.updateRequestedAt == 0.0)
        return f;

    using midi::Protocol;
    const auto erase = g.pedal->getReceived (Protocol::erase);
    const auto blocks = g.pedal->getReceived (Protocol::dataBlock);
    const auto identities = g.pedal->getReceived (Protocol::identityRequest);
    const auto closings = g.pedal->getReceived (Protocol::closing);

    f.wallMs = g.outcomeAt - g.updateRequestedAt;
    f.reconnectAttempts = g.counter->connects - 1; // the first found the pedal at start-up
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

    const auto p = [&g] (int ms) { return (double) g.pacing.scaled (ms); };
    f.nominalGapMs = p (g.options.autoUpdate ? 100 : 125);
    f.nominalEraseWaitMs = 40 * p (500);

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
    f.fixedPausesMs = f.nominalEraseWaitMs + f.dataBlocks * f.nominalGapMs + p (1000)
                      + f.reconnectAttempts * p (1000) + juce::jmax (0, f.versionRequests - 1) * p (1000);

    if (g.lastProgressAt > 0.0)
    {
        f.transferMs = g.lastProgressAt - g.updateRequestedAt;
        f.messageThreadCpuMs = (g.messageThreadCpuAtProgress - g.messageThreadCpuAtRequest) * 1000.0;
        f.transferThreadCpuMs = g.transferThreadCpuAtProgress * 1000.0;
    }

    return f;
}

} // namespace bench
