#include "downloader/StayAwake.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <memory>

#if JUCE_WINDOWS
#include <windows.h>
#elif JUCE_LINUX
#include <dbus/dbus.h>
#include <unistd.h>
#endif

namespace downloader
{

#if JUCE_LINUX
namespace
{
/** A sleep and idle inhibitor lock of systemd-logind: logind holds off a
    suspend, whether asked for or on idle, until the descriptor it hands out
    is closed (or the process ends, however it ends). */
class LogindInhibitor final
{
public:
    ~LogindInhibitor() { release(); }

    void take()
    {
        if (lock < 0)
            lock = ask();
    }

    void release()
    {
        if (lock >= 0)
            ::close (lock);
        lock = -1;
    }

private:
    /** The lock's descriptor, or -1 when nothing could be taken. A private
        connection of its own, closed again at once: the lock lives in the
        descriptor, not in the connection. No connection is shared with
        anything else in the process, so closing it touches nothing else. */
    static int ask()
    {
        DBusError error;
        dbus_error_init (&error);
        const int lockTaken = askOn (error);
        if (dbus_error_is_set (&error))
        {
            DBG ("No logind inhibitor lock: " << error.message);
        }
        dbus_error_free (&error);
        return lockTaken;
    }

    static int askOn (DBusError& error)
    {
        const std::unique_ptr<DBusConnection, void (*) (DBusConnection*)> bus (
            dbus_connection_open_private (systemBusAddress(), &error),
            [] (DBusConnection* c) {
                if (c != nullptr)
                {
                    dbus_connection_close (c);
                    dbus_connection_unref (c);
                }
            });
        if (bus == nullptr || ! dbus_bus_register (bus.get(), &error))
            return -1;
        dbus_connection_set_exit_on_disconnect (bus.get(), FALSE);

        using Message = std::unique_ptr<DBusMessage, void (*) (DBusMessage*)>;
        const Message call (dbus_message_new_method_call ("org.freedesktop.login1",
                                                          "/org/freedesktop/login1",
                                                          "org.freedesktop.login1.Manager",
                                                          "Inhibit"),
                            dbus_message_unref);
        const char* const what = "sleep:idle";
        const char* const who = "FirmwareUpdater";
        const char* const why = "Writing the pedal's firmware";
        const char* const mode = "block";
        if (call == nullptr
            || ! dbus_message_append_args (call.get(),
                                           DBUS_TYPE_STRING, &what,
                                           DBUS_TYPE_STRING, &who,
                                           DBUS_TYPE_STRING, &why,
                                           DBUS_TYPE_STRING, &mode,
                                           DBUS_TYPE_INVALID))
            return -1;

        const Message reply (dbus_connection_send_with_reply_and_block (bus.get(), call.get(), StayAwake::logindAnswerMs, &error),
                             dbus_message_unref);
        // The descriptor read out of the reply is a copy of its own, ours to
        // close when the lock is let go.
        int lockTaken = -1;
        if (reply == nullptr || ! dbus_message_get_args (reply.get(), &error, DBUS_TYPE_UNIX_FD, &lockTaken, DBUS_TYPE_INVALID))
            return -1;
        return lockTaken;
    }

    /** The system bus, where DBUS_SYSTEM_BUS_ADDRESS says or at its
        well-known socket. Read at each request: libdbus's own
        look-up (dbus_bus_get) keeps the first address it finds for the
        process's whole life. */
    static const char* systemBusAddress()
    {
        // The program changes no environment variable while it runs.
        const char* const set = std::getenv ("DBUS_SYSTEM_BUS_ADDRESS"); // NOLINT(concurrency-mt-unsafe): see above
        return set != nullptr && *set != 0 ? set : "unix:path=/var/run/dbus/system_bus_socket";
    }

    int lock = -1;
};
} // namespace
#endif

StayAwake::Request StayAwake::systemRequest()
{
#if JUCE_WINDOWS
    return [] (bool stayAwake) {
        // ES_CONTINUOUS keeps the state until this thread sets it again;
        // without ES_SYSTEM_REQUIRED the idle timer counts again. The display
        // may sleep.
        SetThreadExecutionState (stayAwake ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) : ES_CONTINUOUS);
    };
#elif JUCE_LINUX
    return [inhibitor = std::make_shared<LogindInhibitor>()] (bool stayAwake) {
        if (stayAwake)
            inhibitor->take();
        else
            inhibitor->release();
    };
#else
    return [] (bool) {};
#endif
}

StayAwake::StayAwake (Request requestToUse)
    : request (std::move (requestToUse))
{
    request (true);
}

StayAwake::~StayAwake()
{
    request (false);
}

} // namespace downloader
