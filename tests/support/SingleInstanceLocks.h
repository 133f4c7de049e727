#pragma once

#include "app/Application.h"
#include "app/InstanceLock.h"

namespace testsupport
{

/** The name of the lock JUCE takes for an application that allows one
    instance (JUCEApplicationBase's, a file lock in /var/tmp on Linux): JUCE's
    own prefix and the application's name, which the program and its demo
    share. */
inline juce::String juceSingleInstanceLockName()
{
    return "juceAppLock_" + juce::String (Application::name);
}

/** The single-instance locks as a running copy of the updater or its demo
    holds them: JUCE's and the program's own. */
struct HeldSingleInstanceLocks
{
    HeldSingleInstanceLocks() : juceLockEntered (juceLock.enter (0)) {}
    ~HeldSingleInstanceLocks()
    {
        if (juceLockEntered)
            juceLock.exit();
    }

    /** True when both were free and are now held here. JUCE's lock says it is
        held also when it could not open its file at all. */
    [[nodiscard]] bool areHeld() const { return juceLockEntered && ownLock.isHeld(); }

    juce::InterProcessLock juceLock { juceSingleInstanceLockName() };
    const bool juceLockEntered;
    const app::InstanceLock ownLock { Application::instanceLockName() };

    JUCE_DECLARE_NON_COPYABLE (HeldSingleInstanceLocks)
};

} // namespace testsupport
