// Asks the operating system's MIDI ports, with identity requests only, whether
// a pedal answers to this build's MIDI id. Run before anything starts the real
// program: a pedal that answers could be erased by it.
//
// Exit code 0: no pedal answered. 1: one or more did; the line says so and
// names their ports.

#include "support/PedalProbe.h"

#include <iostream>

int main()
{
    const auto message = testsupport::checkForPedalOnRealMidiService();

    if (message.isNotEmpty())
    {
        std::cerr << message << std::endl;
        return 1;
    }

    std::cout << "no pedal answers on this machine's MIDI ports" << std::endl;
    return 0;
}
