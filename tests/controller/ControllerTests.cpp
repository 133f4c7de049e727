#include <gtest/gtest.h>

#include "controller/Controller.h"
#include "message/Messages.h"
#include "support/MessageLoop.h"
#include "support/RecordingPartners.h"

using namespace message;
using testsupport::Delivery;
using testsupport::Journal;

namespace
{
const juce::String failureText = "Firmware upgrade failed. Please try again by closing FW Updater and then rerun";

/** A controller wired to three recording partners. */
struct ControllerFixture : public ::testing::Test
{
    /** Gives `subject` the fixture's recording partners (not started). */
    void setPartners (controller::Controller& subject)
    {
        subject.setModel (&model);
        subject.setView (&view);
        subject.setDownloader (&downloader);
    }

    void wire (int interactive)
    {
        setPartners (controller);
        controller.start (interactive);
        testsupport::drainMessages();
        journal.clear();
    }

    Journal deliver (std::initializer_list<BaseMessage*> messages)
    {
        for (auto* m : messages)
            controller.post (m);
        testsupport::drainMessages();
        return std::exchange (journal, {});
    }

    Journal journal;
    controller::Controller controller;
    testsupport::RecordingView view { journal };
    testsupport::RecordingModel model { journal };
    testsupport::RecordingDownloader downloader { journal };
};

Delivery to (const char* partner, int type, juce::String payload = {})
{
    return { partner, type, payload, nullptr, nullptr, 0.0 };
}
} // namespace

TEST_F (ControllerFixture, StartQueuesButtonProductSvnAndMidiIdInOrder)
{
    setPartners (controller);
    controller.start (1);
    EXPECT_TRUE (journal.empty()) << "nothing is delivered before the loop runs";
    testsupport::drainMessages();

    EXPECT_EQ (journal, (Journal { to ("view", 7), to ("model", 4), to ("model", 17), to ("model", 14) }));
    EXPECT_EQ (controller.getExitCode(), 0);
}

TEST_F (ControllerFixture, PassesMessagesOnAsTheSameObject)
{
    wire (1);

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
        const auto type = c.message->type;
        const auto got = deliver ({ c.message });
        ASSERT_EQ (got.size(), 1u) << "code " << type;
        EXPECT_EQ (got[0].partner, c.partner) << "code " << type;
        EXPECT_EQ (got[0].type, type);
        EXPECT_EQ (got[0].object, c.message) << "code " << type << " must be forwarded, not copied";
    }
}

TEST_F (ControllerFixture, IgnoresCodesItDoesNotRoute)
{
    wire (1);

    for (int code : { 4, 6, 7, 17, 22, 8, 9, 18, 23, -1, 1000 })
    {
        auto* m = code == 4    ? static_cast<BaseMessage*> (new ProductInfoRequest())
                  : code == 6  ? static_cast<BaseMessage*> (new UpdateButtonEnable())
                  : code == 7  ? static_cast<BaseMessage*> (new UpdateButtonDisable())
                  : code == 17 ? static_cast<BaseMessage*> (new SVNNumberRequest())
                  : code == 22 ? static_cast<BaseMessage*> (new OpenMidiDevice (0x3A))
                               : new BaseMessage (code);
        EXPECT_TRUE (deliver ({ m }).empty()) << "code " << code;
    }
    EXPECT_EQ (controller.getExitCode(), 0);
}

TEST_F (ControllerFixture, UpdateRequestGoesToDownloaderThenModelThenClearsStatus)
{
    wire (1);
    EXPECT_EQ (deliver ({ new UpdateRequest() }),
               (Journal { to ("downloader", 3), to ("model", 3), to ("view", 10, "") }));
}

