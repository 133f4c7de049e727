// How close the updater runs to the protocol's floor: whole updates over the
// program's own components and the simulated pedal, the spacing the pedal
// sees, the updater threads' CPU, memory, start-up, queueing and acknowledged
// transfers, and how soon a pedal plugged in is offered. Real time by default; --quick scales every pause down so that it
// runs in seconds (its figures are not judged). --startup-only times the
// program's start-up alone (five starts of the demo, seconds in real time).
//
//   FirmwareUpdaterBench [--quick] [--startup-only] [--json <file>] [--demo <program>]
//                        [--real-stack <row folder>]
//
// The far end's figures of the last healthy unattended run on the real MIDI
// stack (build-realstack/rows/healthy-unattended, or --real-stack) are shown
// in a column of their own beside the unattended update's.
// Needs a display (scripts/with-display.sh). Exit code 1 when something could
// not be measured (an update failed, the demo did not report), else 0.

#include "Report.h"
#include "Spread.h"
#include "StartupProbe.h"
#include "UpdateRun.h"
#include "firmware/FirmwareClass.h"
#include "midi/LinkTiming.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/resource.h>
#include <iostream>
#include <thread>

namespace
{
juce::String cpuModel()
{
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/cpuinfo").loadFileAsString());
    for (auto& line : lines)
        if (line.startsWith ("model name"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return "unknown";
}

double peakRssMb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0;
}

juce::String argumentAfter (const juce::StringArray& args, const juce::String& option)
{
    const auto i = args.indexOf (option);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : juce::String();
}

void addUpdate (bench::Report& report, const juce::String& label, bool unattended, const bench::UpdateFigures& f)
{
    if (! f.succeeded)
    {
        report.problem (label + " update: " + f.outcome);
        return;
    }

    const auto ratio = f.wallMs / f.fixedPausesMs;
    report.add (label + ": Update request to outcome", f.wallMs / 1000.0, "s", 3);
    report.add (label + ": fixed pauses gone through", f.fixedPausesMs / 1000.0, "s", 3, {}, {},
                juce::String (f.reconnectAttempts) + " reconnect attempts");
    const auto overhead = f.wallMs - f.fixedPausesMs;
    report.add (label + ": ratio", ratio, "", 4, "<= 1.002", ratio <= 1.002);
    report.add (label + ": overhead above the pauses", overhead, "ms", 0, "<= 100", overhead <= 100.0);

    const auto gaps = bench::Spread::of (f.blockGaps);
    const auto nominal = f.nominalGapMs;
    const auto n = bench::Report::fixed (nominal, 0);
    report.add (label + ": block gap min", gaps.min, "ms", 2, ">= " + n, gaps.min >= nominal);
    report.add (label + ": block gap median", gaps.median, "ms", 2, n + " +- 0.5", std::abs (gaps.median - nominal) <= 0.5);
    report.add (label + ": block gap p99", gaps.p99, "ms", 2, "<= " + bench::Report::fixed (nominal + 3.0, 0), gaps.p99 <= nominal + 3.0);
    report.add (label + ": block gap max", gaps.max, "ms", 2, {}, {}, juce::String (gaps.count) + " gaps");
    report.add (label + ": erase wait as the pedal saw it", f.eraseWaitMs, "ms", 1, {}, {},
                "nominal " + bench::Report::fixed (f.nominalEraseWaitMs, 0));

    if (! f.reconnectGaps.empty())
    {
        const auto r = bench::Spread::of (f.reconnectGaps);
        report.add (label + ": reconnect spacing as the pedal saw it", r.mean, "ms", 1, {}, {},
                    juce::String (r.count) + " gaps, " + bench::Report::fixed (r.min, 1) + " to " + bench::Report::fixed (r.max, 1) + ", nominal "
                        + bench::Report::fixed (f.nominalReconnectGapMs, 0));
    }

    report.add (label + ": queueing the image", f.queueingMs, "ms", 1, "<= 50", f.queueingMs <= 50.0);

    // Unattended, no one watches the window: the two threads should cost
    // half of what they may while the window shows the progress.
    const auto cpu = (f.messageThreadCpuMs + f.transferThreadCpuMs) / f.transferMs * 100.0;
    const auto cpuGoal = unattended ? 0.5 : 1.0;
    report.add (label + ": CPU message + transfer thread", cpu, "% core", 3, "<= " + bench::Report::fixed (cpuGoal, 1) + " %", cpu <= cpuGoal,
                "message " + bench::Report::fixed (f.messageThreadCpuMs, 0) + " ms, Downloader " + bench::Report::fixed (f.transferThreadCpuMs, 0)
                    + " ms over " + bench::Report::fixed (f.transferMs / 1000.0, 1) + " s");

    if (f.idleMs > 0.0)
    {
        const auto idle = f.idleMessageThreadCpuMs / f.idleMs * 100.0;
        report.add (label + ": CPU message thread, idle window", idle, "% core", 3, "<= 0.2 %", idle <= 0.2,
                    "the shown window alone (JUCE's frame timer), " + bench::Report::fixed (f.idleMs / 1000.0, 1) + " s before the click");
        report.add (label + ": CPU above the idle window", cpu - idle, "% core", 3, {}, {}, "the update's own work on both threads");
    }
}

/** The far end of the last healthy unattended run on the real MIDI stack
    (lab/rows.sh writes the pedal's report into `row`), beside the
    unattended update's own figures. Not judged: the guest's emulated kernel
    adds jitter of its own. */
void addRealStack (bench::Report& report, const juce::File& row)
{
    const auto pedalReport = row.getChildFile ("pedal-a.txt");
    if (! pedalReport.existsAsFile())
        return;

    juce::StringPairArray values;
    for (const auto& line : juce::StringArray::fromLines (pedalReport.loadFileAsString()))
        values.set (line.upToFirstOccurrenceOf (":", false, false).trim(), line.fromFirstOccurrenceOf (":", false, false).trim());

    // "min 85.1 median 104.4 p99 125.3 max 143.8"
    const auto gaps = juce::StringArray::fromTokens (values["block gap ms"], " ", {});
    const auto gap = [&gaps] (const juce::String& which) {
        const auto at = gaps.indexOf (which);
        return at >= 0 && at + 1 < gaps.size() ? gaps[at + 1] + " ms" : juce::String ("-");
    };

    // Its image is the release variant's, not this build's: say how many blocks.
    const auto heading = "Real stack " + pedalReport.getLastModificationTime().formatted ("%Y-%m-%d") + ", " + values["data blocks"] + " blocks";
    report.addBeside (heading, "unattended: block gap min", gap ("min"));
    report.addBeside (heading, "unattended: block gap median", gap ("median"));
    report.addBeside (heading, "unattended: block gap p99", gap ("p99"));
    report.addBeside (heading, "unattended: block gap max", gap ("max"));
    report.addBeside (heading, "unattended: erase wait as the pedal saw it", values["erase wait ms"] + " ms");
}

/** A pedal plugged in while the window is up, until the window's device line
    names it; beside it, what the real stack's late plug-in row measured, when
    its folder is there (lab/rows.sh writes whole seconds). */
void addPlugIns (bench::Report& report, const FirmwareClass& firmware, bool quick, double pace, const juce::File& lab)
{
    const auto label = juce::String ("pedal plugged in to offered in the window");
    std::cout << label << "..." << std::endl;

    bench::UpdateRun::Options options;
    options.pace = pace;
    options.pluggedInLater = true;
    bench::UpdateRun run (firmware, options);
    const auto times = run.timePlugIns (5, quick ? 30000 : 120000);

    if (times.empty())
    {
        report.problem (label + ": the window never named the pedal, or never said it was gone");
        return;
    }

    juce::String note = juce::String ((int) times.size()) + " plug-ins at different moments of the port watch";
    const auto spread = bench::Spread::of (times);
    note << ", median " << bench::Report::fixed (spread.median, 0) << " ms";

    for (const auto* row : { "late-plug-in", "late-plug-in-lost-request" })
        if (const auto found = lab.getChildFile (row).getChildFile ("found-after-plug-in"); found.existsAsFile())
            note << "; real stack, row " << row << " (" << found.getLastModificationTime().formatted ("%Y-%m-%d") << "): found "
                 << found.loadFileAsString().trim() << " s after the plug-in";

    report.add (label + " (max)", spread.max, "ms", 0, "<= 1500", spread.max <= 1500.0, note);
}

/** The whole updates: interactive, unattended and acknowledged. */
void runUpdates (bench::Report& report, const FirmwareClass& firmware, bool quick, double pace, int updateTimeoutMs)
{
    const auto update = [&] (const juce::String& label, bench::UpdateRun::Options options) {
        std::cout << label << "..." << std::endl;
        options.pace = pace;
        bench::UpdateRun run (firmware, options);
        return run.run (updateTimeoutMs);
    };

    bench::UpdateRun::Options interactive;
    interactive.idleBeforeClickMs = quick ? 1000 : 10000;
    addUpdate (report, "interactive", false, update ("interactive", interactive));

    bench::UpdateRun::Options unattended;
    unattended.autoUpdate = true;
    addUpdate (report, "unattended", true, update ("unattended", unattended));

    report.add ("peak RSS of the benchmark (program + simulated pedal)", peakRssMb(), "MB", 1, "<= 16", peakRssMb() <= 16.0);

    for (const int ackDelay : { 1, 5 })
    {
        bench::UpdateRun::Options acknowledged;
        acknowledged.acknowledged = true;
        acknowledged.blockAckDelayMs = ackDelay;
        acknowledged.ignoredIdentityRequests = 0;
        const auto label = "acknowledged, pedal acknowledges after " + juce::String (ackDelay) + " ms";
        const auto f = update (label, acknowledged);

        if (! f.succeeded || f.blocksMs <= 0.0)
        {
            report.problem (label + ": " + f.outcome);
            continue;
        }

        const auto kBps = (double) f.dataBytes / f.blocksMs; // bytes per ms = kB/s
        report.add (label, kBps, "kB/s", 1, ackDelay == 5 ? ">= 50" : "", ackDelay == 5 ? std::optional<bool> (kBps >= 50.0) : std::nullopt,
                    juce::String (f.dataBlocks) + " blocks in " + bench::Report::fixed (f.blocksMs, 0) + " ms");
    }
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const bool quick = args.contains ("--quick");
    const bool startupOnly = args.contains ("--startup-only");
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    auto jsonFile = self.getParentDirectory().getParentDirectory().getChildFile ("bench-results.json");
    if (const auto json = argumentAfter (args, "--json"); json.isNotEmpty())
        jsonFile = juce::File::getCurrentWorkingDirectory().getChildFile (json);
    auto demo = self.getSiblingFile ("FirmwareUpdaterDemo");
    if (const auto d = argumentAfter (args, "--demo"); d.isNotEmpty())
        demo = juce::File::getCurrentWorkingDirectory().getChildFile (d);

    // Quick: 1/50 of every pause (a block gap of 3 ms, the erase wait 0.4 s).
    const double pace = quick ? 0.02 : 1.0;
    const int updateTimeoutMs = quick ? 60000 : 400000;

    const juce::ScopedJuceInitialiser_GUI juce;
    const FirmwareClass firmware;
    bench::Report report (! quick);

    std::cout << "Start-up..." << std::endl;
    {
        std::vector<double> mapped, window, painted, device;
        double demoRss = 0.0;
        for (int i = 0; i < (quick ? 1 : 5); ++i)
        {
            const auto s = bench::measureStartup (demo, pace, 30000);
            if (! s.measured)
            {
                report.problem ("start-up: " + s.problem);
                break;
            }
            mapped.push_back (s.mappedMs);
            window.push_back (s.windowMs);
            painted.push_back (s.paintedMs);
            device.push_back (s.deviceLineMs);
            demoRss = juce::jmax (demoRss, s.peakRssMb);
        }

        if (! window.empty())
        {
            const auto m = bench::Spread::of (mapped), w = bench::Spread::of (window), p = bench::Spread::of (painted), d = bench::Spread::of (device);
            const auto runs = juce::String (w.count) + " starts, max ";
            report.add ("start-up: to window mapped (median)", m.median, "ms", 0, {}, {},
                        runs + bench::Report::fixed (m.max, 0) + "; the window system's map, before any paint");
            report.add ("start-up: to window painted (median)", p.median, "ms", 0, "<= 30", p.median <= 30.0,
                        runs + bench::Report::fixed (p.max, 0) + "; the panel's first paint, what a person first sees filled");
            report.add ("start-up: to message loop finding the window (median)", w.median, "ms", 0, {}, {},
                        runs + bench::Report::fixed (w.max, 0) + "; after the start-up messages and the first pedal search");
            report.add ("start-up: to device line naming the pedal (median)", d.median, "ms", 0, {}, {},
                        runs + bench::Report::fixed (d.max, 0) + "; includes the identity wait of "
                            + juce::String (midi::LinkTiming::identityWaitMs) + " ms");
            report.add ("start-up: demo peak RSS", demoRss, "MB", 1);
        }
    }

    if (! startupOnly)
    {
        runUpdates (report, firmware, quick, pace, updateTimeoutMs);
        auto realStack = self.getParentDirectory().getParentDirectory().getParentDirectory().getChildFile ("build-realstack/rows/healthy-unattended");
        if (const auto r = argumentAfter (args, "--real-stack"); r.isNotEmpty())
            realStack = juce::File::getCurrentWorkingDirectory().getChildFile (r);
        addPlugIns (report, firmware, quick, pace, realStack.getParentDirectory());
        addRealStack (report, realStack);
    }

    const auto cores = (int) std::thread::hardware_concurrency();
    const auto heading = juce::String ("Firmware updater benchmark, ") + (quick ? "quick (pauses x0.02, not judged)" : "real time") + (startupOnly ? ", start-up only" : "")
                         + "\nMachine: " + juce::String (cores) + " cores, " + cpuModel()
                         + " (shared with other work; figures are noisy)";
    report.print (std::cout, heading);

    auto* context = new juce::DynamicObject();
    context->setProperty ("mode", quick ? "quick" : "real time");
    context->setProperty ("cores", cores);
    context->setProperty ("cpu", cpuModel());
    context->setProperty ("time", juce::Time::getCurrentTime().toISO8601 (true));

    if (! report.writeJson (jsonFile, juce::var (context)))
        report.problem ("could not write " + jsonFile.getFullPathName());
    else
        std::cout << "\nJSON: " << jsonFile.getFullPathName() << std::endl;

    return report.hasProblems() ? 1 : 0;
}
