#pragma once

#include <functional>

namespace downloader
{

/** Keeps the computer from going to sleep while it lives. The transfer holds
    one from just before the erase to the update's outcome: a computer that
    sleeps in between leaves the pedal half written.

    Made and destroyed on one thread. Windows ties the request to the thread
    that made it, and drops it when that thread asks again or ends. */
class StayAwake final
{
public:
    /** Asks the system to stay awake (true) or lets it sleep again (false),
        for the calling thread. */
    using Request = std::function<void (bool stayAwake)>;

    /** The system's own request. On Windows, SetThreadExecutionState. On
        Linux, a sleep and idle inhibitor lock of systemd-logind, taken over
        the system's D-Bus and held until it is let go; where there is no
        system bus or no logind, or logind does not answer within
        logindAnswerMs, nothing is held and the update goes on. Each call
        makes a request of its own (on Linux it holds the lock it took). */
    static Request systemRequest();

    /** How long the transfer thread waits for logind's answer, just before
        the erase. */
    static constexpr int logindAnswerMs = 500;

    /** Asks through `requestToUse`, which tests may replace. */
    explicit StayAwake (Request requestToUse = systemRequest());
    /** Lets the system sleep again. */
    ~StayAwake();

    StayAwake (const StayAwake&) = delete;
    StayAwake& operator= (const StayAwake&) = delete;

private:
    const Request request;
};

} // namespace downloader
