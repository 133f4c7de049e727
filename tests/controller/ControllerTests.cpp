/*
 * Drives a controller through its message queue and checks what its partners are sent, what its
 * exit code is and how it words the outcome of the run. Recording partners write each delivery
 * into one shared journal; a test posts messages, lets the message loop run until they are
 * handled, then compares the journal with the exact sequence it expects. Posting alone delivers
 * nothing, so the loop must be drained before the journal is read. Interactive runs (1) and
 * unattended ones (0) are often put through the same steps, since they differ in when they close
 * and in the exit code they start from.
 */
#include <gtest/gtest.h>

#include "controller/Controller.h"
#include "controller/StatusTexts.h"
#include "message/Messages.h"
#include "support/MessageLoop.h"
#include "support/RecordingPartners.h"

using namespace message;
using testsupport::Delivery;
using testsupport::Journal;

namespace
{
using controller::StatusTexts;

/** A controller wired to three recording partners. */
struct ControllerFixture : public ::testing::Test
{
    /** Gives `subject` the fixture's recording partners (not started). */
    void setPartners (controller::Controller& subject)
    {
        // Several tests build controllers of their own and pass them here, so those report into
        // the same journal as the fixture's controller would. That is why they empty the journal
        // between one controller and the next.
        subject.setModel (&model);
        subject.setView (&view);
        subject.setDownloader (&downloader);
    }

    // `interactive` is 1 for a run with a user at the window and 0 for an unattended one. Starting
    // already queues messages to the partners; they are drained and then cleared, in that order,
    // so that a test's first deliver() returns its own deliveries and not those of the start.
    void wire (int interactive)
    {
        setPartners (controller);
        controller.start (interactive);
        testsupport::drainMessages();
        journal.clear();
    }

    // Returns what the partners received for these messages and leaves the journal empty, so each
    // call sees its own deliveries alone. The caller creates the messages with new and does not
    // delete them: posting hands them over.
    Journal deliver (std::initializer_list<BaseMessage*> messages)
    {
        // The whole list is posted before the loop runs. A message the controller posts while
        // handling one of them therefore comes after the rest of the list, which matters to tests
        // where a close or a second request follows closely.
        for (auto* m : messages)
            controller.post (m);
        testsupport::drainMessages();
        return std::exchange (journal, {});
    }

    // Must stay above the partners: members are built in the order they are declared, and each
    // partner is given the journal as it is built.
    Journal journal;
    controller::Controller controller;
    testsupport::RecordingView view { journal };
    testsupport::RecordingModel model { journal };
    testsupport::RecordingDownloader downloader { journal };
};

// Builds an expected delivery. The object is left null although a recorded delivery carries the
// real one, so a comparison with this covers partner, type and payload; a test that cares which
// object arrived checks `object` itself. The payload is the recorder's text for a message, such as
// "0.500000" for a progress of 0.5.
Delivery to (const char* partner, int type, juce::String payload = {})
{
    return { partner, type, payload, nullptr, nullptr, 0.0 };
}
} // namespace

TEST (StatusTexts, AreTheOnesTheReadmeExplainsToPedalOwners)
{
    // The README's table tells a pedal owner what each status line means and
    // what to do; a status text changed without it would leave them guessing.
    const auto readme = juce::File (PROJECT_README).loadFileAsString();
    // A file that cannot be read loads as an empty string, so this stops with the path instead of
    // reporting each status text as unexplained.
    ASSERT_TRUE (readme.isNotEmpty()) << "no README at " << PROJECT_README;
    // The section runs from its heading to the next heading of the same level. The search for
    // "\n## " passes over "\n### ", so subsections stay included, and if no further heading
    // follows, the rest of the text is taken. A missing start heading gives an empty string, which
    // the next check catches.
    const auto table = readme.fromFirstOccurrenceOf ("## What the window tells you", false, false).upToFirstOccurrenceOf ("\n## ", false, false);
    ASSERT_TRUE (table.isNotEmpty()) << "the README has no table of what the window says";

    // The MIDI system's texts as a Debian system shows them.
    const juce::String texts[] = { StatusTexts::succeeded, StatusTexts::failed, StatusTexts::erasing, StatusTexts::updating, StatusTexts::notInBootMode,
                                   StatusTexts::morePedals, StatusTexts::silentBeforeErase, StatusTexts::pedalPortInUse, StatusTexts::pedalPortSilent,
                                   StatusTexts::noPedalPort, StatusTexts::midiSystemMissing ("/dev/snd/seq"), StatusTexts::midiSystemRefused ("/dev/snd/seq", "audio", true),
                                   StatusTexts::midiSystemRefused ("/dev/snd/seq", "root", false) };

    // The match is exact, case included, and covers the prefix too: the README has to quote the
    // line as prefix and text together.
    for (const auto& text : texts)
        EXPECT_TRUE (table.contains (StatusTexts::prefix + text)) << "the README does not explain \"" << StatusTexts::prefix << text << "\"";
}

// Covers the start itself, which wire() drains and discards for the other tests. The journal is
// compared as a whole, so an extra delivery or a swapped pair fails just as a missing one does.
TEST_F (ControllerFixture, StartQueuesButtonProductSvnAndMidiIdInOrder)
{
    setPartners (controller);
    controller.start (1);
    EXPECT_TRUE (journal.empty()) << "nothing is delivered before the loop runs";
    testsupport::drainMessages();

    EXPECT_EQ (journal, (Journal { to ("view", UpdateButtonDisable::typeCode), to ("model", ProductInfoRequest::typeCode), to ("model", SVNNumberRequest::typeCode), to ("model", MidiIdRequest::typeCode) }));
    EXPECT_EQ (controller.getExitCode(), 0);
}

