#pragma once

#include "message/Listener.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <thread>
#include <vector>

namespace app
{

/** The trail of one run for support: a file in the user's own data folder
    with what the program carried, the ports it saw, the pedal it found, each
    phase of the update with its time, and the verdict with its reason.

    It watches the traffic between the components (the listener's delivery
    observer) and notes a line as things happen. The lines go to the disk on
    the log's own thread, from a queue of at most `queueLimit` lines, each
    batch as one write to the file, without a sync: a run that ends hard
    still leaves its trail in the file, and the one sync comes at the end of
    the run. Nothing the program does waits for the disk: a line that finds
    the queue full is left out (the log says how many were when its writer
    catches up), and the end of the run waits for the writer at most
    `exitWaitMs`, then goes on without it. Creating the folder and the file
    and removing the old runs happen on that thread too.

    The folder keeps the last `runsKept` runs, each file at most `maxBytes`.
    The verdict, the run's last line, is what the file is for, so the limits
    leave room for it: the search's lines (a window left open for hours
    writes some at every look at the ports) stop at `searchBytes` and take
    at most `searchQueueLimit` places in the queue, which leaves the rest to
    the update's own lines (its phases and their causes); those stop at
    `maxBytes - verdictRoom`, and only the verdict goes past them. The log
    says how many search lines it left out, before its next line.

    Writing never touches the update: a folder or a file that cannot be
    written only leaves the log out. Used on the message thread only.
*/
class RunLog final
{
public:
    static constexpr int runsKept = 10;
    static constexpr juce::int64 maxBytes = 256 * 1024;
    /** Lines waiting for the writer at most; further ones are left out. */
    static constexpr size_t queueLimit = 1000;
    /** The search's lines stop here in the file, and in the queue, so that
        they never take the room of the update's lines and the verdict. */
    static constexpr juce::int64 searchBytes = maxBytes - 64 * 1024;
    static constexpr size_t searchQueueLimit = queueLimit - 200;
    /** The end of the file that only the verdict may use. */
    static constexpr juce::int64 verdictRoom = 4 * 1024;
    /** How long the end of the run waits for the writer to write what is
        queued and sync the file, before it goes on without it. */
    static constexpr int exitWaitMs = 2000;

    /** Where the lines go: the file, in the program. Called on the log's
        writer thread only: `open` once first, then `append`, then `finish`
        once at the end when `open` succeeded. Any call may take long, or
        never return: nothing but the writer waits for it. */
    class Sink
    {
    public:
        virtual ~Sink() = default;
        /** False when nothing can be written: the lines are then dropped. */
        virtual bool open() = 0;
        /** Adds text of whole lines; false when the sink takes no more. */
        virtual bool append (const juce::String& text) = 0;
        /** The run's end: what was written is made to last (the one sync). */
        virtual void finish() = 0;
    };

    /** FirmwareUpdater/logs in the user's own data folder: $XDG_CONFIG_HOME
        or ~/.config on Linux, %APPDATA% on Windows. */
    [[nodiscard]] static juce::File defaultFolder();

    /** The program's sink: a new file in `folder` (made when missing), named
        after the time of this call, after removing the oldest runs so that
        `runsKept` remain with it. The disk is touched only once it opens. */
    [[nodiscard]] static std::unique_ptr<Sink> fileIn (const juce::File& folder);

    /** A log into a new file in `folder`, as `fileIn` makes it. */
    explicit RunLog (const juce::File& folder);
    /** A log into `sink`. */
    explicit RunLog (std::unique_ptr<Sink> sink);
    /** Waits for the writer at most `exitWaitMs`; a writer still busy then is
        left to end on its own, with the sink. */
    ~RunLog();

    /** The SHA-256 of the image this build carries, as hex. */
    [[nodiscard]] static juce::String imageDigest();
    /** A value of the build's release manifest (program and firmware
        versions, image digest, source commit); empty for an unknown key. */
    [[nodiscard]] static juce::String manifestValue (const char* key);

    /** Writes the whole release manifest of this build. */
    void writeManifest();

    /** A line, stamped with the time since the log began. */
    void write (const juce::String& line);

    /** The run's last line, its verdict: it has the file's last room, and a
        place in the queue however full. */
    void writeVerdict (const juce::String& line);

    /** From now on, what the components tell each other is written down. */
    void watchMessages();

private:
    /** What a line is, for the room it may take. */
    enum class Kind
    {
        search,
        update,
        verdict
    };

    struct Line
    {
        juce::String text;
        Kind kind;
    };

    struct Shared;
    void add (const juce::String& line, Kind kind);
    static void writeLoop (std::shared_ptr<Shared> shared);

    void observe (const message::Listener& target, const message::BaseMessage& message);
    void writeBlockSummary();

    // Shared with the writer thread, which may outlive this object when the
    // sink does not answer.
    std::shared_ptr<Shared> shared;
    std::thread writer;
    const double startMs;
    int observer = 0;

    // What the update has reached so far.
    bool erasing = false;
    double eraseStartedMs = 0.0;
    std::vector<double> blockReportsMs;
    bool blocksSummarised = false;
    int reconnectAttempts = 0;
    juce::String lastStatus;
    // The view was last told of a search's result: the status text it is
    // shown next (nothing but the Update button in between) is the search's.
    bool searchReported = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RunLog)
};

} // namespace app
