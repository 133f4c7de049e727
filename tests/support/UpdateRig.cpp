/*
 * Assembles the program's object graph over a virtual MIDI service with an optional simulated
 * pedal, and runs the message loop until something observable has happened. The recording view
 * fills one journal, a delivery observer the other, and the queries and most waits read only
 * those. Call start or begin first, since nothing else here starts the graph.
 */
#include "support/UpdateRig.h"

#include "controller/StatusTexts.h"
#include "message/Messages.h"
#include "support/MessageLoop.h"

namespace testsupport
{

namespace
{
// Called while the rig's members are initialised, before the graph exists, so the port numbering
// is set and the pedal is there when the graph is built. The numbering applies without a pedal
// too.
std::unique_ptr<sim::SimulatedPedal> pedalFor (const FirmwareBaseClass& firmware, sim::SimulatedPedal::Config config, sim::VirtualMidiService& service,
                                               const UpdateRig::Options& options)
{
    // From the first port on.
    service.setNumbersLikeAlsa (options.numbersLikeAlsa);

    if (! options.withPedal)
        return nullptr;

    // Overwrites any expected image in the caller's configuration, so the pedal compares against
    // the very firmware the graph sends.
    config.expectedImage = firmware.getImageData();
    config.expectedImageSize = firmware.getImageSize();
    return std::make_unique<sim::SimulatedPedal> (service, config, midi::Pacing (options.pace));
}

app::DeviceEnvironment environmentFor (sim::VirtualMidiService& service, const UpdateRig::Options& options)
{
    auto environment = app::DeviceEnvironment::scaledOver (service, options.pace);
    environment.linkPacing = midi::Pacing (UpdateRig::linkPaceOf (options));
    return environment;
}
} // namespace

double UpdateRig::linkPaceOf (const Options& options)
{
    // A positive linkPace wins as it is: 0.5 gives 0.5 at any transfer pace. Zero or less derives
    // the scale from the transfer's pace.
    return options.linkPace > 0.0 ? options.linkPace : midi::Pacing::forLinkBeside (options.pace).getScale();
}

// Members are initialised in the order the header declares them, not the order written here. The
// service must precede the pedal, options and view must precede the graph that uses them, and
// counting must precede the graph because building the graph sets it; declared later, its null
// initialiser would wipe the pointer that countingLink needs. The firmware is held by reference
// and must outlive the rig.
UpdateRig::UpdateRig (const FirmwareBaseClass& firmwareToUse, sim::SimulatedPedal::Config pedalConfig, Options optionsToUse)
    : firmware (firmwareToUse),
      options (optionsToUse),
      pacing (optionsToUse.pace),
      pedal (pedalFor (firmwareToUse, std::move (pedalConfig), service, optionsToUse)),
      graph (firmwareToUse, environmentFor (service, optionsToUse), [this] {
          app::ObjectGraph::Options graphOptions;
          graphOptions.autoUpdate = options.autoUpdate;
          graphOptions.acknowledgedTransfer = options.acknowledged;
          graphOptions.numericVersion = options.numericVersion;
          graphOptions.stayAwake = options.stayAwake;
          graphOptions.viewStandIn = &view;
          // The returned pointer hands the counting link over to the graph; the rig keeps only a
          // plain pointer, valid while the graph keeps the link.
          graphOptions.watchLink = [this] (midi::MidiIf& realLink) -> std::unique_ptr<midi::MidiIf> {
              auto countingLinkMade = std::make_unique<sim::CountingLink> (realLink);
              counting = countingLinkMade.get();
              return countingLinkMade;
          };
          return graphOptions;
      }()),
      observer (message::Listener::addDeliveryObserver ([this] (const message::Listener& target, const message::BaseMessage& m) {
          // The observer is told of deliveries to other listeners as well. The view's are already
          // written down by the recording view, so only the controller's are kept.
          if (&target == &graph.getController())
              controllerJournal.push_back (record ("controller", m));
      })),
      controller (graph.getController()), link (graph.getLink()), countingLink (*counting), downloader (&graph.getDownloader())
{
}

UpdateRig::~UpdateRig()
{
    // The observer captures this rig and reads the graph, so it has to go before any member is
    // destroyed.
    message::Listener::removeDeliveryObserver (observer);
    // The graph takes its thread down before the link it uses; queued messages
    // die with the loop.
}

void UpdateRig::begin()
{
    graph.start();
}

void UpdateRig::start()
{
    begin();
    // Either report ends the wait, which is limited to ten seconds. Its result is not passed on,
    // so a test that needs the pedal checks the journal itself.
    runLoopUntil ([this] { return ! toView (message::DeviceFound::typeCode).empty()
                                  || ! toView (message::DeviceNotFound::typeCode).empty(); },
                  10000);
    drainMessages();
}

void UpdateRig::clickUpdate()
{
    controller.post (new message::UpdateRequest());
}

bool UpdateRig::runUntilOutcome (int timeoutMs)
{
    return runLoopUntil ([this] { return succeeded() || failed(); }, timeoutMs);
}

// Waits first for the thread to start, because before that it is not running either and the second
// wait would end at once. Each wait has its own timeoutMs, so a call can take up to twice that.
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
    // The entries are copies that hold their own reference to the message, so they stay usable
    // while the journal grows.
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

juce::StringArray UpdateRig::outcomesShown() const
{
    // Repeats are kept, so a test can tell an outcome shown once from one shown twice.
    juce::StringArray shown;
    for (const auto& text : viewTexts())
        if (text == controller::StatusTexts::succeeded || text == controller::StatusTexts::failed)
            shown.add (text);
    return shown;
}

bool UpdateRig::succeeded() const
{
    // Looks through the whole history, not just the latest text: once shown, success stays true
    // even if other texts follow.
    return viewTexts().contains (controller::StatusTexts::succeeded);
}

bool UpdateRig::failed() const
{
    return viewTexts().contains (controller::StatusTexts::failed);
}

} // namespace testsupport
