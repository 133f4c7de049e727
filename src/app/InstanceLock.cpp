#include "app/InstanceLock.h"

#if JUCE_LINUX
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace app
{

#if JUCE_LINUX

InstanceLock::InstanceLock (const juce::String& name)
{
    // An abstract address: a leading zero byte, then the name, its length
    // given by the address length (no terminating zero).
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto* const text = name.toRawUTF8();
    const auto length = juce::jmin (std::strlen (text), sizeof (address.sun_path) - 1);
    jassert (length == std::strlen (text)); // a longer name would be cut short
    std::memcpy (address.sun_path + 1, text, length);
    const auto addressLength = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + length);

    // Close-on-exec: a program this one starts must not keep the lock alive
    // after this one has ended.
    const int handle = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (handle < 0)
        return;

    // Binding alone claims the name; nothing ever connects to it.
    if (::bind (handle, reinterpret_cast<const sockaddr*> (&address), addressLength) == 0)
    {
        socketHandle = handle;
        return;
    }

    takenElsewhere = errno == EADDRINUSE;
    ::close (handle);
}

InstanceLock::~InstanceLock()
{
    if (socketHandle >= 0)
        ::close (socketHandle);
}

#else

InstanceLock::InstanceLock (const juce::String& name)
{
    // Nothing to take: JUCE's lock is the only one here.
    juce::ignoreUnused (name);
}
InstanceLock::~InstanceLock() = default;

#endif

} // namespace app
