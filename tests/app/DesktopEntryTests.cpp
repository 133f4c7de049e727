// The program's window as a dock sees it: the class that ties it to the
// desktop entry, and its icon. Read from the demo's window (the same
// application and window as the program's).

#include <gtest/gtest.h>

#include "support/ProgramProcess.h"
#include "view/WindowIcon.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>

using testsupport::ProgramProcess;

namespace
{
/** The value of `key` in the desktop entry's [Desktop Entry] group, and how
    often the key appears there. */
std::pair<juce::String, int> desktopEntryValue (const juce::File& entry, const juce::String& key)
{
    juce::String value;
    int count = 0;
    for (auto& line : juce::StringArray::fromLines (entry.loadFileAsString()))
    {
        if (line.startsWith (key + "="))
        {
            value = line.fromFirstOccurrenceOf ("=", false, false);
            ++count;
        }
    }
    return { value, count };
}

/** The one visible window whose title starts with "Firmware Updater" once the
    window manager has taken it on, or 0. */
::Window waitForMainWindow (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < end)
    {
        auto ids = juce::StringArray::fromLines (testsupport::runCommand ("xdotool search --onlyvisible --name '^Firmware Updater' 2>/dev/null").trim());
        ids.removeEmptyStrings();
        if (ids.size() == 1 && testsupport::isManagedByWindowManager (ids[0]))
            return (::Window) ids[0].getLargeIntValue();

        juce::Thread::sleep (50);
    }

    return 0;
}

struct DemoWindow : public ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (testsupport::singleInstanceLockIsFree())
            << "another copy of the updater or its demo is running and holds the single-instance lock; close it and run the tests again";
        ASSERT_NE (display, nullptr) << "no X display";
    }

    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = XOpenDisplay (nullptr);
};
} // namespace

TEST_F (DemoWindow, BelongsToTheDesktopEntryAndCarriesTheProductIcon)
{
    juce::StringPairArray environment;
    environment.set ("FIRMWARE_UPDATER_DEMO_PEDAL", "boot");
    environment.set ("FIRMWARE_UPDATER_DEMO_PACE", "0.02");
    ProgramProcess program (FIRMWARE_UPDATER_DEMO_PATH, {}, environment);

    const auto window = waitForMainWindow (20000);
    ASSERT_NE (window, 0u) << "the demo's window never showed and was taken on by the window manager; visible windows: "
                           << testsupport::runCommand ("xdotool search --onlyvisible --name . getwindowname %@ 2>&1") << "\n"
                           << program.readOutput();

    // A dock ties a window to its desktop entry by the window's class.
    const auto [wmClass, entries] = desktopEntryValue (juce::File (FIRMWARE_UPDATER_DESKTOP_ENTRY), "StartupWMClass");
    EXPECT_EQ (entries, 1) << "StartupWMClass lines in " << FIRMWARE_UPDATER_DESKTOP_ENTRY;
    XClassHint hint {};
    ASSERT_NE (XGetClassHint (display, window, &hint), 0) << "the window has no WM_CLASS";
    const juce::String instanceName (hint.res_name), className (hint.res_class);
    XFree (hint.res_name);
    XFree (hint.res_class);
    EXPECT_EQ (className, wmClass) << "the window's class (instance \"" << instanceName << "\") against the desktop entry's StartupWMClass";
    EXPECT_TRUE (className.isNotEmpty());

    // _NET_WM_ICON: width, height, then one ARGB value a pixel.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    const auto read = XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &left, &data);
    std::vector<unsigned long> icon;
    if (read == Success && data != nullptr && format == 32)
        icon.assign ((unsigned long*) data, (unsigned long*) data + count);
    if (data != nullptr)
        XFree (data);

    const auto expected = view::productIcon();
    ASSERT_TRUE (expected.isValid()) << "the compiled-in icon could not be read";
    ASSERT_GE (icon.size(), 2u) << "the window has no _NET_WM_ICON";
    ASSERT_EQ (icon[0], (unsigned long) expected.getWidth());
    ASSERT_EQ (icon[1], (unsigned long) expected.getHeight());
    ASSERT_EQ (icon.size(), 2u + (size_t) (expected.getWidth() * expected.getHeight()));

    int differing = 0, opaque = 0;
    for (int y = 0; y < expected.getHeight(); ++y)
    {
        for (int x = 0; x < expected.getWidth(); ++x)
        {
            const auto shown = (juce::uint32) icon[2 + (size_t) (y * expected.getWidth() + x)];
            differing += shown != expected.getPixelAt (x, y).getARGB() ? 1 : 0;
            opaque += (shown >> 24) == 0xff ? 1 : 0;
        }
    }
    EXPECT_EQ (differing, 0) << "pixels of the window's icon that are not the product icon's";
    EXPECT_GT (opaque, expected.getWidth() * expected.getHeight() / 2) << "the product icon is mostly drawn, not a blank";

    ASSERT_TRUE (program.sendSignal (SIGTERM));
    EXPECT_TRUE (program.waitForExit (20000).has_value()) << "the demo did not end on SIGTERM";
}
