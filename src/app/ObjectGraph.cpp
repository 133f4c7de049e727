/*
 * Builds the update components around one controller and takes them down again. The controller
 * comes first because the window, model and downloader receive its pointer when constructed; it
 * gets theirs in return at the end. The downloader's calls reach the pedal's link directly or
 * through an optional watcher. A refusal worked out during construction is kept until start hands
 * it to the controller.
 */
#include "app/ObjectGraph.h"

#include "controller/Controller.h"
#include "downloader/Downloader.h"
#include "firmware/FirmwareBaseClass.h"
#include "midi/Midi.h"
#include "model/Model.h"
#include "view/MainUI.h"

namespace app
{

namespace
{
constexpr const char* placeholderRefusal = "This build has no real firmware: rebuild it with a release FIRMWARE_IMAGE";

std::unique_ptr<midi::Midi> makeLink (const DeviceEnvironment& environment)
{
    // The program's link speaks the short identity request.
    if (environment.ports != nullptr)
        return std::make_unique<midi::Midi> (midi::Protocol::shortForm, *environment.ports, environment.linkPacing);

    return std::make_unique<midi::Midi> (midi::Protocol::shortForm);
}
} // namespace

ObjectGraph::ObjectGraph (const FirmwareBaseClass& firmwareToUse, const DeviceEnvironment& environment, const Options& options)
    : firmware (firmwareToUse),
      refusal (refusalFor (firmwareToUse, environment)),
      autoUpdate (options.autoUpdate)
{
    controller = std::make_unique<controller::Controller>();

    if (options.viewStandIn == nullptr)
        mainWindow = std::make_unique<view::MainUI> (controller.get());

    // The model answers SVNNumberRequest with the firmware's identifier.
    model = std::make_unique<model::Model> (controller.get(), &firmware, model::Model::svnFromFirmwareId);
    link = makeLink (environment);

    if (options.watchLink)
        linkWatcher = options.watchLink (*link);

    // With a watcher, the downloader never sees the link itself; the watcher was given a reference
    // to it, so it must go before the link does.
    midi::MidiIf* const downloaderLink = linkWatcher != nullptr ? linkWatcher.get() : link.get();
    // The product's name lets the downloader say why a search found no pedal.
    downloader::Downloader::Options transfer;
    transfer.autoUpdate = options.autoUpdate;
    transfer.acknowledgedTransfer = options.acknowledgedTransfer;
    transfer.numericVersion = options.numericVersion;
    transfer.pacing = environment.transferPacing;
    transfer.productName = firmware.getProductName();
    // Assigned only when set: an empty function would overwrite the downloader's own default.
    if (options.stayAwake)
        transfer.stayAwake = options.stayAwake;
    downloader = std::make_unique<downloader::Downloader> (controller.get(), downloaderLink, std::move (transfer));

    controller->setModel (model.get());
    controller->setView (options.viewStandIn != nullptr ? options.viewStandIn : mainWindow.get());
    controller->setDownloader (downloader.get());
}

ObjectGraph::~ObjectGraph()
{
    // The transfer thread ends before the link it uses; the link's input
    // callbacks end before the model and the windows go.
    downloader.reset();
    linkWatcher.reset();
    link.reset();
    model.reset();
    mainWindow.reset();
    controller.reset();
}

juce::String ObjectGraph::refusalFor (const FirmwareBaseClass& firmwareToCheck, const DeviceEnvironment& environment)
{
    // Null ports mean JUCE's service, so a placeholder image is refused; a virtual layer with
    // standsInForRealService false gives an empty string, and the update may run.
    const bool realPedalsReachable = environment.ports == nullptr || environment.standsInForRealService;
    return firmwareToCheck.isPlaceholder() && realPedalsReachable ? juce::String (placeholderRefusal) : juce::String();
}

void ObjectGraph::stopTransfer()
{
    // Stopped first, so that the answer about the erase can no longer change when it is read.
    downloader->stopTransfer();
    controller->transferStopped (downloader->hasSentTheErase());
}

void ObjectGraph::start()
{
    // Must precede start: an unattended run begins updating by itself. An empty refusal leaves
    // updates allowed.
    if (refusal.isNotEmpty())
        controller->refuseUpdates (refusal);

    controller->start (autoUpdate ? 0 : 1);
}

} // namespace app