TEST_F (ControllerFixture, PassesMessagesOnAsTheSameObject)
{
    wire (1);

    // Each row holds a message made once and used up by a single deliver(), so the table cannot be
    // walked a second time.
    struct Case
    {
        BaseMessage* message;
        const char* partner;
    };
    const Case cases[] = {
        { new HelpRequest(), "model" },
        { new HelpResponse ("help"), "view" },
        { new ProductInfoResponse ("sentence"), "view" },
        { new TextMessage ("status"), "view" },
        { new NextPackageRequest(), "model" },
        { new ProgressUpdate (0.25), "view" },
        { new MidiIdRequest(), "model" },
        { new MidiIdResponse (0x3A), "downloader" },
    };

    for (const auto& c : cases)
    {
        // Read before delivering, because the message may be destroyed once it has been handled.
        // After that, `c.message` serves purely as an address to compare and must not be
        // dereferenced.
        const auto type = c.message->type;
        const auto got = deliver ({ c.message });
        ASSERT_EQ (got.size(), 1u) << "code " << type;
        EXPECT_EQ (got[0].partner, c.partner) << "code " << type;
        EXPECT_EQ (got[0].type, type);
        EXPECT_EQ (got[0].object, c.message) << "code " << type << " must be forwarded, not copied";
    }
}

// ProductInfoRequest and SVNNumberRequest do reach the model at the start, yet they reach nobody
// when posted to the controller. What start() sends is thus addressed to a partner directly and
// does not depend on the routing by code that is tested here.
TEST_F (ControllerFixture, IgnoresCodesItDoesNotRoute)
{
    wire (1);

    // The messages meant for other components, and codes no message has.
    const std::function<BaseMessage*()> makes[] = {
        [] { return new ProductInfoRequest(); },
        [] { return new UpdateButtonEnable(); },
        [] { return new UpdateButtonDisable(); },
        [] { return new SVNNumberRequest(); },
        [] { return new OpenMidiDevice (0x3A); },
        [] { return new BaseMessage (8); },
        [] { return new BaseMessage (9); },
        [] { return new BaseMessage (18); },
        [] { return new BaseMessage (23); },
        [] { return new BaseMessage (-1); },
        [] { return new BaseMessage (1000); },
    };

    for (const auto& make : makes)
    {
        auto* m = make();
        const auto code = m->type;
        EXPECT_TRUE (deliver ({ m }).empty()) << "code " << code;
    }
    EXPECT_EQ (controller.getExitCode(), 0);
}

// One request fans out into three deliveries in a fixed order. The last is a text message with an
// empty payload, which wipes whatever status stood in the window before the update.
TEST_F (ControllerFixture, UpdateRequestGoesToDownloaderThenModelThenClearsStatus)
{
    wire (1);
    EXPECT_EQ (deliver ({ new UpdateRequest() }),
               (Journal { to ("downloader", UpdateRequest::typeCode), to ("model", UpdateRequest::typeCode), to ("view", TextMessage::typeCode, "") }));
}

TEST_F (ControllerFixture, PackageGoesToDownloaderAndDisablesTheButton)
{
    wire (1);
    // The recorder writes a package as its two numbers and then its bytes in hex: 0, 931 and the
    // bytes F0 F7 become "0/931:f0f7".
    const auto got = deliver ({ new NextPackageResponse (0, 931, { 0xF0, 0xF7 }) });
    EXPECT_EQ (got, (Journal { to ("downloader", NextPackageResponse::typeCode, "0/931:f0f7"), to ("view", UpdateButtonDisable::typeCode) }));
}

// One run of the device rule: the names are posted in turn as found devices, and `expected` is the
// complete journal of all of them together.
struct DeviceFoundCase
{
    int interactive;
    std::vector<juce::String> names;
    Journal expected;
};

class DeviceFoundRule : public ControllerFixture, public ::testing::WithParamInterface<DeviceFoundCase>
{
};

TEST_P (DeviceFoundRule, DrivesButtonAndAutoStart)
{
    wire (GetParam().interactive);
    for (auto& name : GetParam().names)
        controller.post (new DeviceFound (name));
    // Drained once after all names are posted, so with two names the second is already queued
    // while the first is being handled.
    testsupport::drainMessages();
    EXPECT_EQ (journal, GetParam().expected);
    EXPECT_EQ (controller.getExitCode(), GetParam().interactive != 0 ? 0 : -1) << "unattended, nothing is confirmed yet";
}

// The rule looks for "boot" anywhere in the port's name, whatever its case: "pedal bOOt 2" enables
// the button, while "bo ot" does not contain the word and disables it. In both cases the view and
// the downloader hear of the device first.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    DeviceFoundRule,
    ::testing::Values (
        DeviceFoundCase { 1, { "VelvetStack42 boot" }, { to ("view", DeviceFound::typeCode, "VelvetStack42 boot"), to ("downloader", DeviceFound::typeCode, "VelvetStack42 boot"), to ("view", UpdateButtonEnable::typeCode) } },
        DeviceFoundCase { 1, { "BootLoader" }, { to ("view", DeviceFound::typeCode, "BootLoader"), to ("downloader", DeviceFound::typeCode, "BootLoader"), to ("view", UpdateButtonEnable::typeCode) } },
        DeviceFoundCase { 1, { "pedal bOOt 2" }, { to ("view", DeviceFound::typeCode, "pedal bOOt 2"), to ("downloader", DeviceFound::typeCode, "pedal bOOt 2"), to ("view", UpdateButtonEnable::typeCode) } },
        DeviceFoundCase { 1, { "VelvetStack42" }, { to ("view", DeviceFound::typeCode, "VelvetStack42"), to ("downloader", DeviceFound::typeCode, "VelvetStack42"), to ("view", UpdateButtonDisable::typeCode) } },
        DeviceFoundCase { 1, { "bo ot" }, { to ("view", DeviceFound::typeCode, "bo ot"), to ("downloader", DeviceFound::typeCode, "bo ot"), to ("view", UpdateButtonDisable::typeCode) } },
        // Auto-update: the first boot-loader port starts the update (downloader only, no text).
        DeviceFoundCase { 0, { "Pedal BOOT" }, { to ("view", DeviceFound::typeCode, "Pedal BOOT"), to ("downloader", DeviceFound::typeCode, "Pedal BOOT"), to ("downloader", UpdateRequest::typeCode) } },
        // ...and a second one is treated as in interactive mode.
        DeviceFoundCase { 0, { "Pedal boot", "Pedal boot" }, { to ("view", DeviceFound::typeCode, "Pedal boot"), to ("downloader", DeviceFound::typeCode, "Pedal boot"), to ("downloader", UpdateRequest::typeCode), to ("view", DeviceFound::typeCode, "Pedal boot"), to ("downloader", DeviceFound::typeCode, "Pedal boot"), to ("view", UpdateButtonEnable::typeCode) } },
        // Not in its boot loader: auto-update starts nothing (and closes, below).
        DeviceFoundCase { 0, { "Pedal" }, { to ("view", DeviceFound::typeCode, "Pedal"), to ("downloader", DeviceFound::typeCode, "Pedal") } }));

