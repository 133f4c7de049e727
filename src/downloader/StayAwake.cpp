#include "downloader/StayAwake.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
#include <windows.h>
#endif

namespace downloader
{

void StayAwake::systemRequest (bool stayAwake)
{
#if JUCE_WINDOWS
    // ES_CONTINUOUS keeps the state until this thread sets it again; without
    // ES_SYSTEM_REQUIRED the idle timer counts again. The display may sleep.
    SetThreadExecutionState (stayAwake ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) : ES_CONTINUOUS);
#else
    juce::ignoreUnused (stayAwake);
#endif
}

StayAwake::StayAwake (Request requestToUse)
    : request (std::move (requestToUse))
{
    request (true);
}

StayAwake::~StayAwake()
{
    request (false);
}

} // namespace downloader
