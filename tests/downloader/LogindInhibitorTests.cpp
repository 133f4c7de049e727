// On Linux the system's request to stay awake is a sleep and idle inhibitor
// lock of systemd-logind, over the system's D-Bus. Here a private bus daemon
// stands for the system bus (DBUS_SYSTEM_BUS_ADDRESS), and a stand-in for
// logind owns its name on it: it hands out one end of a pipe as the lock, so
// the test sees the lock held while the other end stays open, and let go when
// it closes. Where logind does not answer, or the bus has no logind, the
// request ends within its own wait and holds nothing.

#include <gtest/gtest.h>

#include "downloader/StayAwake.h"

#include <juce_core/juce_core.h>

#include <dbus/dbus.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using downloader::StayAwake;

namespace
{
/** A bus daemon of the test's own, with session-bus rules (anyone of this
    user may connect and own any name). */
class PrivateBus final
{
public:
    PrivateBus()
    {
        // --fork returns once the bus listens; it prints its address, then
        // its process number.
        if (auto* out = ::popen ("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r"))
        {
            char line[512] {};
            if (std::fgets (line, sizeof (line), out) != nullptr)
                address = juce::String (line).trim();
            if (std::fgets (line, sizeof (line), out) != nullptr)
                pid = juce::String (line).trim().getIntValue();
            ::pclose (out);
        }
    }

    ~PrivateBus()
    {
        if (pid > 0)
            ::kill (pid, SIGTERM);
    }

    PrivateBus (const PrivateBus&) = delete;
    PrivateBus& operator= (const PrivateBus&) = delete;

    [[nodiscard]] bool started() const { return address.isNotEmpty() && pid > 0; }

    juce::String address;
    int pid = 0;
};

/** Points the system bus at `address` while it lives. */
class SystemBusAt final
{
public:
    explicit SystemBusAt (const juce::String& address)
    {
        if (const char* const old = std::getenv ("DBUS_SYSTEM_BUS_ADDRESS"))
            previous = old;
        ::setenv ("DBUS_SYSTEM_BUS_ADDRESS", address.toRawUTF8(), 1);
    }

    ~SystemBusAt()
    {
        if (previous.has_value())
            ::setenv ("DBUS_SYSTEM_BUS_ADDRESS", previous->c_str(), 1);
        else
            ::unsetenv ("DBUS_SYSTEM_BUS_ADDRESS");
    }

    SystemBusAt (const SystemBusAt&) = delete;
    SystemBusAt& operator= (const SystemBusAt&) = delete;

private:
    std::optional<std::string> previous;
};

/** Owns logind's name on the bus and answers Inhibit on a thread of its own:
    with one end of a new pipe (answering), or not at all (silent). */
class LogindStandIn final
{
public:
    struct Inhibit
    {
        std::string what, who, why, mode;
    };

    LogindStandIn (const juce::String& address, bool answering)
        : answers (answering)
    {
        DBusError error;
        dbus_error_init (&error);
        connection = dbus_connection_open_private (address.toRawUTF8(), &error);
        if (connection != nullptr && dbus_bus_register (connection, &error))
            owned = dbus_bus_request_name (connection, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error)
                    == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        dbus_error_free (&error);

        if (owned)
            serving = std::thread ([this] { serve(); });
    }

    ~LogindStandIn()
    {
        stop = true;
        if (serving.joinable())
            serving.join();
        if (connection != nullptr)
        {
            dbus_connection_close (connection);
            dbus_connection_unref (connection);
        }
        if (lockEnd >= 0)
            ::close (lockEnd);
    }

    LogindStandIn (const LogindStandIn&) = delete;
    LogindStandIn& operator= (const LogindStandIn&) = delete;

    [[nodiscard]] bool ownsTheName() const { return owned; }

    [[nodiscard]] std::optional<Inhibit> asked() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return inhibit;
    }

    /** Whether the lock handed out is held: its pipe's other end is still
        open somewhere. Waits up to `waitMs` for it to be let go. */
    [[nodiscard]] bool lockHeld (int waitMs) const
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (lockEnd < 0)
            return false;
        pollfd end { lockEnd, POLLIN, 0 };
        // The writing end never writes: the end reads as ready only once every
        // copy of the other end is closed.
        return ::poll (&end, 1, waitMs) == 0;
    }

