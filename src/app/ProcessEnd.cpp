#include "app/ProcessEnd.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
#include <windows.h>
#include <mmsystem.h>
#include <tlhelp32.h>
#endif

#include <cstdio>
#include <algorithm>
#include <iostream>
#include <vector>

namespace app
{

bool isRunningUnderWine()
{
#if JUCE_WINDOWS
    if (const auto ntdll = GetModuleHandleW (L"ntdll.dll"); ntdll != nullptr)
        return GetProcAddress (ntdll, "wine_get_version") != nullptr;
#endif
    return false;
}

#if JUCE_WINDOWS
namespace
{
/** Wine's ALSA MIDI driver keeps a thread of its own waiting inside the
    driver until the driver is freed, which winmm does only when it is
    unloaded, never at a process's end. Stopped there by the end of the
    process, the thread faults, and the process can die of SIGSEGV before its
    exit code is set. DRV_FREE, the driver's own way to let go, asks that
    thread to end (and returns without waiting for it). Nothing is sent when the driver is not loaded (no MIDI
    system, or another driver). */
void freeWineMidiDriver()
{
    const auto driver = GetModuleHandleW (L"winealsa.drv");

    if (driver == nullptr)
        return;

    using DriverProc = LRESULT (WINAPI*) (DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);
    const auto proc = reinterpret_cast<DriverProc> (reinterpret_cast<void*> (GetProcAddress (driver, "DriverProc")));

    if (proc != nullptr)
        proc (0, nullptr, DRV_FREE, 0, 0);
}
} // namespace
#endif

ThreadsAsked askThreadsToEnd (const wchar_t* threadName, const std::function<void()>& ask, int timeoutMs)
{
    ThreadsAsked result;
#if JUCE_WINDOWS
    // Windows 10's; looked up, as older systems lack it.
    using GetDescription = HRESULT (WINAPI*) (HANDLE, PWSTR*);
    const auto kernel = GetModuleHandleW (L"kernel32.dll");
    const auto getDescription = kernel != nullptr ? reinterpret_cast<GetDescription> (reinterpret_cast<void*> (GetProcAddress (kernel, "GetThreadDescription")))
                                                  : nullptr;

    // Held open from here: a thread that ends in between is still one to see ended.
    std::vector<HANDLE> threads;
    const auto snapshot = getDescription != nullptr ? CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0) : INVALID_HANDLE_VALUE;

    if (snapshot != INVALID_HANDLE_VALUE)
    {
        THREADENTRY32 entry {};
        entry.dwSize = sizeof (entry);

        for (auto more = Thread32First (snapshot, &entry); more; more = Thread32Next (snapshot, &entry))
        {
            if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId())
                continue;

            const auto thread = OpenThread (SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);

            if (thread == nullptr)
                continue;

            PWSTR description = nullptr;
            const bool named = SUCCEEDED (getDescription (thread, &description)) && description != nullptr && lstrcmpW (description, threadName) == 0;
            LocalFree (description);

            if (named)
                threads.push_back (thread);
            else
                CloseHandle (thread);
        }

        CloseHandle (snapshot);
    }

    ask();

    result.found = (int) threads.size();

    if (! threads.empty())
    {
        // At most MAXIMUM_WAIT_OBJECTS at once; there is one such thread.
        const auto count = (DWORD) std::min<size_t> (threads.size(), MAXIMUM_WAIT_OBJECTS);
        const auto waited = WaitForMultipleObjects (count, threads.data(), TRUE, (DWORD) timeoutMs);
        result.allEnded = threads.size() <= MAXIMUM_WAIT_OBJECTS && waited - WAIT_OBJECT_0 < count;

        for (const auto thread : threads)
            CloseHandle (thread);
    }
#else
    juce::ignoreUnused (threadName, timeoutMs);
    ask();
#endif
    return result;
}

int endProcess (int exitCode)
{
#if JUCE_WINDOWS
    if (isRunningUnderWine())
    {
        // The C runtime's buffers are flushed at exit, which this skips: a
        // last line on standard output or error must still reach its pipe.
        std::cout.flush();
        std::cerr.flush();
        std::fflush (nullptr);

        // DRV_FREE only asks the driver's thread to end: it is left to leave
        // the driver before the end of the process stops it there. A thread
        // that does not within the bound is stopped all the same.
        askThreadsToEnd (L"winealsa_midi_notify", freeWineMidiDriver, wineMidiThreadWaitMs);

        // Ends this process, this thread included, with the code as given
        // (-1 as 0xFFFFFFFF, as returning it from the entry point would).
        TerminateProcess (GetCurrentProcess(), (UINT) exitCode);
    }
#endif
    return exitCode;
}

} // namespace app
