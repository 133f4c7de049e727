/*
 * Passes calls on to the wrapped MIDI link and counts them for a test. The forwarding methods
 * defined here hold a Busy object while the call runs, which is how two threads inside the link at
 * once show up in the overlap flag. The mutex guards the bookkeeping and is released before the
 * link is called, so a slow call holds up neither the getters nor a second thread that the check
 * has to catch.
 */
#include "sim/CountingLink.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace sim
{

struct CountingLink::Busy
{
    explicit Busy (CountingLink& l) : link (l)
    {
        // The value from before the addition decides: with one call inside, a second one gets 1
        // and sets the flag, which no later call clears.
        if (link.inside.fetch_add (1) != 0)
            link.overlap = true;
    }
    ~Busy() { link.inside.fetch_sub (1); }
    CountingLink& link;
};

bool CountingLink::connect (juce::uint16 id)
{
    const Busy busy (*this);
    {
        const std::lock_guard<std::mutex> sl (lock);
        connects.push_back (juce::Time::getMillisecondCounterHiRes());
    }
    return link.connect (id);
}

void CountingLink::disconnect()
{
    const Busy busy (*this);
    link.disconnect();
}

void CountingLink::expectRestart (PedalNameTest mayBeAPedal)
{
    const Busy busy (*this);
    link.expectRestart (std::move (mayBeAPedal));
}

void CountingLink::lookDuringRestart()
{
    const Busy busy (*this);
    link.lookDuringRestart();
}

void CountingLink::restartOver()
{
    const Busy busy (*this);
    link.restartOver();
}

bool CountingLink::heldPairAnswers()
{
    const Busy busy (*this);
    return link.heldPairAnswers();
}

bool CountingLink::heldPairListed()
{
    const Busy busy (*this);
    return link.heldPairListed();
}

bool CountingLink::pairOpens (const juce::String& key)
{
    const Busy busy (*this);
    return link.pairOpens (key);
}

bool CountingLink::pollEraseDone()
{
    const Busy busy (*this);
    return link.pollEraseDone();
}

bool CountingLink::waitForBlockAck (juce::int32 timeoutMs)
{
    const Busy busy (*this);
    return link.waitForBlockAck (timeoutMs);
}

bool CountingLink::sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, juce::int32 maxPolls)
{
    const Busy busy (*this);
    return link.sendAndReceive (request, reply, maxPolls);
}

bool CountingLink::sendSysEx (const juce::Array<juce::uint8>& message)
{
    const Busy busy (*this);
    {
        const std::lock_guard<std::mutex> sl (lock);
        ++sent;

        // The throw unwinds both guards, so the lock is freed and the inside count drops again.
        // With throwAt 3 the third send is counted but not passed on and the fourth goes through;
        // 0 matches nothing, as sent is at least 1 here.
        if (sent == throwAt)
            throw std::runtime_error ("send " + std::to_string (sent) + " failed by request");
    }
    return link.sendSysEx (message);
}

void CountingLink::throwAtSend (int count)
{
    const std::lock_guard<std::mutex> sl (lock);
    // Counts from construction, not from this call: after five sends, a count of 3 has no effect.
    throwAt = count;
}

int CountingLink::connectCalls() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return (int) connects.size();
}

std::vector<double> CountingLink::connectTimes() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return connects;
}

int CountingLink::sentCount() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return sent;
}

} // namespace sim
