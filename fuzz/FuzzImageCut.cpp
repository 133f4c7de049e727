// The image checker on arbitrary bytes, against the model's cut.
//
// An image the checker accepts must cut at 0xF7 into exactly the number of
// messages the checker reports, each a well-formed message of the image, and
// the model must make that same cut. For any bytes, accepted or not, the model
// must stay inside the image and hand out only whole messages, in order.

#include "FirmwareImageCheck.h"
#include "firmware/FirmwareBaseClass.h"
#include "model/Model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "FuzzImageCut: %s\n", what);
    std::abort();
}

void check (bool condition, const char* what)
{
    if (! condition)
        fail (what);
}

/** A descriptor over the fuzzer's bytes. */
class BytesFirmware final : public FirmwareBaseClass
{
public:
    BytesFirmware (const juce::uint8* data, size_t size) : FirmwareBaseClass ("Fuzz", "0", 0)
    {
        imageData = data;
        imageSize = size;
    }
};

/** The image cut after every 0xF7, as the checker's format promises. */
std::vector<std::vector<juce::uint8>> cutAtSysExEnd (const juce::uint8* data, size_t size)
{
    std::vector<std::vector<juce::uint8>> messages;
    size_t start = 0;

    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == firmwaretools::sysex::end)
        {
            messages.emplace_back (data + start, data + i + 1);
            start = i + 1;
        }
    }

    return messages;
}

void checkWellFormed (const std::vector<juce::uint8>& message, size_t index, juce::uint16 midiId)
{
    namespace sysex = firmwaretools::sysex;

    check (message.size() >= sysex::headerSize + 1, "accepted message shorter than header and 0xF7");
    check (message.front() == sysex::start, "accepted message does not start with 0xF0");
    check (message.back() == sysex::end, "accepted message does not end with 0xF7");

    for (size_t i = 1; i + 1 < message.size(); ++i)
        check (message[i] < 0x80, "accepted message carries a byte of 0x80 or more inside");

    check (std::memcmp (message.data() + 1, sysex::manufacturer, 3) == 0, "accepted message with another manufacturer");
    check (((message[4] << 8) | message[5]) == midiId, "accepted message with another MIDI id");

    if (index == 0)
        check (message[sysex::commandOffset] == sysex::eraseCommand && message.size() == sysex::headerSize + 1,
               "accepted image does not start with the bare erase command");
    else
        check (message[sysex::commandOffset] == sysex::dataBlockCommand, "accepted data block without command 0x52");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The model is a message listener, which wants the message manager to exist.
    juce::MessageManager::getInstance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    // The model's cut works over the 32-bit image size of the descriptor.
    if (size > 1 << 20)
        return 0;

    // The bytes are copied into an allocation of exactly their size, so that
    // AddressSanitizer sees any read past the image.
    std::vector<juce::uint8> image (data, data + size);
    const auto* bytes = image.empty() ? nullptr : image.data();

    const auto result = firmwaretools::checkFirmwareImage (bytes, size);

    const BytesFirmware firmware (bytes, size);
    model::Model model (nullptr, &firmware, model::Model::svnFromFirmwareId);

    std::vector<std::vector<juce::uint8>> modelCut;

    for (;;)
    {
        const auto package = model.getNextPackage();

        if (package.isEmpty())
            break;

        check (modelCut.size() <= size, "the model hands out more packages than the image has bytes");
        modelCut.emplace_back (package.begin(), package.end());
    }

    check (model.getNextPackage().isEmpty(), "a package after the end of the image");

    // Whatever the bytes, the model's packages are the image's own bytes, in
    // order from the first, each closed by its first 0xF7.
    size_t offset = 0;

    for (const auto& package : modelCut)
    {
        check (offset + package.size() <= size, "a package reaches past the image");
        check (std::memcmp (package.data(), bytes + offset, package.size()) == 0, "a package is not the image's bytes at the cursor");
        check (package.back() == firmwaretools::sysex::end, "a package does not end with 0xF7");
        check (std::memchr (package.data(), firmwaretools::sysex::end, package.size() - 1) == nullptr, "a package runs past its first 0xF7");
        offset += package.size();
    }

    // After a rewind the model starts again from the first package.
    model.rewind();

    if (! modelCut.empty())
    {
        const auto first = model.getNextPackage();
        check (std::vector<juce::uint8> (first.begin(), first.end()) == modelCut.front(), "rewind does not restart at the first package");
    }

    if (! result.ok)
        return 0;

    const auto cut = cutAtSysExEnd (bytes, size);

    check (result.messageCount == cut.size(), "accepted image: the reported message count differs from the cut at 0xF7");
    check (modelCut == cut, "accepted image: the model cuts it differently");
    check (offset == size, "accepted image: the model leaves bytes over");
    check (result.midiId == ((bytes[4] << 8) | bytes[5]), "accepted image: MIDI id is not bytes 4 and 5");

    for (size_t i = 0; i < cut.size(); ++i)
        checkWellFormed (cut[i], i, result.midiId);

    check (cut.back()[firmwaretools::sysex::flagOffset] == firmwaretools::sysex::flagFirstOrLast, "accepted image without the end flag on its last message");

    return 0;
}
