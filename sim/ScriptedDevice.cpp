/*
 * Records what the host sends and queues the rule's answers on the device's own input port. The
 * service calls receivedFromHost for the output port; the message is stored first, then the rule
 * runs, and its answers go back through the service after the scaled delay.
 */
#include "sim/ScriptedDevice.h"

namespace sim
{

ScriptedDevice::ScriptedDevice (VirtualMidiService& serviceToUse, const juce::String& name, Rule ruleToUse, int delayMs, midi::Pacing pacing)
    : service (serviceToUse),
      rule (std::move (ruleToUse)),
      replyDelayMs (pacing.scaled (delayMs)),
      inputId (service.addInputPort (name)),
      outputId (service.addOutputPort (name, this))
{
}

ScriptedDevice::~ScriptedDevice()
{
    service.removePort (inputId);
    service.removePort (outputId);
    service.forget (this);
}

ScriptedDevice::Rule ScriptedDevice::answerSysExWith (std::vector<std::vector<juce::uint8>> answers)
{
    return [answers = std::move (answers)] (const juce::MidiMessage& fromHost) {
        std::vector<juce::MidiMessage> messages;

        if (fromHost.isSysEx())
            for (const auto& bytes : answers)
                messages.emplace_back (bytes.data(), (int) bytes.size());

        return messages;
    };
}

std::vector<juce::MidiMessage> ScriptedDevice::getReceived() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return received;
}

int ScriptedDevice::getReceivedCount() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return (int) received.size();
}

void ScriptedDevice::receivedFromHost (const juce::String&, const juce::MidiMessage& message, double)
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        received.push_back (message);
    }

    // The lock is free again here, so a rule may call getReceived and finds the current message
    // already in it. An empty std::function would throw if called, hence the test.
    if (rule)
        for (const auto& answer : rule (message))
            service.sendToHost (inputId, answer, replyDelayMs);
}

} // namespace sim
