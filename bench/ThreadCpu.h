#pragma once

#include <pthread.h>

namespace bench
{

/** CPU time one thread has used, read from that thread's own CPU clock. The
    clock is taken while the thread is alive; reading it after the thread has
    ended gives nothing. */
class ThreadCpu final
{
public:
    /** No thread: not valid. */
    ThreadCpu() = default;

    /** The calling thread. */
    static ThreadCpu ofCallingThread();
    /** Another live thread of this process. */
    static ThreadCpu of (pthread_t thread);

    [[nodiscard]] bool isValid() const noexcept { return valid; }
    /** CPU seconds used so far; negative when the clock cannot be read. */
    [[nodiscard]] double seconds() const;

private:
    clockid_t clock {};
    bool valid = false;
};

} // namespace bench
