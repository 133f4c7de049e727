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
    explicit UserDriver (int timeoutMs) : timeout ((juce::uint32) timeoutMs) {}

    void start()
    {
        deadline = juce::Time::getMillisecondCounter() + timeout;
        startTimer (20);
    }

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

    const juce::uint32 timeout;
    juce::uint32 deadline = 0;
};

/** The application over a simulated pedal, with a user driving it. */
struct WholeProgram : public ::testing::Test
{
    /** Runs the program from start to the window's close over a pedal that
        `adjust` tunes; returns the exit code. */
    int run (const std::function<void (sim::SimulatedPedal::Config&)>& adjust)
    {
        const midi::Pacing pacing (0.02);

        sim::SimulatedPedal::Config config;
        config.expectedImage = firmware.getImageData();
        config.expectedImageSize = firmware.getImageSize();
        adjust (config);
        pedal = std::make_unique<sim::SimulatedPedal> (service, config, pacing);

        Application::setDeviceEnvironment ({ &service, midi::Pacing (0.5), pacing });
        auto app = std::make_unique<Application>();
        user.start();

        app->initialise ({});
        app->shutdown();
        return app->getApplicationReturnValue();
    }

    const FirmwareClass firmware;
    sim::VirtualMidiService service;
    std::unique_ptr<sim::SimulatedPedal> pedal;
    UserDriver user { 60000 };
};
} // namespace

TEST_F (WholeProgram, InteractiveUpdateToSuccessThenClose)
{
    const auto exitCode = run ([] (auto&) {});

    EXPECT_TRUE (user.clicked);
    EXPECT_FALSE (user.timedOut);
    EXPECT_EQ (user.deviceLine, "Device: VelvetStack42 boot");
    EXPECT_EQ (user.finalStatus, "Status: Firmware upgrade successful");
    EXPECT_EQ (user.finalProgress, 1.0) << "the bar shows 100 %";
    EXPECT_TRUE (pedal->isTransferIntact()) << pedal->getTransferProblem();
    EXPECT_EQ (exitCode, 0);
}

TEST_F (WholeProgram, InteractiveFailureKeepsTheWindowOpenAndEndsWithMinusOne)
{
    const auto exitCode = run ([] (auto& config) { config.reportedVersion = 1234u; });

    EXPECT_EQ (user.finalStatus, "Status: Firmware upgrade failed. Please try again by closing FW Updater and then rerun");
    EXPECT_FALSE (user.timedOut) << "the failure is shown while the window stays open";
    EXPECT_EQ (exitCode, -1);
}
