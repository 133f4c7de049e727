// The whole program in this process: the real Application builds its object
// graph over the virtual MIDI service and runs its own message loop, while a
// driver on the message thread plays the user. One application per process
// (JUCE's loop stops for good once quit), so CTest runs each test alone.

#include <gtest/gtest.h>

#include "app/Application.h"
#include "firmware/FirmwareClass.h"
#include "sim/SimulatedPedal.h"

namespace
{
/** Plays the user: clicks Update once the pedal's boot loader shows, closes the
    window when the update has an outcome (or when time runs out). */
class UserDriver final : private juce::Timer
{
public:
    explicit UserDriver (int timeoutMs) : deadline (juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs) { startTimer (20); }

    juce::String finalStatus, deviceLine;
    double finalProgress = -1.0;
    bool clicked = false, timedOut = false;

private:
    void timerCallback() override
    {
        view::MainUI* window = nullptr;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && window == nullptr; ++i)
            window = dynamic_cast<view::MainUI*> (juce::Desktop::getInstance().getComponent (i));
        if (window == nullptr)
            return;

        auto& panel = window->getUpdater();
        const auto status = panel.getStatusLabel().getText();

        if (! clicked && panel.getUpdateButton().isEnabled() && panel.getDeviceLabel().getText().containsIgnoreCase ("boot"))
        {
            clicked = true;
            panel.getUpdateButton().triggerClick();
        }

        const bool outcome = status.startsWith ("Status: Firmware upgrade");
        timedOut = juce::Time::getMillisecondCounter() > deadline;

        if (outcome || timedOut)
        {
            stopTimer();
            finalStatus = status;
            finalProgress = panel.getProgress();
            deviceLine = panel.getDeviceLabel().getText();
            window->closeButtonPressed();
        }
    }

    const juce::uint32 deadline;
};
} // namespace

TEST (WholeProgram, InteractiveUpdateToSuccessThenClose)
{
    const FirmwareClass firmware;
    const midi::Pacing pacing (0.02);
    sim::VirtualMidiService service;
    sim::SimulatedPedal::Config config;
    config.expectedImage = firmware.getImageData();
    config.expectedImageSize = firmware.getImageSize();
    sim::SimulatedPedal pedal (service, config, pacing);

    Application::setDeviceEnvironment ({ &service, midi::Pacing (0.5), pacing });
    auto app = std::make_unique<Application>();
    UserDriver user (60000);

    app->initialise ({});
    app->shutdown();

    EXPECT_TRUE (user.clicked);
    EXPECT_FALSE (user.timedOut);
    EXPECT_EQ (user.deviceLine, "Device: VelvetStack42 boot");
    EXPECT_EQ (user.finalStatus, "Status: Firmware upgrade successful");
    EXPECT_EQ (user.finalProgress, 1.0) << "the bar shows 100 %";
    EXPECT_TRUE (pedal.isTransferIntact()) << pedal.getTransferProblem();
    EXPECT_EQ (app->getApplicationReturnValue(), 0);

    app.reset();
}

TEST (WholeProgram, InteractiveFailureKeepsTheWindowOpenAndEndsWithMinusOne)
{
    const FirmwareClass firmware;
    const midi::Pacing pacing (0.02);
    sim::VirtualMidiService service;
    sim::SimulatedPedal::Config config;
    config.expectedImage = firmware.getImageData();
    config.expectedImageSize = firmware.getImageSize();
    config.reportedVersion = 1234u;
    sim::SimulatedPedal pedal (service, config, pacing);

    Application::setDeviceEnvironment ({ &service, midi::Pacing (0.5), pacing });
    auto app = std::make_unique<Application>();
    UserDriver user (60000);

    app->initialise ({});
    app->shutdown();

    EXPECT_EQ (user.finalStatus, "Status: Firmware upgrade failed. Please try again by closing FW Updater and then rerun");
    EXPECT_FALSE (user.timedOut) << "the failure is shown while the window stays open";
    EXPECT_EQ (app->getApplicationReturnValue(), -1);

    app.reset();
}
