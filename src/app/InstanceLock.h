#pragma once

#include <juce_core/juce_core.h>

namespace app
{

/** The program's claim to be the only copy running on this machine, whoever
    runs it. JUCE's own single-instance lock is a file lock on a file that the
    first user creates and a second user may be unable to open; JUCE then takes
    the lock for free, and a script run by root and a desktop user's session
    would both write to the same pedal. On Linux this lock is a Unix socket
    bound to a name in the abstract namespace: one name per machine (per
    network namespace), no file and no permissions, and the kernel releases it
    when the process ends, however it ends, so a crashed copy leaves nothing
    behind. On other systems it takes nothing and JUCE's lock is the only one.

    Taken when constructed, held until destroyed. */
class InstanceLock final
{
public:
    explicit InstanceLock (const juce::String& name);
    ~InstanceLock();

    /** True when this object holds the lock. */
    [[nodiscard]] bool isHeld() const noexcept { return socketHandle >= 0; }

    /** True when another holder, in this process or any other, has the lock.
        False on a system without this lock, and when the lock could not be
        asked at all (no socket); JUCE's lock then decides alone. */
    [[nodiscard]] bool isTakenElsewhere() const noexcept { return takenElsewhere; }

private:
    int socketHandle = -1;
    bool takenElsewhere = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceLock)
};

} // namespace app
