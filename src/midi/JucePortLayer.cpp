/*
 * Adapts JUCE's MIDI devices to the port interface the link uses. Opening a port takes two steps:
 * the connection trial runs first, and unless it refuses, JUCE opens the device and its handle
 * goes into a small wrapper the caller owns. A failure at either step reaches the caller as a null
 * pointer.
 */
#include "midi/JucePortLayer.h"

namespace midi
{

namespace
{
// Built only around a device that did open, so the calls forward without a null check.
class JuceInput final : public PortLayer::Input
{
public:
    explicit JuceInput (std::unique_ptr<juce::MidiInput> openedPort) : port (std::move (openedPort)) {}

    void start() override { port->start(); }
    void stop() override { port->stop(); }

private:
    std::unique_ptr<juce::MidiInput> port;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceInput)
};

class JuceOutput final : public PortLayer::Output
{
public:
    explicit JuceOutput (std::unique_ptr<juce::MidiOutput> openedPort) : port (std::move (openedPort)) {}

    // May block in the driver, so the link calls it through GuardedOutput.
    void sendMessageNow (const juce::MidiMessage& message) override { port->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> port;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceOutput)
};
} // namespace

JucePortLayer::JucePortLayer()
    : JucePortLayer (ConnectionTrial::tryConnection)
{
}

JucePortLayer::JucePortLayer (ConnectionTrial::Function trialToUse)
    : trial (std::move (trialToUse))
{
}

juce::Array<juce::MidiDeviceInfo> JucePortLayer::getInputPorts()
{
    return juce::MidiInput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> JucePortLayer::getOutputPorts()
{
    return juce::MidiOutput::getAvailableDevices();
}

// Nothing is heard until the caller runs start(), and `callback` must outlive the returned input.
std::unique_ptr<PortLayer::Input> JucePortLayer::openInput (const juce::String& identifier, juce::MidiInputCallback* callback)
{
    // JUCE would open it all the same, connected to nothing.
    if (trial (identifier, ConnectionTrial::Direction::fromPort) == ConnectionTrial::Outcome::refused)
        return nullptr;

    if (auto port = juce::MidiInput::openDevice (identifier, callback))
        return std::make_unique<JuceInput> (std::move (port));

    return nullptr;
}

std::unique_ptr<PortLayer::Output> JucePortLayer::openOutput (const juce::String& identifier)
{
    // Only `refused` ends it here; after another outcome JUCE may still fail to open the port.
    if (trial (identifier, ConnectionTrial::Direction::toPort) == ConnectionTrial::Outcome::refused)
        return nullptr;

    if (auto port = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutput> (std::move (port));

    return nullptr;
}

MidiSystemCheck::Result JucePortLayer::checkSystem()
{
    return MidiSystemCheck::check();
}

} // namespace midi
