#include "app/RunLog.h"

#include "controller/Controller.h"
#include "controller/ControllerIF.h"
#include "controller/StatusTexts.h"
#include "downloader/DownloaderInterface.h"
#include "downloader/TransferTiming.h"
#include "message/Messages.h"
#include "view/ViewInterface.h"

// Written by the build (release-manifest.txt's values).
#include "ReleaseManifest.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

namespace app
{

namespace
{
double now() { return juce::Time::getMillisecondCounterHiRes(); }

juce::String seconds (double ms) { return juce::String (ms / 1000.0, 3) + " s"; }

/** Progress above this comes from the data blocks (the erase wait's passes
    add up to the erase's share, give or take their rounding). */
constexpr double blocksBeginAt = downloader::TransferProgress::eraseShare + 1.0e-9;
} // namespace

juce::String RunLog::imageDigest()
{
    return manifestValue ("image-sha256");
}

juce::String RunLog::manifestValue (const char* key)
{
    for (const auto& entry : release::manifest)
        if (juce::String (entry.key) == key)
            return entry.value;

    return {};
}

void RunLog::writeManifest()
{
    juce::StringArray lines;
    for (const auto& entry : release::manifest)
        lines.add (juce::String ("  ") + entry.key + ": " + entry.value);

    write ("release manifest of this build:\n" + lines.joinIntoString ("\n"));
}

juce::File RunLog::defaultFolder()
{
    auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

#if JUCE_LINUX || JUCE_BSD
    // JUCE reads only ~/.config/user-dirs.dirs; the XDG rule puts the user's
    // configuration where XDG_CONFIG_HOME says, when it names a folder.
    if (const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}); juce::File::isAbsolutePath (xdg))
        base = juce::File (xdg);
#endif

    return base.getChildFile ("FirmwareUpdater").getChildFile ("logs");
}

namespace
{
constexpr const char* sizeLimitNotice = "(the log has reached its size limit: from here on only the verdict is written)\n";

/** The program's sink: a new run-<start>.log beside the last runs. */
class FileSink final : public RunLog::Sink
{
public:
    FileSink (const juce::File& folderToUse, juce::String nameToUse) : folder (folderToUse), name (std::move (nameToUse)) {}

    bool open() override
    {
        if (! folder.createDirectory())
            return false;

        // The oldest go first, so that this run's file makes `runsKept`.
        auto runs = folder.findChildFiles (juce::File::findFiles, false, "run-*.log");
        std::sort (runs.begin(), runs.end(), [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
        for (int i = 0; i <= runs.size() - RunLog::runsKept; ++i)
            runs.getReference (i).deleteFile();

        auto file = folder.getChildFile (name + ".log");
        for (int n = 2; file.exists(); ++n)
            file = folder.getChildFile (name + "-" + juce::String (n) + ".log");

        // Unbuffered: each batch of lines reaches the system in one write, so
        // a run that ends hard still leaves its trail, with no sync per line.
        stream = std::make_unique<juce::FileOutputStream> (file, 0);

        if (stream->failedToOpen())
        {
            stream.reset();
            return false;
        }

        return true;
    }

    bool append (const juce::String& text) override
    {
        if (stream == nullptr)
            return false;

        // Line ends as "\n" alone, written at once (JUCE's writeText would
        // write them byte by byte to this unbuffered stream).
        const auto lines = text.removeCharacters ("\r");
        return stream->write (lines.toRawUTF8(), lines.getNumBytesAsUTF8()) && stream->getStatus().wasOk();
    }

    void finish() override
    {
        // The one sync of the run (JUCE's flush is an fsync on Linux).
        if (stream != nullptr)
            stream->flush();

        stream.reset();
    }

private:
    const juce::File folder;
    const juce::String name;
    std::unique_ptr<juce::FileOutputStream> stream;
};
} // namespace

/** What the log and its writer thread share; the lock guards all but the sink,
    which only the writer touches. */
struct RunLog::Shared
{
    explicit Shared (std::unique_ptr<Sink> sinkToUse) : sink (std::move (sinkToUse)) { queue.reserve (queueLimit); }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Line> queue;
    // Lines that found the queue full: the search's, and the others.
    size_t searchDropped = 0;
    size_t dropped = 0;
    bool ending = false;
    bool finished = false;

