#pragma once

#include "downloader/DownloaderInterface.h"
#include "downloader/StayAwake.h"
#include "message/UpdateStatus.h"
#include "midi/MidiIf.h"
#include "midi/Pacing.h"
#include "midi/Protocol.h"

#include <atomic>
#include <map>
#include <optional>

namespace downloader
{

/** Gets the firmware into the pedal. On the message thread it finds the pedal,
    pulls the image from the model into its queue and reopens the pedal's ports
    when asked; its transfer thread ("Downloader") erases, sends every block,
    finds the restarted pedal and reads back its version for the controller to
    judge, and again, after a pause, each time the controller asks. It never
    declares success itself. From just before the erase to the outcome the
    transfer thread keeps the computer awake (StayAwake). */
class Downloader final : public DownloaderInterface,
                         public juce::Thread
{
public:
    /** How the transfer runs and what it may know of the pedal. */
    struct Options
    {
        /** Unattended (--autoupdate): the update starts by itself, the port
            watch runs only until a pedal answers or the run gives up, and the
            blocks follow each other at the shorter pause. */
        bool autoUpdate = false;
        /** The pedal reports the erase done and acknowledges every block, and
            the next waits for it; the program does not use it. */
        bool acknowledgedTransfer = false;
        /** The version request's form. */
        midi::Protocol::RequestForm versionRequest = midi::Protocol::shortForm;
        /** The pedal's version answer is a number (the program's), not text. */
        bool numericVersion = true;
        /** Every pause of the transfer and the port watch. */
        midi::Pacing pacing;
        /** The product's name, as the firmware's descriptor gives it: it lets
            the downloader say why a search found no pedal. */
        juce::String productName;
        /** Asks the system to stay awake, or lets it sleep again (see StayAwake). */
        StayAwake::Request stayAwake = StayAwake::systemRequest();
    };

    Downloader (controller::ControllerIF* controllerToUse, midi::MidiIf* midiToUse, Options optionsToUse);

    /** Stops the transfer thread; every pause of the thread ends early on a
        stop request, so this never has to kill it. */
    ~Downloader() override;

    /** Stops the transfer thread and waits for it to end, as the destructor
        does: the program calls it first as it ends, so that nothing more is
        sent to the pedal once it has been told to stop. Message thread. */
    void stopTransfer();

    /** True once the latest update has sent the erase (or tried to): a stop
        from then on may leave the pedal erased or half written. False when
        it ended before, with nothing written. Any thread. */
    [[nodiscard]] bool hasSentTheErase() const noexcept { return eraseSent; }

    void processMessage (const message::BaseMessage& message) override;
    void run() override;

    /** The transfer thread's steps. */
    enum State : juce::int32
    {
        sendEraseCommand = 0,
        eraseWait = 1,
        sendDataBlock = 2,
        reconnect = 3,
        readNewVersion = 4,
        waitForBlockAck = 5,
        sendClosingCommand = 6,
        idle = 7
    };

    [[nodiscard]] juce::int32 getState() const noexcept { return state; }

private:
    enum class StepResult
    {
        carryOn,
        endThread
    };

    /** Until an update is requested: the port lists are looked at about once
        a second (nothing is opened), and the pedal is searched for again when
        they change, so that the window follows a pedal plugged in, unplugged
        or restarted into its boot loader. Unattended, it runs only while the
        run still waits for a pedal (TransferTiming::unattendedSearchMs). */
    struct PortWatch final : public juce::Timer
    {
        std::function<void()> onLook;
        void timerCallback() override { onLook(); }
    };

    /** Asks every same-named pair and reports what answered. With
        `quietWhenUnchanged`, a search that finds no pedal for the reason
        reported last reports nothing. */
    void searchForPedal (bool quietWhenUnchanged = false);
    void noteSilentPairs();
    /** A silent pair is due to be asked again at this look. */
    bool silentPairDue (double nowMs) const;
    void lookAtPorts();
    /** Unattended: a search that found no pedal ends the run only once the
        run's search window is over (or at once when waiting cannot help). */
    bool holdsBackNotFound (const juce::String& reason) const;
    void reportNotFound (const juce::String& reason);
    /** Why the search that just ended found no pedal, for the status line:
        what the port names and the MIDI system say. */
    juce::String whyNotFound();
    /** The port's name holds the product's name (any name does while the
        product's is not known), as a pedal of the model's does. For the
        reason a search found nothing, and for which devices that leave the
        lists during the restart may be another pedal (midi::MidiIf::expectRestart):
        the search asks every same-named pair alike, and nothing is written
        because of a name. */
    bool namedLikeThePedal (const juce::String& portName) const;
    static bool namedLike (const juce::String& productName, const juce::String& portName);

    StepResult performStep();
    StepResult reconnectStep();
    StepResult readVersionStep();
    bool readVersion();
    /** The controller asked again (SVNNumberRequest): the reads left over,
        one pause apart, until one answers or none are left. */
    StepResult repeatVersionRead();
    void onOpenMidiDevice (juce::uint16 idToOpen);
    void reportProgress();
    /** Tells the link, once a run, that the pedal is about to restart. */
    void expectRestart();
    /** Sends the next message of the image; on failure reports it and goes idle. */
    bool sendImageMessage();
    /** The pair held answers one identity request now, under a boot loader's name. */
    bool heldPedalAnswers();
    /** True once the held pair has left the port lists; looks about once a second. */
    bool pedalVanished();
    /** The run is over: idle, the controller told why, and the computer may sleep. */
    void finish (juce::int32 status, message::UpdateStatus::Cause cause);
    int queueSize() const;
    juce::uint16 linkMidiId() const;
    juce::Array<juce::uint8> takeFirstPackage();

    /** The transfer thread has been asked to stop, or the program to quit. */
    bool stopRequested() const;

    /** Sleeps the transfer thread; false when a stop request cut the pause short. */
    bool pause (int milliseconds);
    /** Sleeps the transfer thread until `dueMs` (juce::Time::getMillisecondCounterHiRes);
        false when a stop request cut the pause short. */
    bool pauseUntil (double dueMs);
    /** pauseUntil, looking at the port lists meanwhile (TransferTiming::restartLookMs)
        for the link's account of the restart: from the last block on. */
    bool watchPortsUntil (double dueMs);
    /** What the link noted of the port lists during the restart, posted to
        this downloader as text for the run's log. With linkLock held. */
    void passOnRestartNotes();

    // Every wait of the thread wakes on the stop request; the longest thing it
    // cannot cut short is one answer wait of the link (Timing::replyPolls polls).
    static constexpr int stopTimeoutMs = 10000;

    juce::Array<juce::Array<juce::uint8>> packageQueue;
    juce::CriticalSection queueLock;
    std::atomic<juce::int32> state { idle };
    juce::uint16 midiId = 0;
    juce::uint32 packageCount = 0;
    juce::uint32 packagesSent = 0;
    midi::MidiIf* const midi;
    double progress = 0.0;
    std::atomic<juce::int32> retriesLeft { 0 };
    juce::uint32 eraseWaitCount = 0;
    const Options options;
    std::atomic<bool> deviceReopened { false };
    // Cleared by an update request on the message thread, set by the transfer
    // thread just before the erase, read by the program as it ends.
    std::atomic<bool> eraseSent { false };
    // Set by the message thread when the controller asks for another version
    // read; the idle transfer thread takes it.
    std::atomic<bool> versionReadWanted { false };
    // Transfer thread: the link has been told of the coming restart in this run.
    bool restartExpected = false;
    // Transfer thread: when the held pair is next looked for in the lists.
    double nextPortCheckMs = 0.0;
    // More than one pedal answered a reconnect attempt in this run, or a pair
    // appeared after another device had left the lists (the link cannot tell
    // it from the written pedal): nothing may confirm the run any more. Set
    // on the message thread, read by the thread.
    std::atomic<bool> otherPedalsAnswered { false };

    // The link must never be used by both threads at once: a reopening connect
    // on the message thread runs under this lock, and only while the transfer
    // thread's reconnect series still wants it (a connect that ran late would
    // otherwise replace the ports under the version read).
    juce::CriticalSection linkLock;
    bool reopenWanted = false;

    // Transfer thread only: held from just before the erase to the outcome,
    // and taken and let go on that thread (see StayAwake).
    std::optional<StayAwake> awake;

    // Message thread only.
    PortWatch portWatch;
    juce::String portsSeen;
    bool updateRequested = false;
    // Every same-named pair listed at the last search: when a search first
    // saw it, and whether that was a later search than the first.
    struct PairSeen
    {
        double firstSeenMs = 0.0;
        bool newcomer = false;
    };
    std::map<juce::String, PairSeen> pairsSeen;
    bool searchedBefore = false;
    // The pairs that were asked at the last search and did not answer, when
    // no pair answered it: asked again at every look for a while after they
    // were first seen, and, named like the pedal, every silentPedalAskMs
    // after that. Once a pair answers, nothing is asked again until the
    // lists change.
    juce::StringArray silentPairs;
    double lastSearchMs = 0.0;
    // Unattended: when the run gives up waiting for a pedal (0 until the
    // first search has ended), and the reason of the search whose report
    // waits for it.
    double giveUpAtMs = 0.0;
    std::optional<juce::String> notFoundHeldBack;
    // The reason last reported for finding no pedal, until a pedal is found.
    std::optional<juce::String> lastNotFound;
    // Pairs named like the pedal that did not open at the last search, which
    // found nothing: each look tries to open them, and searches once one does.
    juce::StringArray pedalPairsInUse;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Downloader)
};

} // namespace downloader
