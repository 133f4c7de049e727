#pragma once

#include <juce_core/juce_core.h>

/** What one run of a build-time tool left: its exit code (-1 when it could not
    be started or did not end) and everything it wrote. */
struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

/** Runs a build-time tool as the build does and waits for it to end; the
    deadline only keeps a hung tool from stalling the suite. */
inline ToolRun runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    ToolRun run;

    if (! process.start (arguments))
        return run;

    run.output = process.readAllProcessOutput();

    if (process.waitForProcessToFinish (60000))
    {
        // JUCE's reader on Windows stops once the pipe is empty at a moment
        // when the tool has ended, and the tool's last bytes can reach the
        // pipe between those two looks (seen under Wine): whatever is left
        // there is read once the tool is known to have ended.
        run.output += process.readAllProcessOutput();
        run.exitCode = static_cast<int> (process.getExitCode());
    }

    return run;
}
