// How the Windows build tells Wine from Windows (app::isRunningUnderWine),
// which decides how the program and the demo end (app::endProcess): under
// Wine with TerminateProcess, on Windows by returning from the entry point;
// and how that end lets a thread it has asked to end leave first
// (app::askThreadsToEnd), as it does for Wine's MIDI driver's.
// The end itself, with its exit codes and last lines, is checked on the demo
// as a whole program (DemoProcessTests, and DemoUnderWine in CMakeLists.txt).

#include <gtest/gtest.h>

#include "app/ProcessEnd.h"

#include <juce_core/juce_core.h>

#include <windows.h>

TEST (ProcessEnd, TellsWineFromWindowsAsTheRegistrySays)
{
    // Wine's prefix carries a key of Wine's own, which Windows has not: a
    // sign apart from the ntdll export that the program looks for.
    HKEY key = nullptr;
    const bool wineKey = RegOpenKeyExW (HKEY_LOCAL_MACHINE, L"Software\\Wine", 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (wineKey)
        RegCloseKey (key);

    EXPECT_EQ (app::isRunningUnderWine(), wineKey)
        << (wineKey ? "the registry is Wine's, but ntdll.dll was not taken for Wine's"
                    : "the registry is not Wine's, but ntdll.dll was taken for Wine's");
}

namespace
{
/** A thread of this process with a name of its own, that ends once its
    event is set (or is ended by the test at its end, when `ask` never sets it). */
class NamedThread final
{
public:
    explicit NamedThread (const wchar_t* name) : asked (CreateEventW (nullptr, TRUE, FALSE, nullptr)), named (CreateEventW (nullptr, TRUE, FALSE, nullptr))
    {
        thread = CreateThread (nullptr, 0, &NamedThread::run, this, 0, nullptr);
        // Windows 10's (and Wine's): looked up, as the program looks up its reader.
        using SetDescription = HRESULT (WINAPI*) (HANDLE, PCWSTR);
        if (const auto set = reinterpret_cast<SetDescription> (reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"kernel32.dll"), "SetThreadDescription"))))
            set (thread, name);
        SetEvent (named);
    }

    ~NamedThread()
    {
        SetEvent (asked);
        WaitForSingleObject (thread, INFINITE);
        CloseHandle (thread);
        CloseHandle (named);
        CloseHandle (asked);
    }

    void ask() { SetEvent (asked); }
    [[nodiscard]] bool hasEnded() const { return WaitForSingleObject (thread, 0) == WAIT_OBJECT_0; }

private:
    static DWORD WINAPI run (void* self)
    {
        auto& t = *static_cast<NamedThread*> (self);
        WaitForSingleObject (t.named, INFINITE);
        WaitForSingleObject (t.asked, INFINITE);
        return 0;
    }

    HANDLE asked, named, thread = nullptr;
};
} // namespace

TEST (ProcessEnd, WaitsABoundedTimeForTheThreadsItAskedToEnd)
{
    struct Case
    {
        const char* what;
        bool endsWhenAsked;
    };

    for (const auto& c : { Case { "a thread that ends when asked", true }, Case { "a thread that never ends", false } })
    {
        SCOPED_TRACE (c.what);
        NamedThread thread (L"process-end test thread");
        constexpr int boundMs = 300;

        const auto before = juce::Time::getMillisecondCounterHiRes();
        const auto asked = app::askThreadsToEnd (
            L"process-end test thread",
            [&] {
                if (c.endsWhenAsked)
                    thread.ask();
            },
            c.endsWhenAsked ? 60000 : boundMs);
        const auto waitedMs = juce::Time::getMillisecondCounterHiRes() - before;

        EXPECT_EQ (asked.found, 1) << "the thread was not found by its name";
        EXPECT_EQ (asked.allEnded, c.endsWhenAsked);

        if (c.endsWhenAsked)
        {
            EXPECT_TRUE (thread.hasEnded()) << "returned before the thread had ended";
        }
        else
        {
            // A lower bound only: the wait was not skipped.
            EXPECT_GE (waitedMs, boundMs / 2.0) << "it did not wait for the thread";
            EXPECT_FALSE (thread.hasEnded());
        }
    }

    // No thread of that name: the request is made all the same, and nothing waited for.
    bool askedAtAll = false;
    const auto none = app::askThreadsToEnd (
        L"no thread carries this name", [&] { askedAtAll = true; }, 60000);
    EXPECT_TRUE (askedAtAll);
    EXPECT_EQ (none.found, 0);
    EXPECT_TRUE (none.allEnded);
}
