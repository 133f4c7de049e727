#include "app/Application.h"
#include "app/ProcessEnd.h"
#include "app/SignalWatcher.h"

// The program: the application over JUCE's own MIDI service and real time.
//
// What START_JUCE_APPLICATION (Application) expands to on Windows, Linux and
// the Mac (juce_events/messages/juce_Initialisation.h), with one step more:
// JUCE's main has returned once the application's shutdown has written the
// verdict and let the run log's writer finish, the application has been
// destroyed and JUCE's own objects deleted (its ScopedJuceInitialiser_GUI),
// and what is left is the process's own exit. app::endProcess ends it under
// Wine with TerminateProcess, where Wine's MIDI driver thread would otherwise
// fault at exit (see its comment and docs/windows.md); elsewhere it returns
// the code unchanged.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wmissing-prototypes")
JUCE_CREATE_APPLICATION_DEFINE (Application)

extern "C" JUCE_MAIN_FUNCTION
{
    // A standard error that leads nowhere must not end the run. Calling it
    // links SignalWatcher.cpp, which has it done before the static
    // initialisers already: a debug build writes to standard error from one.
    app::SignalWatcher::ignoreBrokenPipes();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return app::endProcess (juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS));
}
JUCE_END_IGNORE_WARNINGS_GCC_LIKE