private:
    void serve()
    {
        while (! stop && dbus_connection_read_write (connection, 20))
        {
            while (DBusMessage* const message = dbus_connection_pop_message (connection))
            {
                if (dbus_message_is_method_call (message, "org.freedesktop.login1.Manager", "Inhibit"))
                    answer (message);
                dbus_message_unref (message);
            }
        }
    }

    void answer (DBusMessage* call)
    {
        const char* what = "";
        const char* who = "";
        const char* why = "";
        const char* mode = "";
        DBusError error;
        dbus_error_init (&error);
        const bool read = dbus_message_get_args (call, &error,
                                                 DBUS_TYPE_STRING, &what,
                                                 DBUS_TYPE_STRING, &who,
                                                 DBUS_TYPE_STRING, &why,
                                                 DBUS_TYPE_STRING, &mode,
                                                 DBUS_TYPE_INVALID);
        dbus_error_free (&error);

        const std::lock_guard<std::mutex> sl (lock);
        inhibit = read ? Inhibit { what, who, why, mode } : Inhibit {};

        if (! answers)
            return;

        int ends[2];
        if (::pipe (ends) != 0)
            return;
        lockEnd = ends[0];

        // The message takes a copy of the descriptor; the stand-in's own is
        // closed at once, as logind keeps none that would hold the lock.
        DBusMessage* const reply = dbus_message_new_method_return (call);
        dbus_message_append_args (reply, DBUS_TYPE_UNIX_FD, &ends[1], DBUS_TYPE_INVALID);
        dbus_connection_send (connection, reply, nullptr);
        dbus_connection_flush (connection);
        dbus_message_unref (reply);
        ::close (ends[1]);
    }

    const bool answers;
    DBusConnection* connection = nullptr;
    bool owned = false;
    std::atomic<bool> stop { false };
    std::thread serving;
    mutable std::mutex lock;
    std::optional<Inhibit> inhibit;
    int lockEnd = -1;
};

/** Makes a StayAwake with the system's request on a thread of its own and
    waits at most `deadlineMs` for its constructor to return. */
std::unique_ptr<StayAwake> stayAwakeWithin (int deadlineMs)
{
    auto made = std::async (std::launch::async, [] { return std::make_unique<StayAwake> (StayAwake::systemRequest()); });
    if (made.wait_for (std::chrono::milliseconds (deadlineMs)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the request to stay awake did not return within " << deadlineMs << " ms";
        // The future's destructor still waits for it, so the test ends.
        return nullptr;
    }
    return made.get();
}

// Well above the request's own wait, far below libdbus's default of 25 s.
constexpr int returnDeadlineMs = 10000;
} // namespace

TEST (LogindInhibitor, HeldFromTheRequestUntilItIsLetGo)
{
    PrivateBus bus;
    ASSERT_TRUE (bus.started()) << "dbus-daemon did not start a private bus";
    const SystemBusAt systemBus (bus.address);
    LogindStandIn logind (bus.address, true);
    ASSERT_TRUE (logind.ownsTheName()) << "the stand-in did not get logind's name on the private bus";

    auto awake = stayAwakeWithin (returnDeadlineMs);
    ASSERT_NE (awake, nullptr);

    const auto asked = logind.asked();
    ASSERT_TRUE (asked.has_value()) << "logind was never asked for an inhibitor lock";
    EXPECT_EQ (asked->what, "sleep:idle");
    EXPECT_EQ (asked->mode, "block");
    EXPECT_EQ (asked->who, "FirmwareUpdater");
    EXPECT_FALSE (asked->why.empty());
    EXPECT_TRUE (logind.lockHeld (0)) << "the lock was let go while the request lives";

    awake.reset();
    EXPECT_FALSE (logind.lockHeld (returnDeadlineMs)) << "the lock was still held after the request was let go";
}

TEST (LogindInhibitor, WithoutAnAnsweringLogindTheRequestEndsAndHoldsNothing)
{
    PrivateBus bus;
    ASSERT_TRUE (bus.started()) << "dbus-daemon did not start a private bus";

    struct Case
    {
        const char* name;
        std::function<juce::String()> address;
        std::optional<bool> logindAnswers; ///< no value: no one owns logind's name
    };
    const Case cases[] = {
        { "a logind that never answers", [&] { return bus.address; }, false },
        { "a bus without logind", [&] { return bus.address; }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const SystemBusAt systemBus (c.address());
        std::optional<LogindStandIn> logind;
        if (c.logindAnswers.has_value())
        {
            logind.emplace (bus.address, *c.logindAnswers);
            ASSERT_TRUE (logind->ownsTheName());
        }

        auto awake = stayAwakeWithin (returnDeadlineMs);
        EXPECT_NE (awake, nullptr);
        if (logind.has_value())
        {
            EXPECT_TRUE (logind->asked().has_value()) << "the silent logind was never asked";
            EXPECT_FALSE (logind->lockHeld (0));
        }
        awake.reset();
    }
}
