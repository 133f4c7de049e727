/*
 * Starts the demo as a child process and times its way to a usable window from two sources: map
 * events from the X server and time stamps the child prints to its standard output, which is a
 * pipe here. One loop polls both until the pipe closes or the time-out passes. The child is then
 * reaped, which also gives its memory peak, and only after that is the collected text parsed into
 * figures.
 */
#include "StartupProbe.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

extern char** environ;

namespace bench
{

namespace
{
double monotonicMs()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}
} // namespace

StartupFigures measureStartup (const juce::File& demo, double pace, int timeoutMs)
{
    StartupFigures f;

    if (! demo.existsAsFile())
    {
        f.problem = "no demo program at " + demo.getFullPathName();
        return f;
    }

    int out[2];
    if (pipe (out) != 0)
    {
        f.problem = "no pipe";
        return f;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, out[0]);
    posix_spawn_file_actions_addclose (&actions, out[1]);

    // The child's environment: ours, plus the report switch and the pace.
    juce::StringArray environment;
    // Inherited settings with this prefix are left out, so that only the two added below reach the
    // demo.
    for (char** e = environ; *e != nullptr; ++e)
        if (! juce::String (*e).startsWith ("FIRMWARE_UPDATER_DEMO_"))
            environment.add (*e);
    environment.add ("FIRMWARE_UPDATER_DEMO_REPORT_STARTUP=1");
    environment.add ("FIRMWARE_UPDATER_DEMO_PACE=" + juce::String (pace));

    std::vector<std::string> envStrings;
    for (auto& e : environment)
        envStrings.push_back (e.toStdString());
    // These pointers reach into envStrings, which must be complete first: growing it could move
    // the strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    const auto path = demo.getFullPathName().toStdString();
    std::vector<char*> argv { const_cast<char*> (path.c_str()), nullptr };

    // The window system tells when a new top-level window is mapped: the first
    // moment the window can be on the screen at all.
    Display* display = XOpenDisplay (nullptr);
    if (display != nullptr)
    {
        XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
        // Waits until the server has taken the event selection, so the child's window cannot be
        // missed, and discards events already queued.
        XSync (display, True);
    }

    pid_t pid = 0;
    const auto startedAt = monotonicMs();
    const auto spawned = posix_spawn (&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    // The parent's copy of the write end must go, or the read below would never see the end of the
    // output.
    close (out[1]);

    if (spawned != 0)
    {
        close (out[0]);
        if (display != nullptr)
            XCloseDisplay (display);
        f.problem = "the demo could not be started";
        return f;
    }

    juce::String output;
    const auto deadline = startedAt + timeoutMs;

    for (;;)
    {
        const auto left = (int) (deadline - monotonicMs());
        if (left <= 0)
            break;

        // Without a display the second descriptor is -1, which poll ignores, so the pipe is still
        // read.
        pollfd p[2] { { out[0], POLLIN, 0 }, { display != nullptr ? ConnectionNumber (display) : -1, POLLIN, 0 } };
        if (poll (p, 2, left) <= 0)
            continue;

        // Xlib may queue several events from one read of its socket, so all are taken before
        // polling again. Only the first mapping of an ordinary window counts, not menus or
        // tooltips that bypass the window manager.
        while (display != nullptr && XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (event.type == MapNotify && ! event.xmap.override_redirect && f.mappedMs == 0.0)
                f.mappedMs = monotonicMs() - startedAt;
        }

        // A pipe closed with no data left reports only POLLHUP, which has to lead to the read that
        // ends the loop.
        if ((p[0].revents & (POLLIN | POLLHUP)) == 0)
            continue;

        char buffer[512];
        const auto n = read (out[0], buffer, sizeof (buffer));
        if (n <= 0)
            break; // the demo has ended
        output += juce::String (buffer, (size_t) n);
    }
    close (out[0]);
    if (display != nullptr)
        XCloseDisplay (display);

    int status = 0;
    rusage usage {};
    if (monotonicMs() >= deadline)
        kill (pid, SIGKILL); // our own child, which outlasted the time-out
    // Reaps the child and gets the usage of this one process, with ru_maxrss in kilobytes.
    wait4 (pid, &status, 0, &usage);
    f.peakRssMb = (double) usage.ru_maxrss / 1024.0;

    const auto lines = juce::StringArray::fromLines (output);
    for (auto& line : lines)
    {
        const auto words = juce::StringArray::fromTokens (line, " ", "");
        if (words.size() < 2)
            continue;

        // The stamp has to be in microseconds of the same monotonic clock: 5000250000 with a start
        // at 5000000 ms gives 250 ms.
        const auto atMs = (double) words[1].getLargeIntValue() / 1000.0 - startedAt;
        if (words[0] == "window-showing")
            f.windowMs = atMs;
        else if (words[0] == "window-painted")
            f.paintedMs = atMs;
        else if (words[0] == "device-line")
            f.deviceLineMs = atMs;
    }

    // The mapping time is not required, as it stays 0 without a display connection.
    f.measured = f.windowMs > 0.0 && f.paintedMs > 0.0 && f.deviceLineMs > 0.0;
    if (! f.measured)
        f.problem = "the demo did not report its window, its first paint and its device line (exit status " + juce::String (status) + ")";
    return f;
}

} // namespace bench
