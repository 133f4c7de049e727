#pragma once

#include "message/Listener.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace app
{

/** The trail of one run for support: a file in the user's own data folder
    with what the program carried, the ports it saw, the pedal it found, each
    phase of the update with its time, and the verdict with its reason.

    It watches the traffic between the components (the listener's delivery
    observer) and writes a line as things happen, so a run that ends hard
    still leaves its trail. The folder keeps the last `runsKept` runs, each
    file at most `maxBytes`. Writing never touches the update: a folder or a
    file that cannot be written only leaves the log out. Message thread only.
*/
class RunLog final
{
public:
    static constexpr int runsKept = 10;
    static constexpr juce::int64 maxBytes = 256 * 1024;
    static constexpr int exitWaitMs = 2000;

    /** Where the lines go. */
    class Sink
    {
    public:
        virtual ~Sink() = default;
        /** False: nothing can be written. */
        virtual bool open() = 0;
        /** False: the sink takes no more. */
        virtual bool append (const juce::String& text) = 0;
        /** The run's end. */
        virtual void finish() = 0;
    };

    /** The program's sink. */
    [[nodiscard]] static std::unique_ptr<Sink> fileIn (const juce::File& folder);

    /** FirmwareUpdater/logs in the user's own data folder: $XDG_CONFIG_HOME
        or ~/.config on Linux, %APPDATA% on Windows. */
    [[nodiscard]] static juce::File defaultFolder();

    /** Starts a new file in `folder` (made when missing), after removing the
        oldest so that `runsKept` remain with it. */
    explicit RunLog (const juce::File& folder);
    explicit RunLog (std::unique_ptr<Sink> sink);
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

    /** From now on, what the components tell each other is written down. */
    void watchMessages();

private:
    void observe (const message::Listener& target, const message::BaseMessage& message);
    void writeBlockSummary();
    void writeRaw (const juce::String& text);

    std::unique_ptr<Sink> sink;
    const double startMs;
    juce::int64 written = 0;
    int observer = 0;

    // What the update has reached so far.
    bool erasing = false;
    double eraseStartedMs = 0.0;
    std::vector<double> blockReportsMs;
    bool blocksSummarised = false;
    int reconnectAttempts = 0;
    juce::String lastStatus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RunLog)
};

} // namespace app
