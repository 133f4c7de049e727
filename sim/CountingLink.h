#pragma once

#include "midi/MidiIf.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace sim
{

/** Stands between the transfer and the real MIDI link, for the tests and the
    benchmark: passes every call on to the link and writes down when connect
    ran (the reconnect attempts) and how many messages were sent. Every call
    but the two id getters counts for the overlap check: the link must never
    be used by two threads at once. Any thread. */
class CountingLink final : public midi::MidiIf
{
public:
    /** `linkToUse` is not owned; it must outlive this object. */
    explicit CountingLink (midi::MidiIf& linkToUse) : link (linkToUse) {}

    bool connect (juce::uint16 id) override;
    void disconnect() override;
    void getDeviceName (juce::String& out) override { link.getDeviceName (out); }
    bool sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, juce::int32 maxPolls) override;
    bool sendSysEx (const juce::Array<juce::uint8>& message) override;
    bool pollEraseDone() override;
    bool waitForBlockAck (juce::int32 timeoutMs) override;
    [[nodiscard]] juce::uint8 getMidiIdHigh() const override { return link.getMidiIdHigh(); }
    [[nodiscard]] juce::uint8 getMidiIdLow() const override { return link.getMidiIdLow(); }
    void expectRestart (PedalNameTest mayBeAPedal) override;
    void lookDuringRestart() override;
    [[nodiscard]] bool writtenPedalUntellable() const override { return link.writtenPedalUntellable(); }
    [[nodiscard]] juce::StringArray takeRestartNotes() override { return link.takeRestartNotes(); }
    void restartOver() override;
    [[nodiscard]] int getPedalsAnswering() const override { return link.getPedalsAnswering(); }
    [[nodiscard]] juce::StringArray getPairsListed() const override { return link.getPairsListed(); }
    [[nodiscard]] juce::StringArray getPairsSilent() const override { return link.getPairsSilent(); }
    [[nodiscard]] juce::StringArray getPairsRefused() const override { return link.getPairsRefused(); }
    [[nodiscard]] bool pairOpens (const juce::String& key) override;
    [[nodiscard]] midi::MidiSystemCheck::Result checkSystem() override { return link.checkSystem(); }
    [[nodiscard]] juce::String describePorts() override { return link.describePorts(); }
    bool heldPairAnswers() override;
    [[nodiscard]] bool heldPairListed() override;

    [[nodiscard]] int connectCalls() const;
    /** When each connect began (juce::Time::getMillisecondCounterHiRes). */
    [[nodiscard]] std::vector<double> connectTimes() const;
    [[nodiscard]] int sentCount() const;
    /** True if a message thread call and a transfer thread call ever overlapped. */
    [[nodiscard]] bool overlapped() const { return overlap; }

    /** From now on, the `count`-th send counted (sentCount) throws
        std::runtime_error instead of sending, as a fault in the code below
        the link would: for what must hold however the transfer thread ends. */
    void throwAtSend (int count);

private:
    struct Busy;
    midi::MidiIf& link;
    mutable std::mutex lock;
    std::vector<double> connects;
    int sent = 0;
    int throwAt = 0;
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlap { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CountingLink)
};

} // namespace sim
