#include "midi/MidiSystemCheck.h"

#include <cerrno>

#if JUCE_LINUX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace midi
{

MidiSystemCheck::Access MidiSystemCheck::accessTo ([[maybe_unused]] const juce::String& device)
{
#if JUCE_LINUX
    struct stat status
    {};

    if (::stat (device.toRawUTF8(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Access::missing : Access::refused;

    // access() asks with the real user and groups, as the sequencer's open
    // does for a program that is not set-user-id: the groups this session
    // holds, not the ones the user was added to since logging in.
    return ::access (device.toRawUTF8(), R_OK | W_OK) == 0 ? Access::usable : Access::refused;
#else
    return Access::usable;
#endif
}

juce::String MidiSystemCheck::owningGroupOf ([[maybe_unused]] const juce::String& device)
{
#if JUCE_LINUX
    struct stat status
    {};

    if (::stat (device.toRawUTF8(), &status) != 0)
        return {};

    // getgrgid_r, not getgrgid: the port watch may look while another thread
    // asks the group database.
    std::vector<char> buffer (16384);
    struct group entry
    {};
    struct group* found = nullptr;

    if (::getgrgid_r (status.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->gr_name != nullptr)
        return juce::String (found->gr_name);

    return juce::String ((juce::uint64) status.st_gid);
#else
    return {};
#endif
}

bool MidiSystemCheck::groupLetsIn ([[maybe_unused]] const juce::String& device)
{
#if JUCE_LINUX
    struct stat status
    {};

    if (::stat (device.toRawUTF8(), &status) != 0)
        return false;

    return status.st_gid != 0 && (status.st_mode & S_IRGRP) != 0 && (status.st_mode & S_IWGRP) != 0;
#else
    return false;
#endif
}

MidiSystemCheck::Result MidiSystemCheck::check (const juce::String& device)
{
    Result result;
    result.device = device;
    result.access = accessTo (device);

    if (result.access == Access::refused)
    {
        result.group = owningGroupOf (device);
        result.groupLetsIn = groupLetsIn (device);
    }

    return result;
}

} // namespace midi