TEST_F (ControllerFixture, PackageGoesToDownloaderAndDisablesTheButton)
{
    wire (1);
    const auto got = deliver ({ new NextPackageResponse (0, 931, { 0xF0, 0xF7 }) });
    EXPECT_EQ (got, (Journal { to ("downloader", 12, "0/931:f0f7"), to ("view", 7) }));
}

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
    testsupport::drainMessages();
    EXPECT_EQ (journal, GetParam().expected);
    EXPECT_EQ (controller.getExitCode(), GetParam().interactive != 0 ? 0 : -1) << "unattended, nothing is confirmed yet";
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    DeviceFoundRule,
    ::testing::Values (
        DeviceFoundCase { 1, { "VelvetStack42 boot" }, { to ("view", 20, "VelvetStack42 boot"), to ("downloader", 20, "VelvetStack42 boot"), to ("view", 6) } },
        DeviceFoundCase { 1, { "BootLoader" }, { to ("view", 20, "BootLoader"), to ("downloader", 20, "BootLoader"), to ("view", 6) } },
        DeviceFoundCase { 1, { "pedal bOOt 2" }, { to ("view", 20, "pedal bOOt 2"), to ("downloader", 20, "pedal bOOt 2"), to ("view", 6) } },
        DeviceFoundCase { 1, { "VelvetStack42" }, { to ("view", 20, "VelvetStack42"), to ("downloader", 20, "VelvetStack42"), to ("view", 7) } },
        DeviceFoundCase { 1, { "bo ot" }, { to ("view", 20, "bo ot"), to ("downloader", 20, "bo ot"), to ("view", 7) } },
        // Auto-update: the first boot-loader port starts the update (downloader only, no text).
        DeviceFoundCase { 0, { "Pedal BOOT" }, { to ("view", 20, "Pedal BOOT"), to ("downloader", 20, "Pedal BOOT"), to ("downloader", 3) } },
        // ...and a second one is treated as in interactive mode.
        DeviceFoundCase { 0, { "Pedal boot", "Pedal boot" }, { to ("view", 20, "Pedal boot"), to ("downloader", 20, "Pedal boot"), to ("downloader", 3), to ("view", 20, "Pedal boot"), to ("downloader", 20, "Pedal boot"), to ("view", 6) } },
        // Not in its boot loader: auto-update starts nothing (and closes, below).
        DeviceFoundCase { 0, { "Pedal" }, { to ("view", 20, "Pedal"), to ("downloader", 20, "Pedal") } }));

TEST_F (ControllerFixture, UnattendedEndsAtOnceWhenThePedalIsNotInItsBootLoader)
{
    // Nothing can put the pedal into its boot loader while a script waits.
    wire (0);
    deliver ({ new DeviceFound ("Pedal") });
    EXPECT_TRUE (deliver ({ new HelpRequest() }).empty()) << "closed";
    EXPECT_EQ (controller.getExitCode(), -1);
    EXPECT_EQ (controller.describeOutcome(), "no update: the pedal is not in its boot loader");
}

TEST_F (ControllerFixture, MoreThanOnePedalIsSaidAndNeverUpdated)
{
    const juce::String reason = "more than one pedal is connected: unplug all but the one to update";

    for (const int interactive : { 1, 0 })
    {
        controller::Controller subject;
        setPartners (subject);
        subject.start (interactive);
        testsupport::drainMessages();
        journal.clear();

        subject.post (new DeviceNotFound (reason));
        testsupport::drainMessages();
        EXPECT_EQ (std::exchange (journal, {}), (Journal { to ("view", 19), to ("view", 7), to ("view", 10, reason) })) << interactive;
        EXPECT_EQ (subject.describeOutcome(), "no update: " + reason) << interactive;
        EXPECT_EQ (subject.getExitCode(), interactive != 0 ? 0 : -1);

        // Interactive, the window stays and says so; unattended, the run has ended.
        subject.post (new HelpRequest());
        testsupport::drainMessages();
        EXPECT_EQ (std::exchange (journal, {}).size(), interactive != 0 ? 1u : 0u) << interactive;
    }
}

