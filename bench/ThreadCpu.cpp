/*
 * Takes a thread's CPU clock once, while the thread lives, and reads it on demand; a clock not
 * obtained or no longer readable gives -1.
 */
#include "ThreadCpu.h"

#include <ctime>

namespace bench
{

ThreadCpu ThreadCpu::ofCallingThread()
{
    return of (pthread_self());
}

ThreadCpu ThreadCpu::of (pthread_t thread)
{
    ThreadCpu cpu;
    cpu.valid = pthread_getcpuclockid (thread, &cpu.clock) == 0;
    return cpu;
}

double ThreadCpu::seconds() const
{
    timespec now {};
    if (! valid || clock_gettime (clock, &now) != 0)
        return -1.0;

    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

} // namespace bench
