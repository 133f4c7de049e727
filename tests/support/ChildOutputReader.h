#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace testsupport
{

/** Drains a child process's standard output and error on a thread of its own
    until the pipe closes (the process ended or was killed), so that a test can
    wait for a line with a deadline and never blocks on the pipe. Read byte by
    byte: a larger read waits until it is filled, and the line a test waits
    for would sit in the pipe.

    Final, as it starts its thread when constructed: a class derived from it
    would still be under construction while the thread runs. */
class ChildOutputReader final : public juce::Thread
{
public:
    explicit ChildOutputReader (juce::ChildProcess& processToRead);
    ~ChildOutputReader() override;

    /** Everything read so far, up to the last whole line; all of it once the
        pipe has closed. */
    juce::String output() const;

    /** True once the pipe has closed and everything has been read. */
    bool finished() const { return done.load(); }

private:
    void run() override;

    juce::ChildProcess& child;
    mutable std::mutex lock;
    juce::String text;
    std::atomic<bool> done { false };

    JUCE_DECLARE_NON_COPYABLE (ChildOutputReader)
};

} // namespace testsupport
