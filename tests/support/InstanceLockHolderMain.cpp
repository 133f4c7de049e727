// Holds the updater's single-instance locks as a running copy holds them, for
// the tests of the lock, without a window or a MIDI port.
//
//   InstanceLockHolder [--user <name>]
//
// With --user (run as root), it first becomes that user, with that user's
// group and no other groups, so that the locks are held by another user than
// the test's. It prints "holding the single-instance locks" once it holds them,
// then waits until it is killed; it also ends when the process that started it
// ends, so that a test that dies leaves no lock behind.
//
// Exit code 1, with a line that says why: it could not become the user, or a
// lock was taken already.

#include "support/SingleInstanceLocks.h"

#include <csignal>
#include <grp.h>
#include <iostream>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
int fail (const juce::String& why)
{
    std::cerr << "InstanceLockHolder: " << why << std::endl;
    return 1;
}
} // namespace

int main (int argc, char* argv[])
{
    const auto parent = ::getppid();

    if (argc == 3 && juce::String (argv[1]) == "--user")
    {
        const auto* const user = ::getpwnam (argv[2]);

        if (user == nullptr)
            return fail ("no user named " + juce::String (argv[2]));

        if (::setgroups (0, nullptr) != 0 || ::setgid (user->pw_gid) != 0 || ::setuid (user->pw_uid) != 0)
            return fail ("could not become " + juce::String (argv[2]) + " (only root can)");

        if (::getuid() != user->pw_uid || ::geteuid() != user->pw_uid || ::setuid (0) == 0)
            return fail ("still has the privileges it started with");
    }
    else if (argc != 1)
    {
        return fail ("usage: InstanceLockHolder [--user <name>]");
    }

    // Set after the change of user, which clears it; a parent that ended
    // before that is seen here.
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        return fail ("the process that started it has ended");

    const testsupport::HeldSingleInstanceLocks locks;

    if (! locks.ownLock.isHeld())
        return fail ("the program's own lock is taken");

    // JUCE's lock may say it is held without holding it (another user's lock
    // file); that is how a running copy of this user holds it too.
    if (! locks.juceLockEntered)
        return fail ("JUCE's lock is taken");

    std::cout << "holding the single-instance locks (uid " << ::getuid() << ")" << std::endl;

    for (;;)
        ::pause();
}