TEST_F (ControllerFixture, TheBarReadsFullOnlyForAConfirmedUpdate)
{
    // JUCE's bar rounds: 0.995 would read "100%" while the pedal restarts.
    wire (1);
    deliver ({ new SVNUpdate ("7", 3), new UpdateRequest() });

    const std::pair<double, const char*> unconfirmed[] = {
        { 0.5, "0.500000" },
        { 0.99, "0.990000" },
        { 930.0 / 931.0 * 0.9 + 0.1, "0.990000" },
        { 1.0, "0.990000" },
        { 1.04903, "0.990000" },
    };

    for (auto& [progress, shown] : unconfirmed)
        EXPECT_EQ (deliver ({ new ProgressUpdate (progress) }), (Journal { to ("view", 13, shown) })) << progress;

    // The confirmation's own 1.0 passes.
    const auto confirmed = deliver ({ new SVNUpdate ("7", 2) });
    EXPECT_NE (std::find (confirmed.begin(), confirmed.end(), to ("view", 13, "1.000000")), confirmed.end());
}

TEST_F (ControllerFixture, DeviceNotFoundInteractiveKeepsProgramOpen)
{
    wire (1);
    auto* m = new DeviceNotFound();
    const auto got = deliver ({ m });
    EXPECT_EQ (got, (Journal { to ("view", 19), to ("view", 7) }));
    EXPECT_EQ (got[0].object, m);
    EXPECT_EQ (controller.getExitCode(), 0);
    EXPECT_EQ (deliver ({ new HelpRequest() }).size(), 1u) << "still routing";
}

TEST_F (ControllerFixture, DeviceNotFoundInAutoModeEndsWithFailureUnlessADeviceWasSeen)
{
    wire (0);
    EXPECT_EQ (deliver ({ new DeviceNotFound() }), (Journal { to ("view", 19), to ("view", 7) }));
    EXPECT_EQ (controller.getExitCode(), -1);
    EXPECT_TRUE (deliver ({ new HelpRequest(), new TextMessage ("late") }).empty()) << "closed: partners are gone";
}

TEST_F (ControllerFixture, DeviceNotFoundAfterADeviceInAutoModeOnlyUpdatesTheView)
{
    wire (0);
    deliver ({ new DeviceFound ("Pedal boot") });
    EXPECT_EQ (deliver ({ new DeviceNotFound() }), (Journal { to ("view", 19), to ("view", 7) }));
    EXPECT_EQ (controller.getExitCode(), -1) << "unattended, only a confirmed update is a success";
    EXPECT_EQ (deliver ({ new HelpRequest() }).size(), 1u);
}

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

INSTANTIATE_TEST_SUITE_P (
    Cases,
    StatusRule,
    ::testing::Values (
        // A success that the pedal did not confirm is ignored.
        StatusCase { 1, 0, {}, 0, false },
        StatusCase { 1, 1, { to ("view", 10, failureText) }, -1, false },
        // A transfer under way is no success yet, however it began.
        StatusCase { 1, 2, { to ("view", 10, "Erasing old FW") }, -1, false },
        StatusCase { 1, 3, { to ("view", 10, "Updating to new FW") }, -1, false },
        StatusCase { 1, 4, {}, 0, false },
        StatusCase { 1, -1, {}, 0, false },
        StatusCase { 0, 0, {}, -1, false },
        StatusCase { 0, 1, { to ("view", 10, failureText) }, -1, true },
        StatusCase { 0, 2, { to ("view", 10, "Erasing old FW") }, -1, false },
        StatusCase { 0, 3, { to ("view", 10, "Updating to new FW") }, -1, false },
        StatusCase { 0, 4, {}, -1, false }));

TEST_F (ControllerFixture, EqualSvnNumbersConfirmTheUpdate)
{
    wire (1);
    EXPECT_TRUE (deliver ({ new SVNUpdate ("268578817", 3) }).empty()) << "the pedal has not reported yet";

    EXPECT_EQ (deliver ({ new SVNUpdate ("268578817", 2) }),
               (Journal { to ("view", 13, "1.000000"), to ("view", 10, "Firmware upgrade successful") }));
    EXPECT_EQ (controller.getExitCode(), 0);
}

