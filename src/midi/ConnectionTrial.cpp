#include "midi/ConnectionTrial.h"

namespace midi
{

namespace
{
/** A decimal number of one to three digits, as JUCE writes a sequencer's
    client or port number; nothing for anything else. */
std::optional<int> sequencerNumber (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 3 || ! text.containsOnly ("0123456789"))
        return std::nullopt;

    const auto number = text.getIntValue();

    if (number > 255)
        return std::nullopt;

    return number;
}
} // namespace

std::optional<ConnectionTrial::Address> ConnectionTrial::sequencerAddressOf (const juce::String& identifier)
{
    const auto dash = identifier.indexOfChar ('-');

    if (dash < 0)
        return std::nullopt;

    const auto client = sequencerNumber (identifier.substring (0, dash));
    const auto port = sequencerNumber (identifier.substring (dash + 1));

    if (! client.has_value() || ! port.has_value())
        return std::nullopt;

    return Address { *client, *port };
}

#if JUCE_LINUX && JUCE_ALSA
ConnectionTrial::SequencerCalls ConnectionTrial::SequencerCalls::ofLibrary()
{
    SequencerCalls calls;

    calls.open = [] (snd_seq_t** handle) {
        // Output only: nothing is read on the handle, so it needs no input
        // buffer. The name is what a program that lists the sequencer's
        // clients sees for the moment the handle lives.
        const auto opened = snd_seq_open (handle, "default", SND_SEQ_OPEN_OUTPUT, 0);

        if (opened >= 0)
        {
            auto* application = juce::JUCEApplicationBase::getInstance();
            const auto name = (application != nullptr ? application->getApplicationName() : juce::String ("JUCE")) + " port check";
            snd_seq_set_client_name (*handle, name.toRawUTF8());
        }

        return opened;
    };
    calls.createPort = [] (snd_seq_t* handle, unsigned int capabilities) {
        return snd_seq_create_simple_port (handle, "port check", capabilities, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    };
    calls.connectFrom = snd_seq_connect_from;
    calls.connectTo = snd_seq_connect_to;
    calls.disconnectFrom = snd_seq_disconnect_from;
    calls.disconnectTo = snd_seq_disconnect_to;
    calls.close = snd_seq_close;
    return calls;
}

ConnectionTrial::Outcome ConnectionTrial::trySequencer (const juce::String& identifier, Direction direction, const SequencerCalls& calls)
{
    const auto address = sequencerAddressOf (identifier);

    if (! address.has_value())
        return Outcome::notTried;

    snd_seq_t* handle = nullptr;

    if (calls.open (&handle) < 0 || handle == nullptr)
        return Outcome::notTried;

    const auto fromPort = direction == Direction::fromPort;
    // As JUCE's own port for the direction, without the subscription
    // capabilities: nobody else can connect to it, and no list shows it.
    const auto ownPort = calls.createPort (handle, fromPort ? SND_SEQ_PORT_CAP_WRITE : SND_SEQ_PORT_CAP_READ);
    auto outcome = Outcome::notTried;

    if (ownPort >= 0)
    {
        const auto& connect = fromPort ? calls.connectFrom : calls.connectTo;
        const auto& disconnect = fromPort ? calls.disconnectFrom : calls.disconnectTo;

        if (connect (handle, ownPort, address->client, address->port) < 0)
        {
            outcome = Outcome::refused;
        }
        else
        {
            // Closing the handle would undo it as well.
            disconnect (handle, ownPort, address->client, address->port);
            outcome = Outcome::connected;
        }
    }

    // The handle's port goes with it.
    calls.close (handle);
    return outcome;
}
#endif

ConnectionTrial::Outcome ConnectionTrial::tryConnection ([[maybe_unused]] const juce::String& identifier, [[maybe_unused]] Direction direction)
{
#if JUCE_LINUX && JUCE_ALSA
    // Once per process, not at every trial: libasound's calls as functions.
    static const auto calls = SequencerCalls::ofLibrary();
    return trySequencer (identifier, direction, calls);
#else
    return Outcome::notTried;
#endif
}

} // namespace midi
