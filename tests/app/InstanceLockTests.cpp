// The single-instance lock between users and after a crash. A holder process
// (InstanceLockHolder) holds the locks as a running copy of the updater does,
// as the test's user or as another; the demo is then started as the next copy,
// as either user.
//
// The demo runs with no display: a copy that gets past the locks ends at once
// with "no display could be opened" instead of opening a window and updating
// its simulated pedal, so its verdict line tells which way it went. Its logs go
// to a folder of the test's own.

#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/InstanceLock.h"
#include "support/ProgramProcess.h"

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ProgramProcess;

namespace
{
// Another user than the tests' (root): it cannot open the files root makes.
constexpr const char* otherUser = "nobody";
const juce::String turnedAway = "FirmwareUpdater: another instance is already running";
const juce::String gotPastTheLocks = "FirmwareUpdater: no display could be opened (is DISPLAY set?)";

/** The line an unattended run ends with, on standard error. */
juce::String verdictLine (const juce::String& output)
{
    auto lines = juce::StringArray::fromLines (output);
    lines.removeEmptyStrings();
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].startsWith ("FirmwareUpdater: "))
            return lines[i];
    return {};
}

/** Starts the holder, as this user (nullptr) or as `user`, and waits until it
    holds the locks. */
std::unique_ptr<ProgramProcess> startHolder (const char* user)
{
    juce::StringArray arguments;
    if (user != nullptr)
        arguments.addArray ({ "--user", user });

    auto holder = std::make_unique<ProgramProcess> (INSTANCE_LOCK_HOLDER_PATH, arguments);
    EXPECT_TRUE (holder->waitForOutput ("holding the single-instance locks", 20000))
        << "the holder (" << (user != nullptr ? user : "this user") << ") never said it holds the locks: " << holder->readOutput();
    return holder;
}

/** Kills the holder and waits until it has ended: its locks are let go by
    then. */
void killHolder (ProgramProcess& holder, const juce::String& which)
{
    EXPECT_TRUE (holder.sendSignal (SIGKILL)) << which;
    EXPECT_TRUE (holder.waitForExit (20000).has_value()) << which << ": the holder did not end when killed";
}

struct NextCopy
{
    std::optional<int> exitCode;
    juce::String verdict, output;
    int logs = 0;
};

/** Runs the demo unattended, as this user (nullptr) or as `user`, with its
    logs under `configFolder`, until it ends; it finds no log there. */
NextCopy runDemo (const char* user, const juce::File& configFolder)
{
    configFolder.getChildFile ("FirmwareUpdater").deleteRecursively();

    juce::StringPairArray environment;
    // A display that cannot exist (an unset DISPLAY would mean ":0").
    environment.set ("DISPLAY", ":65535");
    environment.set ("XDG_CONFIG_HOME", configFolder.getFullPathName());
    environment.set ("FIRMWARE_UPDATER_DEMO_PACE", "0.02");

    juce::String executable = FIRMWARE_UPDATER_DEMO_PATH;
    juce::StringArray arguments { "--autoupdate" };

    if (user != nullptr)
    {
        const auto* const account = ::getpwnam (user);
        if (account == nullptr)
            return { std::nullopt, {}, "no user named " + juce::String (user), 0 };

        arguments = { "--reuid=" + juce::String (account->pw_uid), "--regid=" + juce::String (account->pw_gid), "--clear-groups", executable, "--autoupdate" };
        executable = "setpriv";
    }

    ProgramProcess program (executable, arguments, environment);
    NextCopy copy;
    copy.exitCode = program.waitForExit (20000);
    copy.output = program.readOutput();
    copy.verdict = verdictLine (copy.output);
    copy.logs = configFolder.findChildFiles (juce::File::findFiles, true, "*.log").size();
    return copy;
}

