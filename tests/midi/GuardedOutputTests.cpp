#include "midi/GuardedOutput.h"
#include "sim/ScriptedDevice.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
double millisecondsSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }

const juce::MidiMessage noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);

/** A device whose port has stopped draining, and the guarded output on it. */
struct StalledPort
{
    StalledPort()
    {
        service.setStallsSends (device.getOutputPortId(), true);
    }

    ~StalledPort()
    {
        // No thread of the port may outlive the test.
        output.reset();
        unplug();
        testsupport::runLoopUntil ([this] { return service.getOpenCount() == 0; }, 10000);
    }

    void unplug()
    {
        service.removePort (device.getInputPortId());
        service.removePort (device.getOutputPortId());
    }

    sim::VirtualMidiService service;
    sim::ScriptedDevice device { service, "Pedal" };
    std::unique_ptr<midi::GuardedOutput> output { std::make_unique<midi::GuardedOutput> (service.openOutput (device.getOutputPortId())) };
};
} // namespace

TEST (GuardedOutput, SendsWhileThePortDrains)
{
    sim::VirtualMidiService service;
    sim::ScriptedDevice device (service, "Pedal");
    midi::GuardedOutput output (service.openOutput (device.getOutputPortId()));

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (output.send (noteOn, 10000));

    ASSERT_TRUE (service.flush());
    EXPECT_EQ (device.getReceivedCount(), 3);
    EXPECT_FALSE (output.hasStalled());
}

TEST (GuardedOutput, ASendThatNeverReturnsFailsAfterItsTimeAndEveryLaterOneAtOnce)
{
    StalledPort port;

    auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (port.output->send (noteOn, 200));
    EXPECT_GE (millisecondsSince (start), 190.0) << "gave up before its time";
    EXPECT_TRUE (port.output->hasStalled());
    ASSERT_TRUE (testsupport::runLoopUntil ([&] { return port.service.getStalledSendCount() == 1; }, 10000)) << "the send never reached the port";

    // Every wait stretched to a minute: a later send that waited would show.
    start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (port.output->send (noteOn, 60000));
    EXPECT_LT (millisecondsSince (start), 30000.0) << "a send on a stalled port waited";
    EXPECT_EQ (port.device.getReceivedCount(), 0);
}

TEST (GuardedOutput, ClosingAStalledPortDoesNotWaitAndThePortClosesOnceUnplugged)
{
    StalledPort port;
    const auto outputId = port.device.getOutputPortId();
    ASSERT_FALSE (port.output->send (noteOn, 100));

    // The close must not wait for the stuck send (the program's close would hang).
    const auto start = juce::Time::getMillisecondCounterHiRes();
    port.output.reset();
    EXPECT_LT (millisecondsSince (start), 30000.0);
    EXPECT_EQ (port.service.getOpenCount (outputId), 1) << "the port is still held by the stuck send";

    // Unplugged, the send returns and its thread closes the port by itself.
    port.unplug();
    EXPECT_TRUE (testsupport::runLoopUntil ([&] { return port.service.getOpenCount (outputId) == 0 && port.service.getStalledSendCount() == 0; }, 10000))
        << "the abandoned port was never closed";
}