TEST_F (ControllerFixture, DifferentSvnNumbersAskThePedalAgain)
{
    wire (1);
    deliver ({ new SVNUpdate ("268578817", 3) });
    EXPECT_EQ (deliver ({ new SVNUpdate ("268578816", 2) }), (Journal { to ("downloader", 17) }));
    EXPECT_EQ (deliver ({ new SVNUpdate ("0268578817", 2) }), (Journal { to ("downloader", 17) })) << "texts compare exactly";

    // The retry answers the right number: confirmed.
    EXPECT_EQ (deliver ({ new SVNUpdate ("268578817", 2) }).size(), 2u);
}

TEST_F (ControllerFixture, MissingOrForgottenNumbersNeverConfirm)
{
    wire (1);
    EXPECT_TRUE (deliver ({ new SVNUpdate ("-1", 3), new SVNUpdate ("-1", 2) }).empty());

    deliver ({ new SVNUpdate ("268578817", 3) });
    EXPECT_TRUE (deliver ({ new SVNUpdate ("-1", 2) }).empty()) << "-1 is no number";

    // An unknown source forgets both numbers.
    EXPECT_TRUE (deliver ({ new SVNUpdate ("268578817", 5) }).empty());
    EXPECT_TRUE (deliver ({ new SVNUpdate ("268578817", 2) }).empty()) << "the firmware's number was forgotten";
    EXPECT_EQ (deliver ({ new SVNUpdate ("268578817", 3) }).size(), 2u) << "both known again: confirmed";
}

