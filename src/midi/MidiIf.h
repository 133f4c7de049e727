#pragma once

#include <juce_core/juce_core.h>

namespace midi
{

/** The MIDI link to the pedal, as the downloader (its only user) sees it. */
class MidiIf
{
public:
    virtual ~MidiIf() = default;

    /** Tries every same-named input/output pair with an identity request; true
        when exactly one pair answered and is now held open. */
    virtual bool connect (juce::uint16 midiId) = 0;
    /** Closes both ports; harmless when nothing is open. */
    virtual void disconnect() = 0;
    /** The pedal's input port name while connected, empty otherwise. */
    virtual void getDeviceName (juce::String& out) = 0;
    /** Sends `request` and waits up to `maxPolls` polls (LinkTiming::replyPollMs
        each) for an answer; true when one came and was copied (data bytes
        only) to `reply`. */
    virtual bool sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, juce::int32 maxPolls) = 0;
    /** Sends a whole SysEx message (starting 0xF0) as it is, or frames other bytes. */
    virtual bool sendSysEx (const juce::Array<juce::uint8>& message) = 0;
    /** True (once) when the pedal has reported the end of the erase. */
    virtual bool pollEraseDone() = 0;
    /** True when the pedal acknowledged a data block within the time-out. */
    virtual bool waitForBlockAck (juce::int32 timeoutMs) = 0;
    [[nodiscard]] virtual juce::uint8 getMidiIdHigh() const = 0;
    [[nodiscard]] virtual juce::uint8 getMidiIdLow() const = 0;

    /** The pedal is about to restart: the port pairs listed now belong to it
        or to other devices. From now on a pair that stays listed without a
        break is never taken for the restarted pedal (only the pedal's own
        ports vanish when it restarts); one that vanishes is forgotten. */
    virtual void expectRestart() = 0;
    /** The port pairs that answered the identity request in the last connect.
        Connect holds a pair only when exactly one answered. */
    [[nodiscard]] virtual int getPedalsAnswering() const = 0;
    /** The ports listed now, one line a port (direction, name, identifier):
        it changes whenever a port comes or goes. Opens nothing. */
    [[nodiscard]] virtual juce::String describePorts() = 0;
};

} // namespace midi