TEST_F (ControllerFixture, UnattendedEndsAtOnceWhenThePedalIsNotInItsBootLoader)
{
    // Nothing can put the pedal into its boot loader while a script waits.
    wire (0);
    deliver ({ new DeviceFound ("Pedal") });
    // HelpRequest serves as a probe here and in later tests: an open controller passes it to the
    // model, giving exactly one delivery, so an empty journal shows that the controller has
    // closed.
    EXPECT_TRUE (deliver ({ new HelpRequest() }).empty()) << "closed";
    EXPECT_EQ (controller.getExitCode(), -1);
    EXPECT_EQ (controller.describeOutcome(), "no update: the pedal is not in its boot loader");
}

TEST_F (ControllerFixture, MoreThanOnePedalIsSaidAndNeverUpdated)
{
    const juce::String reason = controller::StatusTexts::morePedals;

    for (const int interactive : { 1, 0 })
    {
        // A fresh controller for each mode, because the exit code, the outcome and the closed
        // state stay with a controller for its whole life.
        controller::Controller subject;
        setPartners (subject);
        subject.start (interactive);
        testsupport::drainMessages();
        journal.clear();

        subject.post (new DeviceNotFound (reason));
        testsupport::drainMessages();
        // The reason reaches the user as a separate text message after the button is disabled. The
        // DeviceNotFound entry is expected without a payload even though the message carries the
        // reason.
        EXPECT_EQ (std::exchange (journal, {}), (Journal { to ("view", DeviceNotFound::typeCode), to ("view", UpdateButtonDisable::typeCode), to ("view", TextMessage::typeCode, reason) })) << interactive;
        EXPECT_EQ (subject.describeOutcome(), "no update: " + reason) << interactive;
        EXPECT_EQ (subject.getExitCode(), interactive != 0 ? 0 : -1);

        // Interactive, the window stays and says so; unattended, the run has ended.
        subject.post (new HelpRequest());
        testsupport::drainMessages();
        EXPECT_EQ (std::exchange (journal, {}).size(), interactive != 0 ? 1u : 0u) << interactive;
    }
}

TEST_F (ControllerFixture, WhyNoPedalWasFoundIsTheStatusUntilASearchFindsOne)
{
    // Interactive: the reason stands until a later search finds the pedal;
    // the exit code stays 0. Unattended: the run ends with -1 and says why.
    const juce::String reason = StatusTexts::noPedalPort;

    for (const int interactive : { 1, 0 })
    {
        controller::Controller subject;
        setPartners (subject);
        subject.start (interactive);
        testsupport::drainMessages();
        journal.clear();

        subject.post (new DeviceNotFound (reason));
        testsupport::drainMessages();
        EXPECT_EQ (std::exchange (journal, {}), (Journal { to ("view", DeviceNotFound::typeCode), to ("view", UpdateButtonDisable::typeCode), to ("view", TextMessage::typeCode, reason) })) << interactive;
        EXPECT_EQ (subject.describeOutcome(), "no update: " + reason) << interactive;
        EXPECT_EQ (subject.getExitCode(), interactive != 0 ? 0 : -1) << interactive;
        EXPECT_EQ (subject.hasClosed(), interactive == 0) << interactive;

        // The unattended run has closed by now, so a later search could not reach its partners.
        // What follows applies to the open window alone.
        if (interactive == 0)
            continue;

        subject.post (new DeviceFound ("Pedal boot"));
        testsupport::drainMessages();
        // The empty text between the device and the button removes the reason that was standing. A
        // device found while no reason stands brings no such text, as the cases of DeviceFoundRule
        // show.
        EXPECT_EQ (std::exchange (journal, {}), (Journal { to ("view", DeviceFound::typeCode, "Pedal boot"), to ("downloader", DeviceFound::typeCode, "Pedal boot"), to ("view", TextMessage::typeCode, ""), to ("view", UpdateButtonEnable::typeCode) }));
        EXPECT_EQ (subject.describeOutcome(), "no update was started");
        EXPECT_EQ (subject.getExitCode(), 0);
    }
}

