#pragma once

#include "midi/MidiSystemCheck.h"

#include <juce_core/juce_core.h>

#include <functional>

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

    /** Whether a device whose port carries this name may be a pedal of the
        model: one that could answer the identity request. */
    using PedalNameTest = std::function<bool (const juce::String& portName)>;

    /** The pedal is about to restart: the pair held now is the written
        pedal's, and every other pair listed now is another device's. Until
        restartOver, connect never takes a pair with a port that was listed at
        that moment or at any look while the written pedal's pair was still
        listed (even if it vanished and came back under the same names and
        identifiers), and takes nothing while the written pedal's own pair is
        listed: a pedal that restarted has left the lists under its boot
        loader's name. Once a port of another device that `mayBeAPedal` (by
        its name; null: any) has been seen gone from the lists, a pair that
        appears afterwards may be that device under new numbers: connect takes
        nothing any more (writtenPedalUntellable). Another device's port of
        any other name may come and go: whatever it comes back as cannot
        answer for the pedal. */
    virtual void expectRestart (PedalNameTest mayBeAPedal) = 0;
    /** Between expectRestart and restartOver: looks at the port lists once,
        as connect does before it asks, without asking anything. The more
        often, the shorter the moments in which a device may come or go
        unseen. */
    virtual void lookDuringRestart() = 0;
    /** True once, since expectRestart, a pair appeared after a port of
        another device that may be a pedal had left the lists: it cannot be told from that
        device, and no answer confirms the written pedal any more. */
    [[nodiscard]] virtual bool writtenPedalUntellable() const = 0;
    /** For the run's log: one line for each look since expectRestart (or the
        last call) at which the lists had changed, saying which ports came and
        went and what the link made of them. Taken lines are not given again. */
    [[nodiscard]] virtual juce::StringArray takeRestartNotes() = 0;
    /** The restart is over (the run has ended, or none began): from now on
        connect asks every same-named pair again. */
    virtual void restartOver() = 0;
    /** The port pairs that answered the identity request in the last connect.
        Connect holds a pair only when exactly one answered. */
    [[nodiscard]] virtual int getPedalsAnswering() const = 0;
    /** The same-named pairs listed at the last connect, and those of them that
        were asked and did not answer (or did not open), one key a pair. Keys
        stay the same while a pair stays listed. */
    [[nodiscard]] virtual juce::StringArray getPairsListed() const = 0;
    [[nodiscard]] virtual juce::StringArray getPairsSilent() const = 0;
    /** Those of the silent pairs that were not asked because a port of theirs
        did not open (held by another program, say). */
    [[nodiscard]] virtual juce::StringArray getPairsRefused() const = 0;
    /** The name the pair of such a key carries (its ports share it). */
    [[nodiscard]] static juce::String pairNameOf (const juce::String& key) { return key.upToFirstOccurrenceOf ("\n", false, false); }
    /** Opens both ports of the listed pair `key` and closes them again,
        sending nothing: true when both opened. False when the pair is not
        listed. For a pair that did not open at the last connect, while
        nothing is held. */
    [[nodiscard]] virtual bool pairOpens (const juce::String& key) = 0;
    /** Whether this user can reach the MIDI service at all, where the
        platform lets the program know (midi::MidiSystemCheck). Opens nothing. */
    [[nodiscard]] virtual MidiSystemCheck::Result checkSystem() = 0;
    /** The ports listed now, one line a port (direction, name, identifier):
        it changes whenever a port comes or goes. Opens nothing. */
    [[nodiscard]] virtual juce::String describePorts() = 0;

    /** Sends one identity request on the pair held now and waits for its
        answer, at most as long as connect does: true when it answered. The
        wait ends as soon as the answer comes, and, called on a juce::Thread,
        as soon as that thread is asked to stop (false then). False, with
        nothing sent, when nothing is held. */
    virtual bool heldPairAnswers() = 0;
    /** True while both ports of the held pair are still listed. Opens nothing. */
    [[nodiscard]] virtual bool heldPairListed() = 0;
};

} // namespace midi
