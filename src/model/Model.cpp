/*
 * Answers the controller's requests and cuts the firmware image into SysEx messages, served one at
 * a time. processMessage posts a reply for each request it knows, except the update request, which
 * only rewinds. The cursor, bytesServed and packageIndex together mark the place in the image:
 * rewind resets all three, getNextPackage moves the first two and processMessage the index. A
 * repeated run therefore needs an update request first, or serving goes on from where it stopped.
 */
#include "model/Model.h"

#include "firmware/FirmwareBaseClass.h"
#include "message/Messages.h"
#include "midi/Protocol.h"

#include <algorithm>

namespace model
{

namespace
{
// Shown unchanged in the help window.
const char* const helpText =
    "\n"
    "Firmware Update Procedure.\n"
    "The procedure requires a PC or Mac machine with a standard USB Interface and a 9V/300mA DC power supply.\n"
    "\n"
    "Do following steps before you start the firmware update application on your machine:\n"
    "\n"
    " 1. Unplug all cables from the pedal.\n"
    " 2. Connect the pedal to your machine with the USB cable.\n"
    " 3. Press and hold the footswitch on the pedal.\n"
    " 4. Insert a DC plug with 9V/300mA power supply.\n"
    " 5. Check that the LED is green on the pedal.\n"
    " 6. Release the footswitch.\n"
    "\n"
    "Now your machine should recognize the pedal which is ready to receive a new firmware:\n"
    "\n"
    " 7. Launch the firmware update application (where you are now).\n"
    " 8. If device lists your pedal with: \"boot\" in its name, you are ready to FWupdate. If not, retry the previous steps.\n"
    " 9. Press the update button.\n"
    "10. Wait for the progress bar to reach 100% and for the pedal to automatically startup.\n"
    "\n"
    "Trouble Shooting:\n"
    " - Please quit any MIDI related application on your machine as it might interfere with the fwupdater.\n";
} // namespace

// Cuts the whole image once to count its packages, so that each package reply can carry the total.
// The descriptor is read again at later requests and must stay valid as long as the model answers
// them.
Model::Model (controller::ControllerIF* controllerToUse, const FirmwareBaseClass* firmwareToUse, SvnSource svnSourceToUse)
    : ModelInterface (controllerToUse),
      firmware (firmwareToUse),
      svnSource (svnSourceToUse)
{
    jassert (firmware != nullptr);

    rewind();

    while (! getNextPackage().isEmpty())
        ++packageCount;

    // Counting has left the cursor at the end of the image; without this the first package request
    // would get an empty package.
    rewind();
}

Model::~Model() = default;

void Model::processMessage (const message::BaseMessage& message)
{
    using namespace message;

    switch (message.type)
    {
        case HelpRequest::typeCode:
            postTo (controller, new HelpResponse (getHelpText()));
            break;

        case UpdateRequest::typeCode:
            rewind();
            break;

        case ProductInfoRequest::typeCode:
            postTo (controller, new ProductInfoResponse (getProductSentence()));
            break;

        case NextPackageRequest::typeCode:
        {
            // Taken before the increment below, so the first package after a rewind has index 0.
            // Past the end of the image a reply still goes out, with an empty package, and the
            // index keeps counting.
            const auto index = packageIndex;
            auto package = getNextPackage();
            postTo (controller, new NextPackageResponse (index, packageCount, std::move (package)));
            ++packageIndex;
            break;
        }

        case MidiIdRequest::typeCode:
            postTo (controller, new MidiIdResponse (getMidiId()));
            break;

        case SVNNumberRequest::typeCode:
            postTo (controller, new SVNUpdate (getSvnNumberText(), SVNUpdate::fromFirmware));
            break;

        default:
            break;
    }
}

juce::Array<juce::uint8> Model::getNextPackage()
{
    const auto* image = firmware->getImageData();
    const auto size = firmware->getImageSize();

    if (image == nullptr || bytesServed >= size)
        return {};

    const auto* end = image + size;
    // Looking for F7 alone is enough, because SysEx data bytes stay below 0x80. An image of two
    // messages, 8 and 20 bytes long, gives packages of 8 and 20 bytes and then an empty one.
    const auto* last = std::find (cursor, end, midi::Protocol::sysExEnd);

    if (last == end)
    {
        // Bytes that no 0xF7 closes are not a whole message: sending them would
        // hand the pedal a cut-off block. They end the image instead.
        bytesServed = size;
        cursor = end;
        return {};
    }

    // The 1 added here keeps the closing F7 in the package, so the next one starts right after it.
    const auto length = static_cast<int> (last + 1 - cursor);
    juce::Array<juce::uint8> package (cursor, length);
    bytesServed += static_cast<juce::uint32> (length);
    cursor = last + 1;
    return package;
}

juce::String Model::getProductName() const { return firmware->getProductName(); }

juce::String Model::getFirmwareVersion() const { return firmware->getFirmwareVersion(); }

juce::String Model::getFirmwareIdText() const { return juce::String::formatted ("%d", firmware->getFirmwareId()); }

juce::String Model::getHelpText() const { return helpText; }

void Model::rewind()
{
    cursor = firmware->getImageData();
    packageIndex = 0;
    bytesServed = 0;
}

juce::String Model::getProductSentence() const
{
    return "This software updater will update your " + getProductName() + " firmware to version " + getFirmwareVersion();
}

juce::String Model::getSvnNumberText() const
{
    juce::String text;

    // Any source other than svnFromFirmwareId falls back to the version text.
    if (svnSource == svnFromFirmwareId)
        text << juce::String (firmware->getFirmwareId());
    else
        text << getFirmwareVersion();

    return text;
}

juce::uint16 Model::getMidiId() const
{
    return midiIdOf (*firmware);
}

juce::uint16 Model::midiIdOf (const FirmwareBaseClass& descriptor)
{
    // Reads the id from the start of the image, thus from its first message: bytes 01 02 at
    // offsets 4 and 5 give 258. A null image, or one shorter than 6 bytes, gives 0.
    return midi::Protocol::midiIdOf (descriptor.getImageData(), descriptor.getImageSize());
}

} // namespace model