TEST_F (ControllerFixture, AnUpdateThePedalDidNotAnswerForSearchesAgainOrEnds)
{
    // Nothing was sent: interactive, the search begins anew and a later click
    // may start the update; unattended, the run ends and says why.
    const juce::String reason = StatusTexts::silentBeforeErase;

    for (const int interactive : { 1, 0 })
    {
        controller::Controller subject;
        setPartners (subject);
        subject.start (interactive);
        subject.post (new DeviceFound ("Pedal boot"));
        // Unattended, the boot-loader port posted above has already started the update by itself.
        // Interactive, it takes the user's request, so both modes arrive at the same point: an
        // update under way that has sent nothing.
        if (interactive != 0)
            subject.post (new UpdateRequest());
        testsupport::drainMessages();
        journal.clear();

        subject.post (new UpdateStatus (UpdateStatus::notStarted, UpdateStatus::Cause::silentBeforeErase));
        testsupport::drainMessages();
        // Both modes show the reason and disable the button. The interactive one also asks the
        // model for the MIDI id again, which begins the new search; the unattended one closes
        // instead.
        Journal expected { to ("view", TextMessage::typeCode, reason), to ("view", UpdateButtonDisable::typeCode) };
        if (interactive != 0)
            expected.push_back (to ("model", MidiIdRequest::typeCode));
        EXPECT_EQ (std::exchange (journal, {}), expected) << interactive;
        EXPECT_EQ (subject.getExitCode(), interactive != 0 ? 0 : -1) << interactive;
        EXPECT_EQ (subject.describeOutcome(), "no update: " + reason) << interactive;

        subject.post (new UpdateRequest());
        testsupport::drainMessages();
        const auto afterwards = std::exchange (journal, {});
        // Counts the one delivery of interest, since an accepted request also brings one to the
        // model and one to the view.
        EXPECT_EQ (std::count (afterwards.begin(), afterwards.end(), to ("downloader", UpdateRequest::typeCode)), interactive != 0 ? 1 : 0)
            << interactive << ": a later click starts the update; a closed run starts nothing";
    }
}

TEST_F (ControllerFixture, AnUpdateThatNeverBeganKeepsTheVerdictOfAFailedOneBeforeIt)
{
    // The first update failed part-way: the pedal may hold an incomplete
    // firmware. A second click that the pedal does not answer sends nothing,
    // and must not turn that into "no update" and exit code 0. A transfer
    // that could not start at all wrote nothing either.
    struct Case
    {
        // How the first update ended. The other two fields are the verdict expected after a second
        // attempt that never began: with `notBack` the first failure stands, with
        // `transferNotStarted` the second attempt's own reason replaces it.
        UpdateStatus::Cause firstCause;
        juce::int32 exitCode;
        juce::String outcome;
    };

    for (const auto& c : { Case { UpdateStatus::Cause::notBack, -1, "update failed: the pedal did not come back after its restart" },
                           Case { UpdateStatus::Cause::transferNotStarted, 0, "no update: " + juce::String (StatusTexts::silentBeforeErase) } })
    {
        controller::Controller subject;
        setPartners (subject);
        subject.start (1);
        subject.post (new DeviceFound ("Pedal boot"));
        subject.post (new UpdateRequest());
        // The erasing status tells the controller that the pedal's firmware has been touched. A
        // transfer that could not start never gets that far, so its row leaves the status out.
        if (c.firstCause != UpdateStatus::Cause::transferNotStarted)
            subject.post (new UpdateStatus (UpdateStatus::erasing));
        subject.post (new UpdateStatus (UpdateStatus::failed, c.firstCause));
        subject.post (new UpdateRequest());
        subject.post (new UpdateStatus (UpdateStatus::notStarted, UpdateStatus::Cause::silentBeforeErase));
        testsupport::drainMessages();
        journal.clear();

        // The first row must stay at -1 although the latest attempt sent nothing. In the second
        // row neither attempt wrote anything, so an interactive run may end with 0.
        EXPECT_EQ (subject.getExitCode(), c.exitCode) << c.outcome;
        EXPECT_EQ (subject.describeOutcome(), c.outcome);
    }
}

TEST_F (ControllerFixture, TheBarReadsFullOnlyForAConfirmedUpdate)
{
    // JUCE's bar rounds: 0.995 would read "100%" while the pedal restarts.
    wire (1);
    // The firmware's number is given before the request and still counts at the end of this test,
    // when the pedal's equal number confirms the update. A request keeps this number and forgets
    // the pedal's.
    deliver ({ new SVNUpdate ("7", SVNUpdate::fromFirmware), new UpdateRequest() });

    // Progress up to 0.99 passes unchanged and anything above is shown as 0.99. The third row is
    // the last step of a transfer in 931 parts: 930 / 931 * 0.9 + 0.1 is about 0.99903, which the
    // cap brings down to 0.990000.
    const std::pair<double, const char*> unconfirmed[] = {
        { 0.5, "0.500000" },
        { 0.99, "0.990000" },
        { 930.0 / 931.0 * 0.9 + 0.1, "0.990000" },
        { 1.0, "0.990000" },
        { 1.04903, "0.990000" },
    };

    for (auto& [progress, shown] : unconfirmed)
        EXPECT_EQ (deliver ({ new ProgressUpdate (progress) }), (Journal { to ("view", ProgressUpdate::typeCode, shown) })) << progress;

    // The confirmation's own 1.0 passes.
    const auto confirmed = deliver ({ new SVNUpdate ("7", SVNUpdate::fromDevice) });
    EXPECT_NE (std::find (confirmed.begin(), confirmed.end(), to ("view", ProgressUpdate::typeCode, "1.000000")), confirmed.end());
}

TEST_F (ControllerFixture, DeviceNotFoundInteractiveKeepsProgramOpen)
{
    wire (1);
    // Made without a reason, unlike in the tests above, so no text message follows and a status
    // already shown is left alone. The pointer is kept to check that the view receives this very
    // object.
    auto* m = new DeviceNotFound();
    const auto got = deliver ({ m });
    EXPECT_EQ (got, (Journal { to ("view", DeviceNotFound::typeCode), to ("view", UpdateButtonDisable::typeCode) }));
    EXPECT_EQ (got[0].object, m);
    EXPECT_EQ (controller.getExitCode(), 0);
    EXPECT_EQ (deliver ({ new HelpRequest() }).size(), 1u) << "still routing";
}

