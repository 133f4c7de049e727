#pragma once

#include "midi/Pacing.h"
#include "sim/VirtualMidiService.h"

#include <mutex>
#include <vector>

namespace sim
{

/** Some other device on the virtual MIDI service: a port pair of one name
    that answers whatever the host sends it by a fixed rule (or not at all).
    It stands for the unrelated ports around the pedal: silent pairs, devices
    of another maker or model, devices that send notes or odd SysEx. */
class ScriptedDevice final : private VirtualMidiService::Device
{
public:
    /** The answers to one message from the host. Runs on the service's thread. */
    using Rule = std::function<std::vector<juce::MidiMessage> (const juce::MidiMessage& fromHost)>;

    /** Adds the port pair `name` to `service` (which must outlive it). Answers
        go out `replyDelayMs` (scaled by `pacing`) after the message arrived.
        Without a rule the device never answers. */
    ScriptedDevice (VirtualMidiService& service, const juce::String& name, Rule rule = {}, int replyDelayMs = 0, midi::Pacing pacing = midi::Pacing {});
    ~ScriptedDevice() override;

    /** A rule that answers every SysEx message with `answers`, given as raw bytes. */
    [[nodiscard]] static Rule answerSysExWith (std::vector<std::vector<juce::uint8>> answers);

    /** What the host sent to the device, in order. */
    [[nodiscard]] std::vector<juce::MidiMessage> getReceived() const;
    [[nodiscard]] int getReceivedCount() const;

    [[nodiscard]] juce::String getInputPortId() const { return inputId; }
    [[nodiscard]] juce::String getOutputPortId() const { return outputId; }

private:
    void receivedFromHost (const juce::String& outputIdentifier, const juce::MidiMessage& message, double sentAtMs) override;

    VirtualMidiService& service;
    const Rule rule;
    const int replyDelayMs;
    mutable std::mutex lock;
    std::vector<juce::MidiMessage> received;
    // Last: the ports go live as they are added.
    const juce::String inputId, outputId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptedDevice)
};

} // namespace sim
