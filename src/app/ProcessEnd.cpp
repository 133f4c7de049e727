#include "app/ProcessEnd.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
#include <windows.h>
#include <mmsystem.h>
#endif

#include <cstdio>
#include <iostream>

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
    exit code is set. DRV_FREE, the driver's own way to let go, ends that
    thread first. Nothing is sent when the driver is not loaded (no MIDI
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

        freeWineMidiDriver();

        // Ends this process, this thread included, with the code as given
        // (-1 as 0xFFFFFFFF, as returning it from the entry point would).
        TerminateProcess (GetCurrentProcess(), (UINT) exitCode);
    }
#endif
    return exitCode;
}

} // namespace app