TEST_F (ControllerFixture, DeviceNotFoundInAutoModeEndsWithFailureUnlessADeviceWasSeen)
{
    wire (0);
    EXPECT_EQ (deliver ({ new DeviceNotFound() }), (Journal { to ("view", DeviceNotFound::typeCode), to ("view", UpdateButtonDisable::typeCode) }));
    EXPECT_EQ (controller.getExitCode(), -1);
    EXPECT_TRUE (deliver ({ new HelpRequest(), new TextMessage ("late") }).empty()) << "closed: partners are gone";
}

TEST_F (ControllerFixture, DeviceNotFoundAfterADeviceInAutoModeOnlyUpdatesTheView)
{
    wire (0);
    // This port starts the update, and the run then counts as having seen a device. Losing the
    // port afterwards disables the button but leaves the controller open, as the last check shows,
    // where without an earlier device the run would end.
    deliver ({ new DeviceFound ("Pedal boot") });
    EXPECT_EQ (deliver ({ new DeviceNotFound() }), (Journal { to ("view", DeviceNotFound::typeCode), to ("view", UpdateButtonDisable::typeCode) }));
    EXPECT_EQ (controller.getExitCode(), -1) << "unattended, only a confirmed update is a success";
    EXPECT_EQ (deliver ({ new HelpRequest() }).size(), 1u);
}

// One status code posted to a freshly started controller, with no request before it. `closes` is
// whether the controller has stopped passing messages on afterwards.
struct StatusCase
{
    int interactive;
    int status;
    Journal expected;
    int exitCode;
    bool closes;
};

class StatusRule : public ControllerFixture, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P (StatusRule, ShowsTextSetsExitCodeAndClosesInAutoMode)
{
    const auto& c = GetParam();
    wire (c.interactive);
    EXPECT_EQ (deliver ({ new UpdateStatus (c.status) }), c.expected);
    EXPECT_EQ (controller.getExitCode(), c.exitCode);
    EXPECT_EQ (deliver ({ new HelpRequest() }).empty(), c.closes);
}

// Codes that are ignored leave the exit code where the start put it: 0 interactive, -1 unattended.
// Erasing and updating move an interactive run to -1 at once, so that stopping it from then on
// counts as a failure. Failed gives -1 in both modes but closes the unattended run alone.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    StatusRule,
    ::testing::Values (
        // A success that the pedal did not confirm is ignored.
        StatusCase { 1, UpdateStatus::succeeded, {}, 0, false },
        StatusCase { 1, UpdateStatus::failed, { to ("view", TextMessage::typeCode, StatusTexts::failed) }, -1, false },
        // A transfer under way is no success yet, however it began.
        StatusCase { 1, UpdateStatus::erasing, { to ("view", TextMessage::typeCode, StatusTexts::erasing) }, -1, false },
        StatusCase { 1, UpdateStatus::updating, { to ("view", TextMessage::typeCode, StatusTexts::updating) }, -1, false },
        // Codes that mean nothing.
        StatusCase { 1, 5, {}, 0, false },
        StatusCase { 1, -1, {}, 0, false },
        StatusCase { 0, UpdateStatus::succeeded, {}, -1, false },
        StatusCase { 0, UpdateStatus::failed, { to ("view", TextMessage::typeCode, StatusTexts::failed) }, -1, true },
        StatusCase { 0, UpdateStatus::erasing, { to ("view", TextMessage::typeCode, StatusTexts::erasing) }, -1, false },
        StatusCase { 0, UpdateStatus::updating, { to ("view", TextMessage::typeCode, StatusTexts::updating) }, -1, false },
        StatusCase { 0, 5, {}, -1, false }));

TEST_F (ControllerFixture, EqualSvnNumbersConfirmTheUpdate)
{
    wire (1);
    EXPECT_TRUE (deliver ({ new SVNUpdate ("268578817", SVNUpdate::fromFirmware) }).empty()) << "the pedal has not reported yet";

    // Confirmation comes from the two numbers being equal, not from a status code. It fills the
    // bar first and then shows the success text, two deliveries in all, which later tests check by
    // their count.
    EXPECT_EQ (deliver ({ new SVNUpdate ("268578817", SVNUpdate::fromDevice) }),
               (Journal { to ("view", ProgressUpdate::typeCode, "1.000000"), to ("view", TextMessage::typeCode, StatusTexts::succeeded) }));
    EXPECT_EQ (controller.getExitCode(), 0);
}

TEST_F (ControllerFixture, DifferentSvnNumbersAskThePedalAgain)
{
    wire (1);
    deliver ({ new SVNUpdate ("268578817", SVNUpdate::fromFirmware) });
    // A different number is not yet a failure: the downloader is told to ask the pedal once more,
    // and each further mismatch asks again. "0268578817" has the same numeric value as the
    // firmware's number but is another text, so it counts as a mismatch too.
    EXPECT_EQ (deliver ({ new SVNUpdate ("268578816", SVNUpdate::fromDevice) }), (Journal { to ("downloader", SVNNumberRequest::typeCode) }));
    EXPECT_EQ (deliver ({ new SVNUpdate ("0268578817", SVNUpdate::fromDevice) }), (Journal { to ("downloader", SVNNumberRequest::typeCode) })) << "texts compare exactly";

    // The retry answers the right number: confirmed.
    EXPECT_EQ (deliver ({ new SVNUpdate ("268578817", SVNUpdate::fromDevice) }).size(), 2u);
}

