/*
 * Gathers the child's bytes in a buffer that only the reading thread touches, and publishes copies
 * of it under the lock.
 */
#include "support/ChildOutputReader.h"

namespace testsupport
{

ChildOutputReader::ChildOutputReader (juce::ChildProcess& processToRead) : juce::Thread ("ChildOutput"), child (processToRead)
{
    startThread();
}

ChildOutputReader::~ChildOutputReader()
{
    // The exit flag is seen only between reads, so a silent child can delay this until its pipe
    // closes.
    stopThread (10000);
}

juce::String ChildOutputReader::output() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return text;
}

void ChildOutputReader::run()
{
    juce::MemoryOutputStream bytes;
    char byte = 0;

    while (! threadShouldExit() && child.readProcessOutput (&byte, 1) == 1)
    {
        bytes.writeByte (byte);

        if (byte == '\n')
        {
            const std::lock_guard<std::mutex> sl (lock);
            text = bytes.toString();
        }
    }

    {
        const std::lock_guard<std::mutex> sl (lock);
        // After "a\nb" the loop has published "a\n"; this adds the unended "b".
        text = bytes.toString();
    }

    // Set last, so that whoever sees it true gets the whole text from output().
    done = true;
}

} // namespace testsupport
