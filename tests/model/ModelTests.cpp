// The help text below is this file's own copy, kept on purpose: the model
// must hand out exactly these words.

#include <gtest/gtest.h>

#include "controller/ControllerIF.h"
#include "firmware/FirmwareClass.h"
#include "message/Messages.h"
#include "midi/Protocol.h"
#include "model/Model.h"
#include "sim/TestImage.h"
#include "support/MessageLoop.h"
#include "support/RecordingPartners.h"
#include "support/UpdateRig.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace message;
using Bytes = std::vector<juce::uint8>;

namespace
{
/** What the model posted, copied out of the message before JUCE frees it. */
struct Posted
{
    // The -1 stays in index, count and source when the message is of a kind that does not carry
    // them, so a test expecting 0 or more fails instead of matching by accident.
    juce::int32 type = -1;
    juce::String text;
    juce::int32 index = -1, count = -1, source = -1;
    Bytes data;
    juce::uint16 midiId = 0;
};

/** The fields of what the model posted that the tests read. */
Posted postedFrom (const testsupport::Delivery& d)
{
    Posted p;
    p.type = d.type;

    // Each as<>() gives a pointer that tests false for a message of another kind, so at most one
    // branch runs. A kind not listed here leaves only type filled in, which is enough for a test
    // to see that something arrived.
    if (auto* help = d.as<HelpResponse>())
        p.text = help->text;
    else if (auto* product = d.as<ProductInfoResponse>())
        p.text = product->text;
    else if (auto* svn = d.as<SVNUpdate>())
        p.text = svn->svn, p.source = svn->source;
    else if (auto* midiId = d.as<MidiIdResponse>())
        p.midiId = midiId->midiId;
    else if (auto* package = d.as<NextPackageResponse>())
        p.index = package->index, p.count = package->count, p.data.assign (package->data.begin(), package->data.end());

    return p;
}

/** A descriptor over bytes of the test's choosing, of `size` bytes when
    given (fewer than the buffer holds, so that a read past the image's end
    would find bytes there). */
std::unique_ptr<testsupport::ImageFirmware> imageOf (const Bytes& bytes, std::optional<std::size_t> size = std::nullopt, juce::int32 id = 268578817)
{
    juce::Array<juce::uint8> array (bytes.data(), (int) bytes.size());
    // The reported size is separate from the buffer's length: a 14-byte buffer with size 12 makes
    // an image of 12 bytes with two more readable bytes behind it. Without a size the two are
    // equal.
    return std::make_unique<testsupport::ImageFirmware> (std::move (array), id, (juce::uint64) size.value_or (bytes.size()));
}

// The id sits at bytes 4 and 5, the command at 6, the flag at 7 and the payload from 8 on, so a
// message without payload is 9 bytes long. A payload must not contain 0xF7, because images are cut
// into packages at that byte.
Bytes sysexMessage (juce::uint8 command, juce::uint8 flag, Bytes payload = {}, juce::uint8 idHigh = 0x00, juce::uint8 idLow = 0x3A)
{
    Bytes m { 0xF0, 0x00, 0x5E, 0x17, idHigh, idLow, command, flag };
    for (auto b : payload)
        m.push_back (b);
    m.push_back (0xF7);
    return m;
}

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

class ModelTest : public ::testing::Test
{
protected:
    // The descriptor goes in by address, so the caller has to keep it alive until its last request
    // is answered. A second call replaces the model, and the new one counts its packages from 0
    // again.
    void makeModel (const FirmwareBaseClass& descriptor, model::Model::SvnSource svnSource = model::Model::svnFromFirmwareId)
    {
        model = std::make_unique<model::Model> (&controller, &descriptor, svnSource);
    }

    /** Posts each message to the model, lets everything arrive, and returns
        what the model posted meanwhile. */
    std::vector<Posted> send (std::initializer_list<BaseMessage*> messages)
    {
        // Answers to earlier calls are dropped first, so the size of the result counts only what
        // this batch caused.
        journal.clear();
        for (auto* m : messages)
            model->post (m);
        // Posting only queues a message. Without draining the queue here, the journal would be
        // read before the model had answered.
        testsupport::drainMessages();
        return posted();
    }

    // Works like send, but for a number of requests known only at run time, such as the package
    // count of the embedded image plus two.
    std::vector<Posted> requestPackages (int n)
    {
        journal.clear();
        for (int i = 0; i < n; ++i)
            model->post (new NextPackageRequest());
        testsupport::drainMessages();
        return posted();
    }

    // Copies the journal in order of arrival and leaves out no kind, so a test that checks the
    // size also notices a message it did not expect.
    std::vector<Posted> posted() const
    {
        std::vector<Posted> all;
        for (const auto& d : journal)
            all.push_back (postedFrom (d));
        return all;
    }