TEST_F (ControllerFixture, MissingOrForgottenNumbersNeverConfirm)
{
    wire (1);
    // Both sides hold the same "no number" value here, so a plain comparison would find them equal
    // and confirm an update that nobody reported.
    EXPECT_TRUE (deliver ({ new SVNUpdate (SVNUpdate::noNumber, SVNUpdate::fromFirmware), new SVNUpdate (SVNUpdate::noNumber, SVNUpdate::fromDevice) }).empty());

    deliver ({ new SVNUpdate ("268578817", SVNUpdate::fromFirmware) });
    EXPECT_TRUE (deliver ({ new SVNUpdate (SVNUpdate::noNumber, SVNUpdate::fromDevice) }).empty()) << "\"no number yet\" is no number";

    // An unknown source (5) forgets both numbers.
    EXPECT_TRUE (deliver ({ new SVNUpdate ("268578817", 5) }).empty());
    EXPECT_TRUE (deliver ({ new SVNUpdate ("268578817", SVNUpdate::fromDevice) }).empty()) << "the firmware's number was forgotten";
    // The pedal's number came first this time and the firmware's second. Confirmation follows
    // whichever of the two arrives last.
    EXPECT_EQ (deliver ({ new SVNUpdate ("268578817", SVNUpdate::fromFirmware) }).size(), 2u) << "both known again: confirmed";
}

TEST_F (ControllerFixture, LateMessagesAfterCloseReachNobody)
{
    wire (1);
    deliver ({ new CloseRequest() });

    // Includes messages that would change the verdict of an open controller: a failed status and a
    // pair of equal numbers. After the close neither may alter the exit code, which stays at the 0
    // of a run without an update.
    const auto got = deliver ({ new ProgressUpdate (0.5), new UpdateStatus (UpdateStatus::failed), new UpdateStatus (UpdateStatus::succeeded), new SVNUpdate ("1", SVNUpdate::fromFirmware),
                                new SVNUpdate ("1", SVNUpdate::fromDevice), new DeviceFound ("boot"), new DeviceNotFound(), new NextPackageResponse (0, 1, {}),
                                new UpdateRequest(), new MidiIdRequest(), new HelpResponse ("x") });
    EXPECT_TRUE (got.empty());
    EXPECT_EQ (controller.getExitCode(), 0) << "the exit code is final once closing";
}

TEST_F (ControllerFixture, ClosingDuringAnUpdateIsAFailure)
{
    // Interactive: the user started the update, then closed the window mid-transfer.
    wire (1);
    deliver ({ new UpdateRequest(), new UpdateStatus (UpdateStatus::erasing) });
    deliver ({ new CloseRequest() });
    EXPECT_EQ (controller.getExitCode(), -1);
}

TEST_F (ControllerFixture, AStopBeforeTheEraseSaysNothingWasWritten)
{
    // The program ends during an update; once its transfer has ended, the
    // verdict follows what it had sent: nothing, or the erase and more.
    struct Case
    {
        const char* name;
        int interactive;
        // An earlier update had begun to erase and then failed, so its verdict has to outlast the
        // stop of the one that follows.
        bool failedBefore;
        // Handed to transferStopped(): whether the transfer had sent the erase command by the time
        // it ended.
        bool eraseSent;
        juce::int32 exitCode;
        juce::String outcome;
    };
    const juce::String nothingWritten = "no update: " + juce::String (StatusTexts::stoppedBeforeErase);
    const juce::String cutShort = "update not confirmed: it was cut short, so the pedal may hold an incomplete firmware";
    const juce::String failedBefore = "update failed: the pedal did not come back after its restart";
    const Case cases[] = {
        { "interactive, nothing written", 1, false, false, 0, nothingWritten },
        { "unattended, nothing written", 0, false, false, -1, nothingWritten },
        { "interactive, erase sent", 1, false, true, -1, cutShort },
        { "unattended, erase sent", 0, false, true, -1, cutShort },
        // The update before this one failed part-way: the pedal may still hold what it left.
        { "interactive, after a failed update", 1, true, false, -1, failedBefore },
    };

    for (const auto& c : cases)
    {
        controller::Controller subject;
        setPartners (subject);
        subject.start (c.interactive);
        subject.post (new DeviceFound ("Pedal boot"));
        // The steps bring each row to a running update. After a failed one a new request is
        // needed; otherwise the interactive row posts its first request, and the unattended row
        // posts none because the port found above has started the update.
        if (c.failedBefore)
        {
            subject.post (new UpdateStatus (UpdateStatus::erasing));
            subject.post (new UpdateStatus (UpdateStatus::failed, UpdateStatus::Cause::notBack));
            subject.post (new UpdateRequest());
        }
        else if (c.interactive != 0)
        {
            subject.post (new UpdateRequest());
        }
        subject.post (new CloseRequest());
        testsupport::drainMessages();
        // Until the transfer reports what it had sent, the controller assumes the worse case. This
        // also holds in the rows that end as "no update".
        ASSERT_EQ (subject.describeOutcome(), cutShort) << c.name << ": the update runs as the program is told to end";

        // A direct call, not a posted message: the controller has closed by now, and messages no
        // longer change its verdict. This call still can, for example from "cut short" to "no
        // update" with exit code 0 when an interactive run had not sent the erase.
        subject.transferStopped (c.eraseSent);

        EXPECT_EQ (subject.describeOutcome(), c.outcome) << c.name;
        EXPECT_EQ (subject.getExitCode(), c.exitCode) << c.name;
    }

    // After an outcome the stop changes nothing, whatever was sent.
    for (const bool eraseSent : { false, true })
    {
        controller::Controller subject;
        setPartners (subject);
        subject.start (1);
        subject.post (new UpdateRequest());
        subject.post (new SVNUpdate ("7", SVNUpdate::fromFirmware));
        subject.post (new SVNUpdate ("7", SVNUpdate::fromDevice));
        testsupport::drainMessages();
        // The numbers matched before this, so the update has its outcome. Even a stop that says
        // the erase was sent, which is true of a completed update, must not turn it into one that
        // was cut short.
        subject.transferStopped (eraseSent);
        EXPECT_EQ (subject.describeOutcome(), "update confirmed: the pedal reports firmware 7") << eraseSent;
        EXPECT_EQ (subject.getExitCode(), 0) << eraseSent;
    }
}

