#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <optional>

#if JUCE_LINUX && JUCE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace midi
{

/** Whether a port that the MIDI service lists is really connected when the
    program opens it.

    On Linux JUCE reaches a port through the ALSA sequencer: it creates a port
    of its own and connects it with the one listed, and does not look at what
    the connection returns (JUCE 7.0.5, juce_linux_Midi.cpp,
    AlsaClient::Port::connectWith). The sequencer refuses the connection to a
    USB-MIDI device whose raw MIDI device another program holds (EAGAIN), and
    JUCE then hands back a port that is connected to nothing: it opens, and
    hears and reaches nothing. The trial makes the same connection, for a
    moment, on a sequencer handle of its own, and tells whether it was
    refused, so that such a port counts as one that does not open.

    Elsewhere a port in use by another program does not open at all, and
    nothing is tried.
*/
struct ConnectionTrial final
{
    /** Which way the program's port would be connected. */
    enum class Direction
    {
        /** An input: the program reads from the port. */
        fromPort,
        /** An output: the program writes to the port. */
        toPort
    };

    enum class Outcome
    {
        /** The connection was made (and undone again). */
        connected,
        /** The service refused the connection: the port is of no use now. */
        refused,
        /** Nothing could be tried (no service to ask, an identifier that is
            not the service's): nothing is known against the port. */
        notTried
    };

    /** A trial as the port layer runs it, for the port with JUCE's identifier. */
    using Function = std::function<Outcome (const juce::String& identifier, Direction direction)>;

    /** The trial of this platform: on Linux the sequencer's connection
        (trySequencer with libasound's own calls); elsewhere notTried. */
    [[nodiscard]] static Outcome tryConnection (const juce::String& identifier, Direction direction);

    /** A sequencer port's address: client and port. */
    struct Address
    {
        int client = 0;
        int port = 0;
    };

    /** JUCE's identifier of an ALSA sequencer port, "client-port" in decimal
        (juce_linux_Midi.cpp, getFormattedPortIdentifier), as the two
        numbers; nothing for anything else (the sequencer's numbers fit in a
        byte each). */
    [[nodiscard]] static std::optional<Address> sequencerAddressOf (const juce::String& identifier);

#if JUCE_LINUX && JUCE_ALSA
    /** The sequencer's calls the trial makes, each as libasound's own
        function of that name takes it and answers (negative: an error).
        `open` opens a handle and names its client. */
    struct SequencerCalls
    {
        std::function<int (snd_seq_t** handle)> open;
        std::function<int (snd_seq_t* handle, unsigned int capabilities)> createPort;
        /** snd_seq_connect_from and the like: the handle's own port, the other's client and port. */
        using Connection = std::function<int (snd_seq_t* handle, int ownPort, int client, int port)>;
        Connection connectFrom, connectTo, disconnectFrom, disconnectTo;
        std::function<int (snd_seq_t* handle)> close;

        /** libasound's. */
        [[nodiscard]] static SequencerCalls ofLibrary();
    };

    /** Opens a sequencer handle, creates a port on it that offers no
        subscription (so that no port list, JUCE's included, shows it),
        connects it with the port at `identifier` in `direction`, undoes
        that and closes the handle. Refused when the connection fails;
        notTried when the identifier is no sequencer address, or the handle
        or its port cannot be had. */
    [[nodiscard]] static Outcome trySequencer (const juce::String& identifier, Direction direction, const SequencerCalls& calls);
#endif

    ConnectionTrial() = delete;
};

} // namespace midi
