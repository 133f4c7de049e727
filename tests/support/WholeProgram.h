#pragma once

// The whole program in this process: the real Application builds its object
// graph over the virtual MIDI service and runs its own message loop, while a
// driver on the message thread plays the user. One application per process
// (JUCE's loop stops for good once quit): CTest runs each test in a process
// of its own.

#include <gtest/gtest.h>

#include "firmware/FirmwareClass.h"
#include "sim/SimulatedPedal.h"
#include "view/MainUI.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport
{

/** What the status line shows for a status text. */
juce::String statusLine (const char* text);

/** True once the status line shows an outcome of the update. */
bool showsAnOutcome (const juce::String& statusLineText);

/** Plays the user: clicks Update once the pedal's boot loader shows, closes the
    window when the update has an outcome, when `closeWhen` holds, or when time
    runs out. */
class UserDriver final : private juce::Timer
{
public:
    explicit UserDriver (int timeoutMs) : timeout ((juce::uint32) timeoutMs) {}

    void start();

    std::function<bool (const view::Updater&)> closeWhen;
    /** When this first holds, the driver sends `signalToSend` to the process,
        or, with 0 there, asks the window manager to close the window, as the
        title bar's close button does. */
    std::function<bool (const view::Updater&)> signalWhen;
    int signalToSend = 0;
    bool closesOnOutcome = true;
    double signalledAtMs = 0.0;
    bool clicks = true;
    juce::String finalStatus, deviceLine;
    double finalProgress = -1.0;
    bool clicked = false, timedOut = false, updateEnabledAtClose = false;

    void sendSignal();

    view::MainUI* currentWindow = nullptr;
    /** Set when the controller has received a close request, from whichever thread delivered it. */
    std::atomic<bool> closeArrived { false };
    /** Whether it had, when the driver itself closed the window at the end. */
    bool closeHadArrived = false;
    int closeRequests = 0;

private:
    void timerCallback() override;

    /** The window manager's close, as the title bar's close button asks for it. */
    void requestClose();

    double lastRequestAtMs = 0.0;
    const juce::uint32 timeout;
    juce::uint32 deadline = 0;
};

/** The application over a simulated pedal of this build's firmware, with a
    user driving it. */
struct WholeProgram : public ::testing::Test
{
    struct Setting
    {
        juce::String commandLine;
        double pace = 0.02;
        bool standsInForRealService = false;
        /** The pace of the link's answer waits; 0: midi::Pacing::forLinkBeside (pace). */
        double linkPace = 0.0;
    };

    /** Runs the program from start to its end over a pedal that `adjust`
        tunes; returns the exit code. */
    int run (const std::function<void (sim::SimulatedPedal::Config&)>& adjust, const Setting& setting);

    juce::uint16 midiId() const;

    /** Gaps between the data blocks as the pedal received them, in ms. */
    std::vector<double> blockGaps() const;

    const FirmwareClass firmware;
    sim::VirtualMidiService service;
    std::unique_ptr<sim::SimulatedPedal> pedal;
    UserDriver user { 60000 };
    std::vector<std::pair<std::string, int>> deliveries;
    std::function<void (const std::string& target, int type)> onDelivery;
    juce::String ending;
    /** Unset: the run log's own default (this test program's config folder). */
    juce::File logFolder;
};

} // namespace testsupport