TEST_F (ControllerFixture, ClosingAfterAnOutcomeKeepsIt)
{
    wire (1);
    deliver ({ new UpdateRequest(), new SVNUpdate ("7", SVNUpdate::fromFirmware), new SVNUpdate ("7", SVNUpdate::fromDevice) });
    // Delivered in a second call, so the confirmation and all that follows from it have been
    // handled before the close arrives. The test with the close queued right behind the
    // confirmation covers the tighter order.
    deliver ({ new CloseRequest() });
    EXPECT_EQ (controller.getExitCode(), 0);
}

TEST_F (ControllerFixture, AutoUpdateFromStartToConfirmation)
{
    wire (0);
    // The firmware's number is known before the port appears, because finding the port starts the
    // update at once and the pedal's number has to meet it later.
    deliver ({ new SVNUpdate ("268578817", SVNUpdate::fromFirmware), new DeviceFound ("VelvetStack42 boot") });
    deliver ({ new UpdateStatus (UpdateStatus::erasing), new UpdateStatus (UpdateStatus::updating), new SVNUpdate ("268578817", SVNUpdate::fromDevice) });
    EXPECT_EQ (controller.getExitCode(), 0);
    EXPECT_TRUE (deliver ({ new HelpRequest() }).empty()) << "auto-update closes after the outcome";
}

TEST_F (ControllerFixture, ExitCodeIsZeroOnlyOnceThePedalConfirmed)
{
    // Each step of one interactive update, and the exit code the program would
    // end with if it were stopped right then (a signal, a system quit).
    wire (1);
    deliver ({ new SVNUpdate ("7", SVNUpdate::fromFirmware) });
    EXPECT_EQ (controller.getExitCode(), 0) << "before any update";

    // The steps build on each other on one controller, so their order matters. Neither a full
    // progress nor a wrong number, 8 instead of 7, lifts the -1; the equal number does, and the
    // success status after it changes nothing.
    const std::pair<BaseMessage*, int> steps[] = {
        { new UpdateRequest(), -1 },
        { new NextPackageResponse (0, 2, { 0xF0, 0xF7 }), -1 },
        { new UpdateStatus (UpdateStatus::erasing), -1 },
        { new UpdateStatus (UpdateStatus::updating), -1 },
        { new ProgressUpdate (1.0), -1 },
        { new SVNUpdate ("8", SVNUpdate::fromDevice), -1 },
        { new SVNUpdate ("7", SVNUpdate::fromDevice), 0 },
        { new UpdateStatus (UpdateStatus::succeeded), 0 },
    };

    for (auto& [message, exitCode] : steps)
    {
        const auto type = message->type;
        deliver ({ message });
        EXPECT_EQ (controller.getExitCode(), exitCode) << "after message type " << type;
    }
}

TEST_F (ControllerFixture, ACloseQueuedBehindTheConfirmationKeepsTheSuccess)
{
    wire (0);
    deliver ({ new SVNUpdate ("7", SVNUpdate::fromFirmware), new DeviceFound ("Pedal boot") });

    // The close is queued before the status that the confirmation posts.
    controller.post (new SVNUpdate ("7", SVNUpdate::fromDevice));
    // The controller must record the success while it handles the pedal's number. If it waited for
    // its own status message, which is queued behind this close, the run would end as one that was
    // cut short.
    controller.post (new CloseRequest());
    testsupport::drainMessages();

    EXPECT_EQ (controller.getExitCode(), 0);
    EXPECT_TRUE (controller.describeOutcome().contains ("confirmed")) << controller.describeOutcome();
}

TEST_F (ControllerFixture, NumbersFromBeforeTheUpdateNeverConfirmIt)
{
    wire (1);
    deliver ({ new SVNUpdate ("7", SVNUpdate::fromDevice), new SVNUpdate ("8", SVNUpdate::fromFirmware) });
    // The pedal's 7 from before would equal the firmware's 7 that arrives now. Had the request not
    // dropped it, the old firmware's report would confirm an update that has not written anything
    // yet.
    deliver ({ new UpdateRequest(), new SVNUpdate ("7", SVNUpdate::fromFirmware) });
    EXPECT_EQ (controller.getExitCode(), -1) << "the pedal's number from before the request is forgotten";
}

TEST_F (ControllerFixture, ASecondUpdateRequestWhileOneRunsReachesNobody)
{
    wire (1);
    EXPECT_EQ (deliver ({ new UpdateRequest(), new UpdateRequest() }),
               (Journal { to ("downloader", UpdateRequest::typeCode), to ("model", UpdateRequest::typeCode), to ("view", TextMessage::typeCode, "") }));
    // The erasing status brings its text and the request brings nothing, which makes one delivery.
    // An accepted request would add three more.
    EXPECT_TRUE (deliver ({ new UpdateStatus (UpdateStatus::erasing), new UpdateRequest() }).size() == 1) << "only the status text";

    // After an outcome the user may try again.
    deliver ({ new UpdateStatus (UpdateStatus::failed) });
    EXPECT_EQ (deliver ({ new UpdateRequest() }).size(), 3u);
}

TEST_F (ControllerFixture, ARefusedBuildNeverStartsAnUpdate)
{
    // Called before the start, because the start is what shows the reason. wire() clears that text
    // from the journal; the next test looks at it.
    controller.refuseUpdates ("no real firmware");
    wire (1);
    EXPECT_EQ (deliver ({ new DeviceFound ("Pedal boot") }),
               (Journal { to ("view", DeviceFound::typeCode, "Pedal boot"), to ("downloader", DeviceFound::typeCode, "Pedal boot"), to ("view", UpdateButtonDisable::typeCode) }));
    // The view has been told to disable the button, but the controller does not rely on that: a
    // request that arrives anyway is dropped before it reaches the downloader or the model.
    EXPECT_TRUE (deliver ({ new UpdateRequest() }).empty());
    EXPECT_EQ (controller.getExitCode(), 0);
    EXPECT_TRUE (controller.describeOutcome().contains ("no real firmware"));
}

