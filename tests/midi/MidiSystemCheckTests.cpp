// Whether this user can reach the MIDI system: on Linux, the ALSA sequencer's
// device must be there and readable and writable. The tests check files of
// their own in its place. The suite runs as root, who may read and write any
// file, so the checks that a file is closed to its user run in a child that
// has become "nobody" first; run as anyone else, they check as that user.

#include <gtest/gtest.h>

#include "midi/MidiSystemCheck.h"

#if JUCE_LINUX
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using midi::MidiSystemCheck;
using Access = MidiSystemCheck::Access;

#if JUCE_LINUX

namespace
{
const char* nameOf (Access access)
{
    switch (access)
    {
        case Access::usable:
            return "usable";
        case Access::missing:
            return "missing";
        case Access::refused:
            return "refused";
    }
    return "?";
}

/** A file of the test's own where the device would be, with `mode`. */
struct DeviceStandIn
{
    explicit DeviceStandIn (mode_t mode)
    {
        EXPECT_TRUE (file.getFile().replaceWithText ("seq"));
        EXPECT_EQ (::chmod (path().toRawUTF8(), mode), 0) << path();
    }

    [[nodiscard]] juce::String path() const { return file.getFile().getFullPathName(); }

    juce::TemporaryFile file { "seq" };
};

/** Checks `device` as an unprivileged user and prints what the check found:
    in a child that has become "nobody" when the test runs as root. */
void printCheckAsUnprivileged (const juce::String& device)
{
    if (::geteuid() == 0)
    {
        const auto* nobody = ::getpwnam ("nobody");

        if (nobody == nullptr || ::setgroups (0, nullptr) != 0 || ::setgid (nobody->pw_gid) != 0 || ::setuid (nobody->pw_uid) != 0)
        {
            std::fprintf (stderr, "could not become nobody\n");
            std::_Exit (2);
        }
    }

    const auto result = MidiSystemCheck::check (device);
    std::fprintf (stderr, "access: %s, group: \"%s\"\n", nameOf (result.access), result.group.toRawUTF8());
    std::_Exit (0);
}
} // namespace

TEST (MidiSystemCheck, AMissingDeviceIsSaidToBeMissing)
{
    const juce::TemporaryFile folder;
    const DeviceStandIn aFile (0644);

    for (const auto& path : { folder.getFile().getChildFile ("seq").getFullPathName(), aFile.path() + "/seq" })
    {
        SCOPED_TRACE (path);
        const auto result = MidiSystemCheck::check (path);
        EXPECT_EQ (nameOf (result.access), std::string ("missing"));
        EXPECT_EQ (result.device, path);
        EXPECT_EQ (result.group, juce::String()) << "a missing device has no owner";
    }
}

TEST (MidiSystemCheck, OnlyADeviceThisUserMayReadAndWriteIsUsable)
{
    // The permission bits that apply to the checking user: others' for
    // "nobody" on root's file, the owner's for a user on their own file.
    const int shift = ::geteuid() == 0 ? 0 : 6;
    struct Case
    {
        const char* name;
        mode_t bits;
        const char* expected;
    };
    const Case cases[] = {
        { "no access", 0, "refused" },
        { "read only", 4, "refused" },
        { "write only", 2, "refused" },
        { "read and write", 6, "usable" },
    };

    GTEST_FLAG_SET (death_test_style, "threadsafe");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const DeviceStandIn device ((mode_t) (c.bits << shift));
        // The group is named only for a device that is closed to the user.
        juce::String group;

        if (std::string (c.expected) == "refused")
            group = MidiSystemCheck::owningGroupOf (device.path());

        const auto expected = juce::String ("access: ") + c.expected + ", group: \"" + group + "\"";
        EXPECT_EXIT (printCheckAsUnprivileged (device.path()), ::testing::ExitedWithCode (0), expected.toStdString());
    }
}

TEST (MidiSystemCheck, NamesTheGroupThatOwnsTheDevice)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another group needs root";

    // A group number that has no name: the number stands for it.
    gid_t unnamed = 54321;
    while (::getgrgid (unnamed) != nullptr)
        ++unnamed;

    const std::pair<gid_t, juce::String> cases[] = {
        { 0, "root" },
        { unnamed, juce::String ((juce::uint64) unnamed) },
    };

    for (const auto& [gid, expected] : cases)
    {
        const DeviceStandIn device (0660);
        ASSERT_EQ (::chown (device.path().toRawUTF8(), (uid_t) -1, gid), 0);
        EXPECT_EQ (MidiSystemCheck::owningGroupOf (device.path()), expected);
    }

    // On this machine's sequencer, when it has one: the group that udev gave it.
    if (struct stat status {}; ::stat (MidiSystemCheck::sequencerDevice, &status) == 0)
    {
        if (const auto* owner = ::getgrgid (status.st_gid))
        {
            EXPECT_EQ (MidiSystemCheck::owningGroupOf (MidiSystemCheck::sequencerDevice), juce::String (owner->gr_name));
        }
    }
}

TEST (MidiSystemCheck, JoiningTheGroupIsTheRemedyOnlyWhereTheGroupMayReadAndWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another group needs root";

    // A group of no one's choosing; its number is enough.
    gid_t other = 54321;
    while (::getgrgid (other) != nullptr)
        ++other;

    struct Case
    {
        const char* name;
        gid_t gid;
        mode_t mode;
        bool letsIn;
    };
    const Case cases[] = {
        { "as Debian's udev leaves it (a group of its own, 0660)", other, 0660, true },
        { "root's group, 0660", 0, 0660, false },
        { "root's group, 0600 (a bare devtmpfs)", 0, 0600, false },
        { "a group that may only read", other, 0640, false },
        { "a group that may only write", other, 0620, false },
        { "a group with no access", other, 0606, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const DeviceStandIn device (c.mode);
        ASSERT_EQ (::chown (device.path().toRawUTF8(), (uid_t) -1, c.gid), 0);
        EXPECT_EQ (MidiSystemCheck::groupLetsIn (device.path()), c.letsIn);
    }

    const juce::TemporaryFile missing;
    EXPECT_FALSE (MidiSystemCheck::groupLetsIn (missing.getFile().getFullPathName())) << "a missing device";
}

#else

TEST (MidiSystemCheck, NothingIsCheckedWhereThereIsNoSequencerDevice)
{
    EXPECT_EQ (MidiSystemCheck::check().access, Access::usable);
}

#endif
