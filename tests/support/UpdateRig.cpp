#include "support/UpdateRig.h"

#include "message/Messages.h"
#include "support/MessageLoop.h"

namespace testsupport
{

ImageFirmware::ImageFirmware (juce::Array<juce::uint8> imageBytes, juce::int32 id)
    : FirmwareBaseClass ("VelvetStack42", "1.0.8", id), bytes (std::move (imageBytes))
{
    imageData = bytes.getRawDataPointer();
    imageSize = (juce::uint64) bytes.size();
}

ImageFirmware::ImageFirmware (juce::Array<juce::uint8> imageBytes, juce::int32 id, juce::uint64 reportedSize)
    : ImageFirmware (std::move (imageBytes), id)
{
    jassert (reportedSize <= (juce::uint64) bytes.size());
    imageSize = reportedSize;
}

ImageFirmware::ImageFirmware (const FirmwareBaseClass& like, juce::Array<juce::uint8> imageBytes)
    : FirmwareBaseClass (like.getProductName(), like.getFirmwareVersion(), like.getFirmwareId()), bytes (std::move (imageBytes))
{
    imageData = bytes.getRawDataPointer();
    imageSize = (juce::uint64) bytes.size();
}

//==============================================================================
struct CountingLink::Busy
{
    explicit Busy (CountingLink& l) : link (l)
    {
        if (link.inside.fetch_add (1) != 0)
            link.overlap = true;
    }
    ~Busy() { link.inside.fetch_sub (1); }
    CountingLink& link;
};

bool CountingLink::connect (juce::uint16 id)
{
    const Busy busy (*this);
    {
        const std::lock_guard<std::mutex> sl (lock);
        connects.push_back (juce::Time::getMillisecondCounterHiRes());
    }
    return link.connect (id);
}

void CountingLink::disconnect()
{
    const Busy busy (*this);
    link.disconnect();
}

void CountingLink::expectRestart()
{
    const Busy busy (*this);
    link.expectRestart();
}

bool CountingLink::pollEraseDone()
{
    const Busy busy (*this);
    return link.pollEraseDone();
}

bool CountingLink::waitForBlockAck (juce::int32 timeoutMs)
{
    const Busy busy (*this);
    return link.waitForBlockAck (timeoutMs);
}

bool CountingLink::sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, juce::int32 maxPolls)
{
    const Busy busy (*this);
    return link.sendAndReceive (request, reply, maxPolls);
}

bool CountingLink::sendSysEx (const juce::Array<juce::uint8>& message)
{
    const Busy busy (*this);
    {
        const std::lock_guard<std::mutex> sl (lock);
        ++sent;
    }
    return link.sendSysEx (message);
}

int CountingLink::connectCalls() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return (int) connects.size();
}

std::vector<double> CountingLink::connectTimes() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return connects;
}

int CountingLink::sentCount() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return sent;
}

//==============================================================================
void ControllerTap::processMessage (const message::BaseMessage& m)
{
    journal.push_back (record ("controller", m));
    message::passOn (&real, m);
}

//==============================================================================
UpdateRig::UpdateRig (const FirmwareBaseClass& firmwareToUse, sim::SimulatedPedal::Config pedalConfig, Options optionsToUse)
    : firmware (firmwareToUse), pacing (optionsToUse.pace), linkPacing (optionsToUse.linkPace > 0.0 ? optionsToUse.linkPace : juce::jmax (0.5, optionsToUse.pace)), options (optionsToUse)
{
    if (options.withPedal)
    {
        pedalConfig.expectedImage = firmware.getImageData();
        pedalConfig.expectedImageSize = firmware.getImageSize();
        pedal = std::make_unique<sim::SimulatedPedal> (service, pedalConfig, pacing);
    }

    downloader = std::make_unique<downloader::Downloader> (&tap, &countingLink, options.autoUpdate, options.acknowledged,
                                                           false, options.numericVersion, pacing);
    controller.setModel (&model);
    controller.setView (&view);
    controller.setDownloader (downloader.get());
}

UpdateRig::~UpdateRig()
{
    // The thread first, then the link it uses; queued messages die with the loop.
    downloader.reset();
}

void UpdateRig::start()
{
    controller.start (options.autoUpdate ? 0 : 1);
    runLoopUntil ([this] { return ! toView (message::DeviceFound::typeCode).empty()
                                  || ! toView (message::DeviceNotFound::typeCode).empty(); },
                  10000);
    drainMessages();
}

void UpdateRig::clickUpdate()
{
    tap.post (new message::UpdateRequest());
}

bool UpdateRig::runUntilOutcome (int timeoutMs)
{
    return runLoopUntil ([this] { return succeeded() || failed(); }, timeoutMs);
}

bool UpdateRig::runUntilThreadEnds (int timeoutMs)
{
    // The thread starts once the whole image is queued.
    runLoopUntil ([this] { return downloader->isThreadRunning(); }, timeoutMs);
    const bool ended = runLoopUntil ([this] { return ! downloader->isThreadRunning(); }, timeoutMs);
    drainMessages();
    return ended;
}

std::vector<Delivery> UpdateRig::toController (int type) const
{
    std::vector<Delivery> result;
    for (auto& d : controllerJournal)
        if (d.type == type)
            result.push_back (d);
    return result;
}

std::vector<Delivery> UpdateRig::toView (int type) const
{
    std::vector<Delivery> result;
    for (auto& d : viewJournal)
        if (d.type == type)
            result.push_back (d);
    return result;
}

juce::StringArray UpdateRig::viewTexts() const
{
    juce::StringArray texts;
    for (auto& d : toView (message::TextMessage::typeCode))
        texts.add (d.payload);
    return texts;
}

bool UpdateRig::succeeded() const
{
    return viewTexts().contains ("Firmware upgrade successful");
}

bool UpdateRig::failed() const
{
    return viewTexts().contains ("Firmware upgrade failed. Please try again by closing FW Updater and then rerun");
}

} // namespace testsupport
