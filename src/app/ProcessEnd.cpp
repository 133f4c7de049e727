#include "app/ProcessEnd.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
#include <windows.h>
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

        // Ends this process, this thread included, with the code as given
        // (-1 as 0xFFFFFFFF, as returning it from the entry point would).
        TerminateProcess (GetCurrentProcess(), (UINT) exitCode);
    }
#endif
    return exitCode;
}

} // namespace app
