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
        run.exitCode = static_cast<int> (process.getExitCode());

    return run;
}
