#include "app/Application.h"

// The program: the application over JUCE's own MIDI service and real time.
START_JUCE_APPLICATION (Application)
