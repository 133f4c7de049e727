// The window as a person sees it at start-up: the whole application over the
// virtual MIDI service, with silent port pairs that make the first pedal
// search (which runs on the message thread) long. One application per
// process, so CTest runs each test alone.

#include <gtest/gtest.h>

#include "app/Application.h"
#include "sim/ScriptedDevice.h"
#include "support/PixelProbe.h"
#include "view/MainUI.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{
/** What the screen shows of this process's main window, read through a
    connection of its own, so that it can look while the program's message
    thread is busy. */
class ScreenReader
{
public:
    ~ScreenReader()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    /** The main window's client area as the screen shows it, or an invalid
        image (with the reason in `problem`) when this process has no viewable
        window managed by the window manager. */
    juce::Image readMainWindow (juce::String& problem)
    {
        if (display == nullptr)
            display = XOpenDisplay (nullptr);

        if (display == nullptr)
        {
            problem = "no X connection";
            return {};
        }

        const auto window = findOwnWindow();
        if (window == 0)
        {
            problem = "no window of this process was managed by the window manager";
            return {};
        }

        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        {
            problem = "the window was not on the screen";
            return {};
        }

        auto* x = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
        if (x == nullptr)
        {
            problem = "the window's content could not be read";
            return {};
        }

        juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
        for (int y = 0; y < attributes.height; ++y)
            for (int xPos = 0; xPos < attributes.width; ++xPos)
                image.setPixelAt (xPos, y, juce::Colour ((juce::uint32) (0xff000000u | (XGetPixel (x, xPos, y) & 0xffffffu))));
        XDestroyImage (x);
        return image;
    }

private:
    /** At start-up the main window is this process's only one. */
    ::Window findOwnWindow()
    {
        for (auto client : windowProperty (DefaultRootWindow (display), "_NET_CLIENT_LIST", XA_WINDOW))
        {
            const auto pid = windowProperty ((::Window) client, "_NET_WM_PID", XA_CARDINAL);
            if (pid.size() == 1 && pid[0] == (unsigned long) getpid())
                return (::Window) client;
        }

        return 0;
    }

    std::vector<unsigned long> windowProperty (::Window window, const char* name, Atom type)
    {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> values;

        if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 1024, False, type, &actualType, &format, &count, &left, &data) == Success
            && data != nullptr && format == 32)
            values.assign ((unsigned long*) data, (unsigned long*) data + count);

        if (data != nullptr)
            XFree (data);
        return values;
    }

    Display* display = nullptr;
};

/** Closes the window once the first search has ended (the device line says
    what it found), or when time runs out. */
class Closer final : private juce::Timer
{
public:
    explicit Closer (int timeoutMs) : deadline (juce::Time::getMillisecondCounterHiRes() + timeoutMs) { startTimer (20); }

    double firstPaintMs = 0.0;
    juce::String deviceLine;
    bool timedOut = false;

private:
    void timerCallback() override
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        {
            auto* window = dynamic_cast<view::MainUI*> (juce::TopLevelWindow::getTopLevelWindow (i));
            if (window == nullptr)
                continue;

            const auto line = window->getUpdater().getDeviceLabel().getText();
            timedOut = juce::Time::getMillisecondCounterHiRes() > deadline;

            if (line != "Device: " || timedOut)
            {
                stopTimer();
                firstPaintMs = window->getUpdater().getFirstPaintMs();
                deviceLine = line;
                window->closeButtonPressed();
            }
        }
    }

    const double deadline;
};

/** Notices every opening of one folder (a listing of it among them), through
    inotify: the kernel queues the notice in the opening call itself. */
class FolderOpenings
{
public:
    explicit FolderOpenings (const juce::File& folder)
        : fd (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0)
            watching = inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_OPEN) >= 0;
    }

    ~FolderOpenings()
    {
        if (fd >= 0)
            close (fd);
    }

    bool isWatching() const { return watching; }

    /** The openings noticed since the last call. */
    int take()
    {
        alignas (inotify_event) char buffer[4096];
        int count = 0;

        for (;;)
        {
            const auto n = read (fd, buffer, sizeof (buffer));
            if (n <= 0)
                return count;

            for (ssize_t at = 0; at < n;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                count += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                at += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }
    }

private:
    int fd;
    bool watching = false;
};
} // namespace