TEST_F (ControllerFixture, LateMessagesAfterCloseReachNobody)
{
    wire (1);
    deliver ({ new CloseRequest() });

    const auto got = deliver ({ new ProgressUpdate (0.5), new UpdateStatus (UpdateStatus::failed), new UpdateStatus (UpdateStatus::succeeded), new SVNUpdate ("1", 3),
                                new SVNUpdate ("1", 2), new DeviceFound ("boot"), new DeviceNotFound(), new NextPackageResponse (0, 1, {}),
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

TEST_F (ControllerFixture, ClosingAfterAnOutcomeKeepsIt)
{
    wire (1);
    deliver ({ new UpdateRequest(), new SVNUpdate ("7", 3), new SVNUpdate ("7", 2) });
    deliver ({ new CloseRequest() });
    EXPECT_EQ (controller.getExitCode(), 0);
}

TEST_F (ControllerFixture, AutoUpdateFromStartToConfirmation)
{
    wire (0);
    deliver ({ new SVNUpdate ("268578817", 3), new DeviceFound ("VelvetStack42 boot") });
    deliver ({ new UpdateStatus (UpdateStatus::erasing), new UpdateStatus (UpdateStatus::updating), new SVNUpdate ("268578817", 2) });
    EXPECT_EQ (controller.getExitCode(), 0);
    EXPECT_TRUE (deliver ({ new HelpRequest() }).empty()) << "auto-update closes after the outcome";
}

TEST_F (ControllerFixture, ExitCodeIsZeroOnlyOnceThePedalConfirmed)
{
    // Each step of one interactive update, and the exit code the program would
    // end with if it were stopped right then (a signal, a system quit).
    wire (1);
    deliver ({ new SVNUpdate ("7", 3) });
    EXPECT_EQ (controller.getExitCode(), 0) << "before any update";

    const std::pair<BaseMessage*, int> steps[] = {
        { new UpdateRequest(), -1 },
        { new NextPackageResponse (0, 2, { 0xF0, 0xF7 }), -1 },
        { new UpdateStatus (UpdateStatus::erasing), -1 },
        { new UpdateStatus (UpdateStatus::updating), -1 },
        { new ProgressUpdate (1.0), -1 },
        { new SVNUpdate ("8", 2), -1 },
        { new SVNUpdate ("7", 2), 0 },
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
    deliver ({ new SVNUpdate ("7", 3), new DeviceFound ("Pedal boot") });

    // The close is queued before the status that the confirmation posts.
    controller.post (new SVNUpdate ("7", 2));
    controller.post (new CloseRequest());
    testsupport::drainMessages();

    EXPECT_EQ (controller.getExitCode(), 0);
    EXPECT_TRUE (controller.describeOutcome().contains ("confirmed")) << controller.describeOutcome();
}

TEST_F (ControllerFixture, NumbersFromBeforeTheUpdateNeverConfirmIt)
{
    wire (1);
    deliver ({ new SVNUpdate ("7", 2), new SVNUpdate ("8", 3) });
    deliver ({ new UpdateRequest(), new SVNUpdate ("7", 3) });
    EXPECT_EQ (controller.getExitCode(), -1) << "the pedal's number from before the request is forgotten";
}

TEST_F (ControllerFixture, ASecondUpdateRequestWhileOneRunsReachesNobody)
{
    wire (1);
    EXPECT_EQ (deliver ({ new UpdateRequest(), new UpdateRequest() }),
               (Journal { to ("downloader", 3), to ("model", 3), to ("view", 10, "") }));
    EXPECT_TRUE (deliver ({ new UpdateStatus (UpdateStatus::erasing), new UpdateRequest() }).size() == 1) << "only the status text";

    // After an outcome the user may try again.
    deliver ({ new UpdateStatus (UpdateStatus::failed) });
    EXPECT_EQ (deliver ({ new UpdateRequest() }).size(), 3u);
}

TEST_F (ControllerFixture, ARefusedBuildNeverStartsAnUpdate)
{
    controller.refuseUpdates ("no real firmware");
    wire (1);
    EXPECT_EQ (deliver ({ new DeviceFound ("Pedal boot") }),
               (Journal { to ("view", 20, "Pedal boot"), to ("downloader", 20, "Pedal boot"), to ("view", 7) }));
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
        EXPECT_EQ (std::count (got.begin(), got.end(), to ("view", 10, "no real firmware")), 1) << interactive;

        refusing.post (new DeviceFound ("Pedal boot"));
        testsupport::drainMessages();
        const auto afterwards = std::exchange (journal, {});
        EXPECT_EQ (std::count (afterwards.begin(), afterwards.end(), to ("downloader", 3)), 0) << interactive;
        EXPECT_EQ (afterwards.empty(), interactive == 0) << "unattended, it has closed";
        EXPECT_EQ (refusing.getExitCode(), interactive != 0 ? 0 : -1);
    }
}

TEST_F (ControllerFixture, DescribesTheOutcomeInOneLine)
{
    struct Case
    {
        const char* name;
        int interactive;
        std::vector<std::function<BaseMessage*()>> messages;
        const char* expected;
    };
    const Case cases[] = {
        { "no pedal", 0, { [] { return new DeviceNotFound(); } }, "update failed: no pedal found" },
        { "not in its boot loader", 1, { [] { return new DeviceFound ("Pedal"); } }, "no update: the pedal is not in its boot loader" },
        { "cut short", 1, { [] { return new UpdateRequest(); }, [] { return new UpdateStatus (UpdateStatus::updating); } }, "update not confirmed: it was cut short" },
        { "never came back", 1, { [] { return new UpdateRequest(); }, [] { return new UpdateStatus (UpdateStatus::failed); } }, "update failed: the pedal did not come back" },
        { "mismatch", 1, { [] { return new SVNUpdate ("7", 3); }, [] { return new UpdateRequest(); }, [] { return new SVNUpdate ("8", 2); }, [] { return new UpdateStatus (UpdateStatus::failed); } }, "update failed: version mismatch: the pedal reports firmware 8, this update carries 7" },
        { "confirmed", 0, { [] { return new SVNUpdate ("7", 3); }, [] { return new DeviceFound ("Pedal boot"); }, [] { return new SVNUpdate ("7", 2); } }, "update confirmed: the pedal reports firmware 7" },
    };

    for (auto& c : cases)
    {
        controller::Controller subject;
        setPartners (subject);
        subject.start (c.interactive);
        for (auto& make : c.messages)
            subject.post (make());
        testsupport::drainMessages();
        EXPECT_TRUE (subject.describeOutcome().startsWith (c.expected)) << c.name << ": " << subject.describeOutcome();
        EXPECT_FALSE (subject.describeOutcome().containsChar ('\n'));
    }
}
