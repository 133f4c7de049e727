// How the Windows build tells Wine from Windows (app::isRunningUnderWine),
// which decides how the program and the demo end (app::endProcess): under
// Wine with TerminateProcess, on Windows by returning from the entry point.
// The end itself, with its exit codes and last lines, is checked on the demo
// as a whole program (DemoProcessTests, and DemoUnderWine in CMakeLists.txt).

#include <gtest/gtest.h>

#include "app/ProcessEnd.h"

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