    // The order of these members matters. The controller is built on the journal, and the model is
    // given the controller's address, so the model is declared last and destroyed first.
    testsupport::Journal journal;
    testsupport::RecordingController controller { journal };
    std::unique_ptr<model::Model> model;
};

// Compared as a whole, so each space and line break counts. Steps 1 to 9 start with a space to
// line up with step 10.
const juce::String expectedHelpText =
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

namespace
{
/** This build's image cut after every 0xF7: what the packages must be. */
std::vector<Bytes> messagesOf (const FirmwareBaseClass& firmware)
{
    // The expected packages come from the test image's splitter, not from asking the model, so a
    // model that cuts in the wrong place disagrees with them.
    std::vector<Bytes> messages;
    for (const auto& message : sim::TestImage::split (firmware.getImageData(), firmware.getImageSize()))
        messages.emplace_back (message.begin(), message.end());
    return messages;
}
} // namespace

//==============================================================================
// Package walk over the embedded image

TEST_F (ModelTest, WalksEmbeddedImageThenAnswersEmptyPastTheEnd)
{
    FirmwareClass firmware;
    makeModel (firmware);
    const auto messages = messagesOf (firmware);
    const auto count = messages.size();

    // Two requests more than there are packages, so that the last two answers show what happens
    // past the end.
    const auto responses = requestPackages ((int) count + 2);

    ASSERT_EQ (responses.size(), count + 2);
    // The index goes on counting past the end while the count stays put: with N packages the two
    // extra answers carry the indices N and N + 1 and still the count N.
    for (std::size_t i = 0; i < responses.size(); ++i)
    {
        ASSERT_EQ (responses[i].type, NextPackageResponse::typeCode);
        ASSERT_EQ (responses[i].index, static_cast<juce::int32> (i));
        ASSERT_EQ (responses[i].count, (juce::int32) count);
    }

    const auto* image = firmware.getImageData();
    const auto size = firmware.getImageSize();
    // The first package is expected to be nine bytes, the length of a message without payload. The
    // last one is located from the back of the image, so a package that starts too early or too
    // late does not match.
    EXPECT_EQ (responses[0].data, Bytes (image, image + 9));
    EXPECT_EQ (responses[count - 1].data, Bytes (image + size - messages.back().size(), image + size));
    EXPECT_TRUE (responses[count].data.empty());
    EXPECT_TRUE (responses[count + 1].data.empty());

    // The packages put back together are the image, nothing lost or doubled.
    Bytes joined;
    for (std::size_t i = 0; i < count; ++i)
    {
        ASSERT_EQ (responses[i].data.front(), 0xF0) << "package " << i;
        ASSERT_EQ (responses[i].data.back(), 0xF7) << "package " << i;
        joined.insert (joined.end(), responses[i].data.begin(), responses[i].data.end());
    }
    // Equality with the full image also means that no bytes follow the last 0xF7, as those would
    // belong to no package.
    EXPECT_EQ (joined, Bytes (image, image + size));
}

TEST_F (ModelTest, UpdateRequestRewindsMidImage)
{
    FirmwareClass firmware;
    makeModel (firmware);
    // Moves the cursor to package 5, so an answer with index 0 afterwards can only come from the
    // rewind.
    requestPackages (5);

    // The messages are handled in the order they are listed, so the rewind has to stand before the
    // two package requests.
    const auto responses = send ({ new UpdateRequest(), new NextPackageRequest(), new NextPackageRequest() });

    ASSERT_EQ (responses.size(), 2u) << "UpdateRequest itself is not answered";
    EXPECT_EQ (responses[0].index, 0);
    EXPECT_EQ (responses[0].count, (juce::int32) messagesOf (firmware).size());
    EXPECT_EQ (responses[0].data, Bytes (firmware.getImageData(), firmware.getImageData() + 9));
    // The second answer shows that the cursor moves on as usual after a rewind and does not stick
    // at the first package.
    EXPECT_EQ (responses[1].index, 1);
    EXPECT_EQ (responses[1].data, messagesOf (firmware)[1]);
}

TEST_F (ModelTest, RewindAfterTheEndStartsOver)
{
    const auto image = concat ({ sysexMessage (midi::Protocol::erase, 0x01), sysexMessage (midi::Protocol::dataBlock, 0x01, { 0x10 }) });
    const auto firmware = imageOf (image);
    makeModel (*firmware);
    // The image holds two packages, so four requests leave the cursor two past the end. The rewind
    // must bring back both index 0 and the data.
    requestPackages (4);

    const auto responses = send ({ new UpdateRequest(), new NextPackageRequest() });

    ASSERT_EQ (responses.size(), 1u);
    EXPECT_EQ (responses[0].index, 0);
    EXPECT_EQ (responses[0].count, 2);
    EXPECT_EQ (responses[0].data, sysexMessage (midi::Protocol::erase, 0x01));
}

//==============================================================================
// Images the build would refuse

TEST_F (ModelTest, EmptyImageHasNoPackages)
{
    FirmwareBaseClass bare ("VelvetStack42", "1.0.8", 1);
    // The buffer holds a complete F0 F7 pair but the reported size is 0, so a model that looked at
    // the bytes without minding the size would find one package.
    const auto sizeZero = imageOf ({ 0xF0, 0xF7 }, 0);

    // The casts give both pointers one type, which the braced list needs before the loop can run
    // over it.
    for (const FirmwareBaseClass* firmware : { static_cast<const FirmwareBaseClass*> (&bare), static_cast<const FirmwareBaseClass*> (sizeZero.get()) })
    {
        makeModel (*firmware);
        const auto responses = requestPackages (2);

        ASSERT_EQ (responses.size(), 2u);
        for (int i = 0; i < 2; ++i)
        {
            // Even without packages the index counts the requests: 0 for the first answer, 1 for
            // the second.
            EXPECT_EQ (responses[(size_t) i].index, i);
            EXPECT_EQ (responses[(size_t) i].count, 0);
            EXPECT_TRUE (responses[(size_t) i].data.empty());
        }
    }
}

TEST_F (ModelTest, TrailingBytesWithoutF7AreNotAPackageAndNeverReadPastTheEnd)
{
    // The reported image stops two bytes before a 0xF7 in the buffer: a scan
    // running past the end would find it and hand out a cut-off "package".
    const auto first = sysexMessage (midi::Protocol::erase, 0x01);
    // The first message fills bytes 0 to 8 and the tail bytes 9 to 13, 14 in all. The reported
    // size is 12, so F0 00 5E belongs to the image while 00 and the closing F7 lie outside.
    auto buffer = concat ({ first, { 0xF0, 0x00, 0x5E, 0x00, 0xF7 } });
    const auto firmware = imageOf (buffer, buffer.size() - 2);
    makeModel (*firmware);

    const auto responses = requestPackages (3);

    ASSERT_EQ (responses.size(), 3u);
    // A count of 2 would mean that the unfinished tail had been taken for a package.
    EXPECT_EQ (responses[0].count, 1);
    EXPECT_EQ (responses[0].data, first);
    EXPECT_TRUE (responses[1].data.empty());
    EXPECT_EQ (responses[1].index, 1);
    EXPECT_TRUE (responses[2].data.empty());
}

//==============================================================================
// Facts about the firmware

TEST_F (ModelTest, MidiIdComesFromImageBytesFourAndFiveWhereverTheCursorIs)
{
    FirmwareClass firmware;
    makeModel (firmware);

    auto before = send ({ new MidiIdRequest() });
    // Moves the cursor far from the start, so an id read relative to the cursor would differ from
    // the first answer.
    requestPackages (400);
    auto after = send ({ new MidiIdRequest() });

    ASSERT_EQ (before.size(), 1u);
    ASSERT_EQ (after.size(), 1u);
    const auto imageId = model::Model::midiIdOf (firmware);
    // Without this check the comparisons below would also hold if both sides were 0, the value
    // given for an image too short to hold an id.
    ASSERT_NE (imageId, 0) << "the embedded image carries an id";
    EXPECT_EQ (before[0].type, MidiIdResponse::typeCode);
    EXPECT_EQ (before[0].midiId, imageId);
    EXPECT_EQ (after[0].midiId, imageId);

    const auto otherModel = imageOf (concat ({ sysexMessage (midi::Protocol::erase, 0x01, {}, 0x12, 0x34), sysexMessage (midi::Protocol::dataBlock, 0x01, {}, 0x12, 0x34) }));
    makeModel (*otherModel);
    after = send ({ new MidiIdRequest() });
    ASSERT_EQ (after.size(), 1u);
    // The high byte comes first and both bytes count in full: 0x12 and 0x34 give 0x1234. Swapped
    // bytes would give 0x3412, and joining them as 7-bit values 0x0934.
    EXPECT_EQ (after[0].midiId, 0x1234);
}

TEST_F (ModelTest, MidiIdOfImageTooShortToHoldItIsZero)
{
    // The low id byte 0x3A is in the buffer at position 5, just outside the reported five bytes.
    // Reading it anyway would give 0x003A instead of 0.
    const auto tiny = imageOf ({ 0xF0, 0x00, 0x5E, 0x17, 0x00, 0x3A }, 5);
    makeModel (*tiny);

    const auto responses = send ({ new MidiIdRequest() });

    ASSERT_EQ (responses.size(), 1u);
    EXPECT_EQ (responses[0].midiId, 0);
}

TEST_F (ModelTest, SvnNumberTextFollowsItsSource)
{
    using model::Model;

    struct Case
    {
        juce::int32 id;
        Model::SvnSource source;
        const char* expected;
    };

    // The id is written as a signed decimal, so 0x10023001 becomes 268578817 and -42 keeps its
    // sign. The second case has the same id as the first and differs only in its source.
    for (const auto& c : { Case { 0x10023001, Model::svnFromFirmwareId, "268578817" },
                           Case { 0x10023001, Model::svnFromVersion, "1.0.8" },
                           Case { -42, Model::svnFromFirmwareId, "-42" },
                           Case { 7, Model::svnFromFirmwareId, "7" } })
    {
        // The image is empty because this answer depends on the descriptor's id or version alone.
        const auto firmware = imageOf ({}, 0, c.id);
        makeModel (*firmware, c.source);

        const auto responses = send ({ new SVNNumberRequest() });

        ASSERT_EQ (responses.size(), 1u);
        EXPECT_EQ (responses[0].type, SVNUpdate::typeCode);
        EXPECT_EQ (responses[0].text, c.expected);
        // The source field says fromFirmware in the version case too: it does not tell which of
        // the two texts was chosen.
        EXPECT_EQ (responses[0].source, SVNUpdate::fromFirmware);
    }
}

TEST_F (ModelTest, ProductSentenceNamesProductAndVersion)
{
    FirmwareClass firmware;
    makeModel (firmware);

    const auto responses = send ({ new ProductInfoRequest() });

    ASSERT_EQ (responses.size(), 1u);
    EXPECT_EQ (responses[0].type, ProductInfoResponse::typeCode);
    // Product and version are taken from the descriptor, so the test pins the wording around them
    // and still holds for a build with another name or version.
    EXPECT_EQ (responses[0].text, "This software updater will update your " + firmware.getProductName() + " firmware to version "
                                      + firmware.getFirmwareVersion());
}

TEST_F (ModelTest, HelpTextIsExact)
{
    FirmwareClass firmware;
    makeModel (firmware);

    const auto responses = send ({ new HelpRequest() });

    ASSERT_EQ (responses.size(), 1u);
    EXPECT_EQ (responses[0].type, HelpResponse::typeCode);
    const auto text = responses[0].text;
    EXPECT_EQ (text, expectedHelpText);

    // Read from the model's own text, not from the copy: a step added,
    // dropped or moved in both shows here. The steps are numbered 1 to 10 in
    // order, each at the start of its own line.
    std::vector<int> steps;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        // For " 1. Unplug all cables" this leaves "1". A line without ". " is kept whole, and its
        // letters then rule it out below.
        const auto number = line.trimStart().upToFirstOccurrenceOf (". ", false, false);
        // The test for emptiness is needed because a blank line contains no character other than
        // digits and would otherwise be added as step 0.
        if (number.isNotEmpty() && number.containsOnly ("0123456789"))
            steps.push_back (number.getIntValue());
    }
    EXPECT_EQ (steps, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    EXPECT_TRUE (text.endsWithChar ('\n')) << "the last line closed by a break";
}

//==============================================================================
// Everything else

TEST_F (ModelTest, UnhandledCodesPostNothingAndChangeNothing)
{
    FirmwareClass firmware;
    makeModel (firmware);
    // Puts the cursor at 3, a place that neither a rewind nor a further step would leave
    // unchanged.
    requestPackages (3);

    const std::vector<juce::int32> handled { HelpRequest::typeCode, UpdateRequest::typeCode, ProductInfoRequest::typeCode,
                                             NextPackageRequest::typeCode, MidiIdRequest::typeCode, SVNNumberRequest::typeCode };
    journal.clear();
    model->post (new ProgressUpdate (0.5));
    // Goes through the 32 codes from -1 to 30 and skips those the model handles, which would be
    // answered or would move the cursor. A newly handled code has to be added to the list above.
    for (juce::int32 code = -1; code <= 30; ++code)
        if (std::find (handled.begin(), handled.end(), code) == handled.end())
            model->post (new BaseMessage (code));
    testsupport::drainMessages();

    EXPECT_TRUE (journal.empty());

    const auto next = requestPackages (1);
    ASSERT_EQ (next.size(), 1u);
    EXPECT_EQ (next[0].index, 3) << "the cursor stays where it was";
}