TEST_F (ControllerFixture, ARefusedBuildSaysWhyAtStartAndAnUnattendedRunEnds)
{
    for (const int interactive : { 1, 0 })
    {
        controller::Controller refusing;
        setPartners (refusing);
        refusing.refuseUpdates ("no real firmware");
        refusing.start (interactive);
        testsupport::drainMessages();

        const auto got = std::exchange (journal, {});
        // The reason must appear exactly once among the start's other deliveries, so it is counted
        // and the rest of the journal is left to the start's own test.
        EXPECT_EQ (std::count (got.begin(), got.end(), to ("view", TextMessage::typeCode, "no real firmware")), 1) << interactive;

        refusing.post (new DeviceFound ("Pedal boot"));
        testsupport::drainMessages();
        const auto afterwards = std::exchange (journal, {});
        EXPECT_EQ (std::count (afterwards.begin(), afterwards.end(), to ("downloader", UpdateRequest::typeCode)), 0) << interactive;
        EXPECT_EQ (afterwards.empty(), interactive == 0) << "unattended, it has closed";
        EXPECT_EQ (refusing.getExitCode(), interactive != 0 ? 0 : -1);
    }
}

TEST_F (ControllerFixture, DescribesTheOutcomeInOneLine)
{
    using Cause = UpdateStatus::Cause;
    struct Case
    {
        const char* name;
        int interactive;
        // Functions that make the messages, so each message is created just as it is posted to the
        // controller of its own case.
        std::vector<std::function<BaseMessage*()>> messages;
        // The beginning of the outcome, not all of it: "update not confirmed: it was cut short"
        // goes on to say what the pedal may hold.
        const char* expected;
    };
    // The wording does not follow from the status code alone. A failed status whose cause is
    // `transferNotStarted` reads "no update", since nothing was sent. In the mismatch row the
    // failed status carries no cause, and the two differing numbers, 8 and 7, supply the reason
    // instead.
    const Case cases[] = {
        { "no pedal", 0, { [] { return new DeviceNotFound(); } }, "no update: no pedal found" },
        { "not in its boot loader", 1, { [] { return new DeviceFound ("Pedal"); } }, "no update: the pedal is not in its boot loader" },
        { "cut short", 1, { [] { return new UpdateRequest(); }, [] { return new UpdateStatus (UpdateStatus::updating); } }, "update not confirmed: it was cut short" },
        { "no cause given", 1, { [] { return new UpdateRequest(); }, [] { return new UpdateStatus (UpdateStatus::failed); } }, "update failed: the pedal did not come back and report" },
        { "never came back", 1, { [] { return new UpdateRequest(); }, [] { return new UpdateStatus (UpdateStatus::failed, Cause::notBack); } }, "update failed: the pedal did not come back after its restart" },
        { "send stalled", 1, { [] { return new UpdateRequest(); }, [] { return new UpdateStatus (UpdateStatus::failed, Cause::sendStalled); } }, "update failed: a send to the pedal did not complete within its limit" },
        { "port vanished", 1, { [] { return new UpdateRequest(); }, [] { return new UpdateStatus (UpdateStatus::failed, Cause::portVanished); } }, "update failed: the pedal's MIDI port vanished during the transfer" },
        { "no version answer", 1, { [] { return new UpdateRequest(); }, [] { return new UpdateStatus (UpdateStatus::failed, Cause::noVersionAnswer); } }, "update failed: the pedal came back but did not answer the version request" },
        { "two pedals after the restart", 1, { [] { return new UpdateRequest(); }, [] { return new UpdateStatus (UpdateStatus::failed, Cause::otherPedalsAnswered); } }, "update failed: more than one pedal answered after the restart" },
        { "error in the transfer thread", 1, { [] { return new UpdateRequest(); }, [] { return new UpdateStatus (UpdateStatus::failed, Cause::transferError); } }, "update failed: the transfer stopped on an unexpected error" },
        { "transfer thread never started", 1, { [] { return new UpdateRequest(); }, [] { return new UpdateStatus (UpdateStatus::failed, Cause::transferNotStarted); } }, "no update: the transfer could not be started" },
        { "silent before the erase", 0, { [] { return new DeviceFound ("Pedal boot"); }, [] { return new UpdateStatus (UpdateStatus::notStarted, Cause::silentBeforeErase); } }, "no update: the pedal did not answer when the update was to start" },
        { "mismatch", 1, { [] { return new SVNUpdate ("7", SVNUpdate::fromFirmware); }, [] { return new UpdateRequest(); }, [] { return new SVNUpdate ("8", SVNUpdate::fromDevice); }, [] { return new UpdateStatus (UpdateStatus::failed); } }, "update failed: version mismatch: the pedal reports firmware 8, this update carries 7" },
        { "confirmed", 0, { [] { return new SVNUpdate ("7", SVNUpdate::fromFirmware); }, [] { return new DeviceFound ("Pedal boot"); }, [] { return new SVNUpdate ("7", SVNUpdate::fromDevice); } }, "update confirmed: the pedal reports firmware 7" },
    };

    for (auto& c : cases)
    {
        controller::Controller subject;
        setPartners (subject);
        subject.start (c.interactive);
        for (auto& make : c.messages)
            subject.post (make());
        // All of a case's messages are queued before the first is handled. Unattended cases
        // therefore also show that the outcome can still be read after the controller has closed.
        testsupport::drainMessages();
        EXPECT_TRUE (subject.describeOutcome().startsWith (c.expected)) << c.name << ": " << subject.describeOutcome();
        EXPECT_FALSE (subject.describeOutcome().containsChar ('\n'));
    }
}