struct SingleInstanceLock : public ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (testsupport::singleInstanceLockIsFree())
            << "another copy of the updater or its demo is running and holds the single-instance lock; close it and run the tests again";

        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root, to run a holder or a copy as another user (" << otherUser << ")";

        // Any user may write here, so that a copy run as the other user that
        // gets past the locks can write its log as one run by root does.
        configFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("instance-lock-test-", "");
        ASSERT_TRUE (configFolder.createDirectory());
        ASSERT_EQ (::chmod (configFolder.getFullPathName().toRawUTF8(), 01777), 0);
    }

    void TearDown() override
    {
        if (configFolder != juce::File())
            configFolder.deleteRecursively();
    }

    juce::File configFolder;
};
} // namespace

TEST_F (SingleInstanceLock, HeldByAnyUserTurnsTheNextCopyAway)
{
    // JUCE's lock file is made by the first user to take the lock (root, here
    // and on a machine where a script ran the updater). A copy of a user who
    // cannot open it takes JUCE's lock as free: held by such a copy it keeps
    // nobody out, and such a copy gets past it.
    struct Case
    {
        const char* holder;
        const char* nextCopy;
    };
    const Case cases[] = { { otherUser, nullptr }, { nullptr, otherUser }, { nullptr, nullptr } };

    for (auto& c : cases)
    {
        const auto holder = startHolder (c.holder);
        const auto next = runDemo (c.nextCopy, configFolder);
        const juce::String which = juce::String ("held by ") + (c.holder != nullptr ? c.holder : "this user") + ", next copy run by "
                                   + (c.nextCopy != nullptr ? c.nextCopy : "this user") + ":\n" + next.output;

        EXPECT_EQ (next.exitCode, -1) << which;
        EXPECT_EQ (next.verdict, turnedAway) << which;
        // As any copy turned away: it starts no log, which would push the
        // oldest one out.
        EXPECT_EQ (next.logs, 0) << which;

        killHolder (*holder, which);
    }
}

TEST_F (SingleInstanceLock, ALockLeftByAKilledCopyKeepsNoCopyOut)
{
    for (const char* user : { (const char*) nullptr, otherUser })
    {
        const juce::String which = juce::String ("held by ") + (user != nullptr ? user : "this user");
        const auto holder = startHolder (user);
        killHolder (*holder, which);

        const auto next = runDemo (nullptr, configFolder);
        EXPECT_EQ (next.exitCode, -1) << which << "\n"
                                      << next.output;
        EXPECT_EQ (next.verdict, gotPastTheLocks) << which << "\n"
                                                  << next.output;
        EXPECT_EQ (next.logs, 1) << which << ": a copy that got past the locks starts its log";
    }
}

TEST (InstanceLock, OneHolderPerNameUntilItLetsGo)
{
    // Names of this process's own, apart from the program's and from other
    // runs of this test.
    const auto name = "instance lock test " + juce::String (::getpid());

    auto first = std::make_unique<app::InstanceLock> (name);
    ASSERT_TRUE (first->isHeld());
    EXPECT_FALSE (first->isTakenElsewhere());

    const app::InstanceLock second (name);
    EXPECT_FALSE (second.isHeld());
    EXPECT_TRUE (second.isTakenElsewhere());

    const app::InstanceLock otherName (name + " other");
    EXPECT_TRUE (otherName.isHeld());

    first.reset();
    const app::InstanceLock third (name);
    EXPECT_TRUE (third.isHeld());
    EXPECT_FALSE (third.isTakenElsewhere());
}

TEST (InstanceLock, AProgramStartedByTheHolderDoesNotKeepIt)
{
    // The holder ends (here: lets go) while a program it started runs on; that
    // program must not hold the lock for it.
    const auto name = "instance lock test " + juce::String (::getpid());
    auto lock = std::make_unique<app::InstanceLock> (name);
    ASSERT_TRUE (lock->isHeld());

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "sh", "-c", "echo started; exec sleep 600" }));
    const juce::ScopeGuard endChild { [&child] { child.kill(); } };
    // Once it has written, the shell has been started (exec'd): what was to
    // be closed on exec is closed.
    char byte = 0;
    ASSERT_EQ (child.readProcessOutput (&byte, 1), 1) << "the child never started";

    lock.reset();
    const app::InstanceLock next (name);
    EXPECT_TRUE (next.isHeld()) << "the child process keeps the lock";
}