    const std::unique_ptr<Sink> sink;
};

std::unique_ptr<RunLog::Sink> RunLog::fileIn (const juce::File& folder)
{
    return std::make_unique<FileSink> (folder, "run-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S"));
}

RunLog::RunLog (const juce::File& folder)
    : RunLog (fileIn (folder))
{
}

RunLog::RunLog (std::unique_ptr<Sink> sink)
    : shared (std::make_shared<Shared> (std::move (sink))), startMs (now())
{
    try
    {
        writer = std::thread (writeLoop, shared);
    }
    catch (const std::system_error&)
    {
        // No thread, no log: the run goes on without it.
    }
}

RunLog::~RunLog()
{
    if (observer != 0)
        message::Listener::removeDeliveryObserver (observer);

    if (! writer.joinable())
        return;

    bool finished = false;
    {
        std::unique_lock<std::mutex> sl (shared->lock);
        shared->ending = true;
        shared->changed.notify_all();
        finished = shared->changed.wait_for (sl, std::chrono::milliseconds (exitWaitMs), [this] { return shared->finished; });
    }

    // A sink that does not answer (a network folder gone quiet, a disk that
    // hangs) must not hold up the end of the run: the writer keeps what it
    // shares with this log, the sink with it, and ends on its own if the sink
    // ever answers. Otherwise the writer has done: joining it is at once.
    if (finished)
        writer.join();
    else
        writer.detach();
}

void RunLog::write (const juce::String& line)
{
    add (line, Kind::update);
}

void RunLog::writeVerdict (const juce::String& line)
{
    add (line, Kind::verdict);
}

void RunLog::add (const juce::String& line, Kind kind)
{
    auto text = "+" + seconds (now() - startMs) + "  " + line + "\n";

    {
        const std::lock_guard<std::mutex> sl (shared->lock);
        const auto limit = kind == Kind::search ? searchQueueLimit : queueLimit;

        if (kind != Kind::verdict && shared->queue.size() >= limit)
        {
            ++(kind == Kind::search ? shared->searchDropped : shared->dropped);
            return;
        }

        shared->queue.push_back ({ std::move (text), kind });
    }

    shared->changed.notify_all();
}

void RunLog::writeLoop (std::shared_ptr<Shared> shared)
{
    auto& sink = *shared->sink;
    bool writing = sink.open();
    const bool opened = writing;
    juce::int64 written = 0;
    // The update's lines have reached their limit: only the verdict follows.
    bool full = false;
    size_t searchLeftOut = 0;
    std::vector<Line> batch;
    batch.reserve (queueLimit);

    for (;;)
    {
        size_t dropped = 0;
        bool last = false;
        {
            std::unique_lock<std::mutex> sl (shared->lock);
            shared->changed.wait (sl, [&] { return shared->ending || ! shared->queue.empty() || shared->dropped > 0 || shared->searchDropped > 0; });
            batch.swap (shared->queue);
            dropped = std::exchange (shared->dropped, 0);
            searchLeftOut += std::exchange (shared->searchDropped, 0);
            last = shared->ending;
        }

        // The lines left out came after those queued, and before the verdict,
        // which always finds a place.
        if (dropped > 0)
            batch.insert (std::find_if (batch.begin(), batch.end(), [] (const Line& line) { return line.kind == Kind::verdict; }),
                          { "(" + juce::String ((juce::int64) dropped) + " lines left out here: the log's writer fell behind)\n", Kind::update });

        if (writing)
        {
            size_t batchBytes = 0;
            for (const auto& line : batch)
                batchBytes += line.text.getNumBytesAsUTF8();

            juce::String text;
            text.preallocateBytes (batchBytes + 2 * std::strlen (sizeLimitNotice));

            // Adds a line when the file stays within `limit` with it.
            const auto take = [&] (const juce::String& line, juce::int64 limit) {
                const auto bytes = (juce::int64) line.getNumBytesAsUTF8();

                if (written + bytes > limit)
                    return false;

                text << line;
                written += bytes;
                return true;
            };

            // How many search lines went, said before the next other line.
            const auto sayWhatSearchLeftOut = [&] {
                if (searchLeftOut > 0
                    && take ("(" + juce::String ((juce::int64) searchLeftOut)
                                 + " search lines left out before here: the log keeps its room for the update and its verdict)\n",
                             maxBytes - verdictRoom))
                    searchLeftOut = 0;
            };

            for (const auto& line : batch)
            {
                switch (line.kind)
                {
                    case Kind::search:
                        if (full || ! take (line.text, searchBytes))
                            ++searchLeftOut;
                        break;

                    case Kind::update:
                        if (full)
                            break;

                        sayWhatSearchLeftOut();

                        if (! take (line.text, maxBytes - verdictRoom))
                        {
                            // The notice is short: the verdict's room holds it and the verdict.
                            text << sizeLimitNotice;
                            written += (juce::int64) std::strlen (sizeLimitNotice);
                            full = true;
                        }
                        break;

                    case Kind::verdict:
                        if (! full)
                            sayWhatSearchLeftOut();

                        // The room kept for it is the verdict's whatever its length.
                        text << line.text;
                        written += (juce::int64) line.text.getNumBytesAsUTF8();
                        break;
                }
            }

            if (last && ! full)
                sayWhatSearchLeftOut();

            // A sink that fails takes no more lines.
            if (text.isNotEmpty() && ! sink.append (text))
                writing = false;
        }

        batch.clear();

        if (last)
            break;
    }

    if (opened)
        sink.finish();

    {
        const std::lock_guard<std::mutex> sl (shared->lock);
        shared->finished = true;
    }
    shared->changed.notify_all();
}

void RunLog::watchMessages()
{
    if (observer == 0)
        observer = message::Listener::addDeliveryObserver ([this] (const message::Listener& target, const message::BaseMessage& m) { observe (target, m); });
}

void RunLog::observe (const message::Listener& target, const message::BaseMessage& m)
{
    using namespace message;
    const bool toController = dynamic_cast<const controller::ControllerIF*> (&target) != nullptr;
    const bool toDownloader = dynamic_cast<const downloader::DownloaderInterface*> (&target) != nullptr;
    const bool toView = dynamic_cast<const view::ViewInterface*> (&target) != nullptr;

    if (toController)
    {
        switch (m.type)
        {
            case DeviceFound::typeCode:
                add ("pedal found on the port pair \"" + static_cast<const DeviceFound&> (m).deviceName + "\"", Kind::search);
                break;

            case DeviceNotFound::typeCode:
            {
                // More than one pedal answered, and none was taken; or none
                // answered, and the reason says what the ports showed.
                const auto& reason = static_cast<const DeviceNotFound&> (m).reason;
                if (reason == controller::StatusTexts::morePedals)
                    add ("no pedal taken: " + reason, Kind::search);
                else
                    add ("no pedal answered the identity request" + (reason.isEmpty() ? juce::String() : ": " + reason), Kind::search);
                break;
            }

            case UpdateStatus::typeCode:
            {
                searchReported = false;
                const auto& update = static_cast<const UpdateStatus&> (m);
                const auto status = update.status;

                if (status == UpdateStatus::erasing && ! erasing)
                {
                    erasing = true;
                    eraseStartedMs = now();
                    write ("erase command sent; erase wait");
                }
                else if (status == UpdateStatus::updating)
                {
                    write ("erase wait over after " + seconds (now() - eraseStartedMs) + "; sending the data blocks");
                }
                else if (status == UpdateStatus::failed)
                {
                    writeBlockSummary();
                    write ("the update reported a failure: " + controller::Controller::describeFailure (update.cause));
                }
                else if (status == UpdateStatus::notStarted)
                {
                    write ("the update did not start: " + controller::Controller::describeFailure (update.cause));
                }
                else if (status == UpdateStatus::succeeded)
                {
                    write ("the update is confirmed");
                }
                break;
            }

            case ProgressUpdate::typeCode:
                if (static_cast<const ProgressUpdate&> (m).progress > blocksBeginAt && ! blocksSummarised)
                    blockReportsMs.push_back (now());
                break;

            case SVNUpdate::typeCode:
            {
                const auto& svn = static_cast<const SVNUpdate&> (m);

                if (svn.source == SVNUpdate::fromDevice)
                    write ("version read: the pedal reports firmware " + svn.svn);
                break;
            }

            default:
                break;
        }
    }
    else if (toDownloader)
    {
        switch (m.type)
        {
            case UpdateRequest::typeCode:
                write ("update requested");
                break;

            case OpenMidiDevice::typeCode:
                writeBlockSummary();
                write ("reconnect attempt " + juce::String (++reconnectAttempts));
                break;

            case SVNNumberRequest::typeCode:
                write ("the version differs: asking the pedal again");
                break;

            case TextMessage::typeCode:
                // The link's notes on the port lists during the restart.
                write (static_cast<const TextMessage&> (m).text);
                break;

            default:
                break;
        }
    }
    else if (toView)
    {
        switch (m.type)
        {
            case DeviceFound::typeCode:
            case DeviceNotFound::typeCode:
                searchReported = true;
                break;

            case UpdateButtonEnable::typeCode:
            case UpdateButtonDisable::typeCode:
                break;

            case TextMessage::typeCode:
            {
                // Each pass of the erase wait repeats its status: once is enough here.
                if (const auto& text = static_cast<const TextMessage&> (m).text; text.isNotEmpty() && text != lastStatus)
                    add ("status shown: " + text, searchReported ? Kind::search : Kind::update);

                lastStatus = static_cast<const TextMessage&> (m).text;
                searchReported = false;
                break;
            }

            default:
                searchReported = false;
                break;
        }
    }
}

void RunLog::writeBlockSummary()
{
    if (blocksSummarised || blockReportsMs.empty())
        return;

    blocksSummarised = true;
    auto line = juce::String ((int) blockReportsMs.size()) + " data blocks sent in " + seconds (blockReportsMs.back() - blockReportsMs.front());

    if (blockReportsMs.size() > 1)
    {
        std::vector<double> gaps;
        for (size_t i = 1; i < blockReportsMs.size(); ++i)
            gaps.push_back (blockReportsMs[i] - blockReportsMs[i - 1]);
        std::sort (gaps.begin(), gaps.end());
        const auto ms = [] (double v) { return juce::String (v, 1); };
        line << "; gaps between their progress reports (ms): min " << ms (gaps.front()) << ", median " << ms (gaps[gaps.size() / 2])
             << ", max " << ms (gaps.back());
    }

    write (line);
}

} // namespace app