TEST (FirstPaint, TheWindowIsFilledOnTheScreenBeforeThePedalSearchBegins)
{
    // Same-named pairs are tried crosswise: with three of them the first
    // search waits nine times for an answer that never comes.
    constexpr int silentPairs = 3;

    ScreenReader screen;
    std::mutex lock;
    double firstRequestMs = 0.0;
    juce::Image screenAtFirstRequest;
    juce::String screenProblem;

    const auto recordArrival = [&] (const juce::MidiMessage&) {
        const std::lock_guard<std::mutex> sl (lock);
        if (firstRequestMs == 0.0)
        {
            firstRequestMs = juce::Time::getMillisecondCounterHiRes();
            screenAtFirstRequest = screen.readMainWindow (screenProblem);
        }
        return std::vector<juce::MidiMessage>();
    };

    sim::VirtualMidiService service;
    std::vector<std::unique_ptr<sim::ScriptedDevice>> silent;
    for (int i = 0; i < silentPairs; ++i)
        silent.push_back (std::make_unique<sim::ScriptedDevice> (service, "USB MIDI Interface", recordArrival));

    Application::setDeviceEnvironment (app::DeviceEnvironment::scaledOver (service, 0.02));

    // JUCE allows an application object only where it runs as the program.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    auto app = std::make_unique<Application>();
    Closer closer (120000);
    app->initialise ({});
    app->shutdown();

    ASSERT_FALSE (closer.timedOut) << "the first search never ended";
    EXPECT_EQ (closer.deviceLine, "Device: Not found");
    for (auto& device : silent)
        EXPECT_GE (device->getReceivedCount(), silentPairs) << "each pair is asked once per input of its name";

    ASSERT_GT (firstRequestMs, 0.0) << "no identity request reached a port";
    ASSERT_GT (closer.firstPaintMs, 0.0) << "the panel was never painted";
    EXPECT_LT (closer.firstPaintMs, firstRequestMs) << "the panel was first painted " << juce::roundToInt (closer.firstPaintMs - firstRequestMs)
                                                    << " ms after the first identity request reached a port";

    // Painted is not yet on the screen: the window system may drop what was
    // drawn before it showed the window, or keep it waiting in the program.
    ASSERT_TRUE (screenAtFirstRequest.isValid()) << "when the first identity request arrived: " << screenProblem;
    const auto& shot = screenAtFirstRequest;
    EXPECT_TRUE (testsupport::pixelIs (shot, 5, shot.getHeight() - 5, testsupport::deepBlue, 0)) << "the window's background, at its bottom left";
    const auto productLine = juce::Rectangle<int> (10, 15, shot.getWidth() - 20, 50);
    EXPECT_FALSE (testsupport::boundsOfDifferent (shot, productLine, testsupport::deepBlue).isEmpty()) << "the product sentence is drawn";
    EXPECT_GT (testsupport::countNear (shot, shot.getBounds(), testsupport::deepBlue, 0), shot.getWidth() * shot.getHeight() / 2)
        << "most of the window shows its background";
}

TEST (FirstPaint, NoFontFolderIsReadFromTheStartToTheEndOfTheFirstSearch)
{
    // JUCE's Linux font code lists every font folder, and reads every font in
    // it, the first time a typeface is asked of the system: before the first
    // paint that took longer than everything else at start-up. Pointed at a
    // folder of its own, the listing shows.
    const juce::TemporaryFile fontFolderName;
    const auto fontFolder = fontFolderName.getFile();
    ASSERT_TRUE (fontFolder.createDirectory());
    setenv ("JUCE_FONT_PATH", fontFolder.getFullPathName().toRawUTF8(), 1);
    FolderOpenings openings (fontFolder);
    ASSERT_TRUE (openings.isWatching()) << "inotify could not watch " << fontFolder.getFullPathName();

    sim::VirtualMidiService service;
    Application::setDeviceEnvironment (app::DeviceEnvironment::scaledOver (service, 0.02));

    // JUCE allows an application object only where it runs as the program.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    auto app = std::make_unique<Application>();
    Closer closer (120000);
    app->initialise ({});
    const auto openedWhileRunning = openings.take();
    app->shutdown();
    app.reset();

    ASSERT_FALSE (closer.timedOut) << "the first search never ended";
    EXPECT_EQ (closer.deviceLine, "Device: Not found");
    ASSERT_GT (closer.firstPaintMs, 0.0) << "the panel was never painted";
    EXPECT_EQ (openedWhileRunning, 0) << "the system's fonts were looked through while the window was built, painted or searched for a pedal";

    // The watch sees the listing when there is one: asked now, JUCE lists the folder.
    if (openedWhileRunning == 0)
    {
        juce::Font::findAllTypefaceNames();
        EXPECT_GT (openings.take(), 0) << "JUCE's font list never read JUCE_FONT_PATH's folder: it was made before the application started, and the check above proves nothing";
    }

    fontFolder.deleteRecursively();
}
