#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace app
{

/** What the program adds to JUCE's connection to the X display, so that the
    window's close and the loss of the display both end the run with its
    verdict. JUCE opens and owns the connection; this only prepares the
    display before JUCE opens it and watches the connection afterwards.

    - JUCE looks the window-manager atoms up (WM_PROTOCOLS, WM_DELETE_WINDOW
      and the like) only if they exist already when it opens the display, and
      never creates them. On a display where no window manager has run yet
      they do not exist: JUCE's windows then carry no WM_PROTOCOLS, and a
      window manager that comes later (a session that starts it after the
      program, one that is restarted or replaced) can close them only by
      killing the connection. So the atoms are created first, on a
      connection of this class's own, held until JUCE's is open.
    - When the connection is lost anyway (the server ends, the client is
      killed), JUCE's handler stops the message loop and Xlib would then end
      the process with 1, before shutdown writes the verdict. An exit handler
      (libX11 1.7 and later) notes the loss and hands over to the
      application, which stops the transfer, writes the verdict and ends the
      process with its exit code from there. It does not return into Xlib:
      after an exit handler returns, the call that met the loss lets go of
      the display's lock a second time (ThreadSanitizer sees it), and every
      later call of the window's teardown would meet the dead connection.

    Message thread. The application holds one from before JUCE opens the
    display to its end. Without X (Windows, the Mac) it does nothing. */
class DisplayConnection final
{
public:
    /** Creates the window-manager atoms on the display JUCE is going to
        open; call before JUCE opens it. */
    DisplayConnection();
    ~DisplayConnection();

    /** Once JUCE's connection is open: lets this class's own go and watches
        JUCE's for its loss, on which it calls whenLost on the message thread,
        inside Xlib; whenLost must end the process and never return. Does
        nothing when JUCE has no connection. */
    void watch (std::function<void()> whenLost);

    /** True once the connection to the display was lost. Any thread. */
    [[nodiscard]] static bool wasLost() noexcept;

    /** The atoms created before JUCE opens the display: those that JUCE
        looks up without creating when it opens it and when it makes a
        window, and that a window manager reads (ICCCM and EWMH). */
    static const juce::StringArray& windowManagerAtoms();

private:
    void closeOwnConnection();

    void* xlib = nullptr;
    void* ownConnection = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayConnection)
};

} // namespace app
