// JUCE's own X connection and the X headers, for this file alone.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/DisplayConnection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

namespace app
{

namespace
{
std::atomic<bool> connectionLost { false };
std::function<void()> endOnLoss;

#if JUCE_LINUX || JUCE_BSD
// JUCE opens libX11 by name rather than linking it, and so does this: the
// same library, loaded once in the process.
constexpr const char* xlibName = "libX11.so.6";

template <typename Function>
Function xlibFunction (void* library, const char* name)
{
    return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
}

/** Called by Xlib once the connection is lost, after JUCE's handler has
    asked the message loop to stop. Xlib's own would end the process with 1;
    this hands over to the application, which writes the verdict and ends it
    with its exit code, without returning here. */
void noteLostConnection (::Display*, void*)
{
    connectionLost = true;

    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
        messageManager->stopDispatchLoop();

    if (endOnLoss)
        endOnLoss();
}
#endif
} // namespace

const juce::StringArray& DisplayConnection::windowManagerAtoms()
{
    // Not the legacy and KDE-only hints that JUCE also looks for: given one,
    // JUCE would mark its windows with it.
    static const juce::StringArray atoms { "WM_PROTOCOLS",
                                           "WM_TAKE_FOCUS",
                                           "WM_DELETE_WINDOW",
                                           "_NET_WM_PING",
                                           "WM_CHANGE_STATE",
                                           "WM_STATE",
                                           "_NET_WM_WINDOW_TYPE",
                                           "_NET_WM_WINDOW_TYPE_NORMAL",
                                           "_NET_WM_STATE",
                                           "_NET_WM_STATE_HIDDEN",
                                           "_NET_WM_STATE_SKIP_TASKBAR",
                                           "_MOTIF_WM_HINTS",
                                           "_NET_WM_ALLOWED_ACTIONS",
                                           "_NET_WM_ACTION_RESIZE",
                                           "_NET_WM_ACTION_MINIMIZE",
                                           "_NET_WM_ACTION_CLOSE" };
    return atoms;
}

DisplayConnection::DisplayConnection()
{
#if JUCE_LINUX || JUCE_BSD
    xlib = dlopen (xlibName, RTLD_LAZY | RTLD_LOCAL);

    const auto openDisplay = xlibFunction<::Display* (*) (const char*)> (xlib, "XOpenDisplay");
    const auto internAtoms = xlibFunction<Status (*) (::Display*, char**, int, Bool, Atom*)> (xlib, "XInternAtoms");
    const auto sync = xlibFunction<int (*) (::Display*, Bool)> (xlib, "XSync");

    if (openDisplay == nullptr || internAtoms == nullptr || sync == nullptr)
        return;

    // The display JUCE is going to open: DISPLAY, or ":0.0" without it.
    const auto displayName = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    auto* display = openDisplay ((displayName.isEmpty() ? juce::String (":0.0") : displayName).toRawUTF8());

    if (display == nullptr)
        return;

    const auto& names = windowManagerAtoms();
    std::vector<juce::HeapBlock<char>> copies;
    std::vector<char*> pointers;
    std::vector<Atom> created ((size_t) names.size());

    for (auto& name : names)
    {
        copies.emplace_back ((size_t) name.getNumBytesAsUTF8() + 1, true);
        name.copyToUTF8 (copies.back().get(), name.getNumBytesAsUTF8() + 1);
        pointers.push_back (copies.back().get());
    }

    internAtoms (display, pointers.data(), (int) pointers.size(), False, created.data());
    sync (display, False);

    // Held until JUCE's connection is open: a server that loses its last
    // client starts over, and its atoms with it.
    ownConnection = display;
#endif
}

DisplayConnection::~DisplayConnection()
{
    closeOwnConnection();

#if JUCE_LINUX || JUCE_BSD
    // JUCE holds the library open for as long as its connection is.
    if (xlib != nullptr)
        dlclose (xlib);
#endif
}

void DisplayConnection::watch (std::function<void()> whenLost)
{
    closeOwnConnection();

#if JUCE_LINUX || JUCE_BSD
    const auto setExitHandler = xlibFunction<void (*) (::Display*, XIOErrorExitHandler, void*)> (xlib, "XSetIOErrorExitHandler");
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    // Before libX11 1.7 there is no such handler, and Xlib ends the process.
    if (setExitHandler != nullptr && display != nullptr)
    {
        endOnLoss = std::move (whenLost);
        setExitHandler (display, noteLostConnection, nullptr);
    }
#else
    juce::ignoreUnused (whenLost);
#endif
}

bool DisplayConnection::wasLost() noexcept
{
    return connectionLost.load();
}

void DisplayConnection::closeOwnConnection()
{
#if JUCE_LINUX || JUCE_BSD
    const auto closeDisplay = xlibFunction<int (*) (::Display*)> (xlib, "XCloseDisplay");

    if (ownConnection != nullptr && closeDisplay != nullptr)
        closeDisplay (static_cast<::Display*> (ownConnection));

    ownConnection = nullptr;
#endif
}

} // namespace app
