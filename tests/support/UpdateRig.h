#pragma once

#include "controller/Controller.h"
#include "downloader/Downloader.h"
#include "firmware/FirmwareBaseClass.h"
#include "midi/Midi.h"
#include "model/Model.h"
#include "sim/SimulatedPedal.h"
#include "support/RecordingPartners.h"

#include <mutex>

namespace testsupport
{

/** A descriptor over any image, for small test images. */
class ImageFirmware final : public FirmwareBaseClass
{
public:
    ImageFirmware (juce::Array<juce::uint8> imageBytes, juce::int32 id);
    /** Reports `reportedSize` bytes, which may be fewer than it holds: a read
        past the image's end then finds bytes there. */
    ImageFirmware (juce::Array<juce::uint8> imageBytes, juce::int32 id, juce::uint64 reportedSize);
    /** Another image for the product, version and number of `like`. */
    ImageFirmware (const FirmwareBaseClass& like, juce::Array<juce::uint8> imageBytes);

private:
    juce::Array<juce::uint8> bytes;
};

/** Passes every call on to the real link and writes down when connect ran.
    Every call but the two id getters counts for the overlap check: the link
    must never be used by two threads at once. */
class CountingLink final : public midi::MidiIf
{
public:
    explicit CountingLink (midi::MidiIf& linkToUse) : link (linkToUse) {}

    bool connect (juce::uint16 id) override;
    void disconnect() override;
    void getDeviceName (juce::String& out) override { link.getDeviceName (out); }
    bool sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, juce::int32 maxPolls) override;
    bool sendSysEx (const juce::Array<juce::uint8>& message) override;
    bool pollEraseDone() override;
    bool waitForBlockAck (juce::int32 timeoutMs) override;
    juce::uint8 getMidiIdHigh() const override { return link.getMidiIdHigh(); }
    juce::uint8 getMidiIdLow() const override { return link.getMidiIdLow(); }
    void expectRestart() override;
    int getPedalsAnswering() const override { return link.getPedalsAnswering(); }
    juce::String describePorts() override { return link.describePorts(); }

    int connectCalls() const;
    std::vector<double> connectTimes() const;
    int sentCount() const;
    /** True if a message thread call and a transfer thread call ever overlapped. */
    bool overlapped() const { return overlap; }

private:
    struct Busy;
    midi::MidiIf& link;
    mutable std::mutex lock;
    std::vector<double> connects;
    int sent = 0;
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlap { false };
};

/** Stands where the controller is for everyone: writes down every message that
    reaches the controller, then hands the same message to the real one. */
class ControllerTap final : public controller::ControllerIF
{
public:
    ControllerTap (Journal& journalToUse, controller::ControllerIF& realToUse) : journal (journalToUse), real (realToUse) {}
    void processMessage (const message::BaseMessage& m) override;
    juce::int32 getExitCode() const override { return real.getExitCode(); }

private:
    Journal& journal;
    controller::ControllerIF& real;
};

/** The whole device side of an update: the real controller, model, link and
    downloader, a recording view, and a simulated pedal on a virtual service,
    all at one scaled pace. */
struct UpdateRig
{
    struct Options
    {
        double pace = 0.1;
        bool autoUpdate = false;
        bool acknowledged = false;
        bool numericVersion = true;
        bool withPedal = true;
        /** The pace of the link's answer waits; 0: half time, or `pace` when slower. */
        double linkPace = 0.0;
    };

    UpdateRig (const FirmwareBaseClass& firmwareToUse, sim::SimulatedPedal::Config pedalConfig, Options options);
    ~UpdateRig();

    /** Starts the controller and waits for the device report. */
    void start();
    /** What the panel's Update button posts. */
    void clickUpdate();
    /** Runs the loop until the view shows success or failure, or the time-out. */
    bool runUntilOutcome (int timeoutMs);
    /** Runs the loop until the transfer thread has ended. */
    bool runUntilThreadEnds (int timeoutMs);

    /** Deliveries to the controller (`toController`) or the view (`toView`) of this code. */
    std::vector<Delivery> toController (int type) const;
    std::vector<Delivery> toView (int type) const;
    juce::StringArray viewTexts() const;
    bool succeeded() const;
    bool failed() const;

    const FirmwareBaseClass& firmware;
    const midi::Pacing pacing;
    // The link's answer waits stay at half time or slower, so that a loaded
    // (or sanitized) machine still hears the pedal in time.
    const midi::Pacing linkPacing;
    const Options options;
    Journal controllerJournal, viewJournal;
    sim::VirtualMidiService service;
    std::unique_ptr<sim::SimulatedPedal> pedal;
    controller::Controller controller;
    ControllerTap tap { controllerJournal, controller };
    RecordingView view { viewJournal };
    model::Model model { &tap, &firmware, true };
    midi::Midi link { false, service, linkPacing };
    CountingLink countingLink { link };
    std::unique_ptr<downloader::Downloader> downloader;
};

} // namespace testsupport
