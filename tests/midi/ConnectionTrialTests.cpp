#include "midi/ConnectionTrial.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace
{
using midi::ConnectionTrial;
using Direction = ConnectionTrial::Direction;
using Outcome = ConnectionTrial::Outcome;

const char* nameOf (Outcome outcome)
{
    switch (outcome)
    {
        case Outcome::connected:
            return "connected";
        case Outcome::refused:
            return "refused";
        case Outcome::notTried:
            return "notTried";
    }
    return "?";
}
} // namespace

// JUCE's ALSA identifiers are "client-port" in decimal; only those name a
// sequencer port. Anything else (Wine's MIDI ports are named by their names)
// is tried on nothing.
TEST (ConnectionTrial, ReadsJucesSequencerIdentifiers)
{
    struct Case
    {
        const char* identifier;
        std::optional<std::pair<int, int>> address;
    };

    const Case cases[] = {
        { "24-0", std::pair { 24, 0 } },
        { "0-1", std::pair { 0, 1 } },
        { "130-254", std::pair { 130, 254 } },
        { "255-255", std::pair { 255, 255 } },
        { "", std::nullopt },
        { "24", std::nullopt },
        { "24-", std::nullopt },
        { "-0", std::nullopt },
        { "24-0-1", std::nullopt },
        { "24--1", std::nullopt },
        { "+24-0", std::nullopt },
        { " 24-0", std::nullopt },
        { "24 -0", std::nullopt },
        { "24-0 ", std::nullopt },
        { "x-0", std::nullopt },
        { "24-1a", std::nullopt },
        { "256-0", std::nullopt },
        { "24-256", std::nullopt },
        { "4294967320-0", std::nullopt },
        { "Quartzline7 boot MIDI 1", std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto address = ConnectionTrial::sequencerAddressOf (c.identifier);
        const auto read = address.has_value() ? std::optional<std::pair<int, int>> (std::pair { address->client, address->port }) : std::nullopt;
        EXPECT_EQ (read, c.address) << '"' << c.identifier << '"';
    }
}

// The machines that run the tests have no sequencer: the trial, which cannot
// open one, must not take that for a port that refused (with no sequencer
// JUCE lists no port, and the search says why elsewhere). Elsewhere than on
// Linux nothing is tried.
TEST (ConnectionTrial, FindsNothingAgainstAPortWhereNoServiceAnswers)
{
#if JUCE_LINUX
    if (juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has an ALSA sequencer: its ports are left alone";
#endif

    for (const auto direction : { Direction::fromPort, Direction::toPort })
        EXPECT_EQ (ConnectionTrial::tryConnection ("24-0", direction), Outcome::notTried);
}

#if JUCE_LINUX && JUCE_ALSA
namespace
{
/** Stands in for libasound: records each call, answers as told. */
struct FakeSequencer
{
    int openResult = 0;
    int portResult = 3;
    int connectResult = 0;
    std::vector<std::string> made;
    // Never dereferenced: only compared with what the trial hands back.
    char handleStandIn = 0;
    snd_seq_t* const handle = reinterpret_cast<snd_seq_t*> (&handleStandIn);

    std::string capabilitiesOf (unsigned int capabilities) const
    {
        if (capabilities == SND_SEQ_PORT_CAP_WRITE)
            return "write";
        if (capabilities == SND_SEQ_PORT_CAP_READ)
            return "read";
        return "capabilities " + std::to_string (capabilities);
    }

    std::string onHandle (snd_seq_t* given) const { return given == handle ? "" : " (another handle)"; }

    ConnectionTrial::SequencerCalls calls()
    {
        ConnectionTrial::SequencerCalls c;
        c.open = [this] (snd_seq_t** out) {
            made.push_back ("open");
            if (openResult >= 0)
                *out = handle;
            return openResult;
        };
        c.createPort = [this] (snd_seq_t* h, unsigned int capabilities) {
            made.push_back ("create port, " + capabilitiesOf (capabilities) + onHandle (h));
            return portResult;
        };
        const auto connection = [this] (const char* what, int result) {
            return [this, what, result] (snd_seq_t* h, int ownPort, int client, int port) {
                made.push_back (std::string (what) + " " + std::to_string (ownPort) + " " + std::to_string (client) + ":" + std::to_string (port) + onHandle (h));
                return result;
            };
        };
        c.connectFrom = connection ("connect from", connectResult);
        c.connectTo = connection ("connect to", connectResult);
        c.disconnectFrom = connection ("disconnect from", 0);
        c.disconnectTo = connection ("disconnect to", 0);
        c.close = [this] (snd_seq_t* h) {
            made.push_back ("close" + onHandle (h));
            return 0;
        };
        return c;
    }
};
} // namespace

// The trial on the sequencer: a port of its own that no list shows, the
// connection JUCE would make in the same direction, undone at once; and
// whatever it opened, closed again (the port watch tries a refused pair about
// once a second: a handle left open at each would soon use up the
// sequencer's clients, JUCE's own included).
TEST (ConnectionTrial, ConnectsOnItsOwnHandleAndLeavesNothingBehind)
{
    struct Case
    {
        const char* what;
        const char* identifier;
        Direction direction;
        int openResult, portResult, connectResult;
        Outcome outcome;
        std::vector<std::string> calls;
    };

    const Case cases[] = {
        { "an input that connects", "24-0", Direction::fromPort, 0, 3, 0, Outcome::connected, { "open", "create port, write", "connect from 3 24:0", "disconnect from 3 24:0", "close" } },
        { "an output that connects", "24-0", Direction::toPort, 0, 3, 0, Outcome::connected, { "open", "create port, read", "connect to 3 24:0", "disconnect to 3 24:0", "close" } },
        { "another client and port", "130-1", Direction::fromPort, 0, 0, 0, Outcome::connected, { "open", "create port, write", "connect from 0 130:1", "disconnect from 0 130:1", "close" } },
        { "an input whose raw MIDI device another program holds", "24-0", Direction::fromPort, 0, 3, -EAGAIN, Outcome::refused, { "open", "create port, write", "connect from 3 24:0", "close" } },
        { "an output whose raw MIDI device another program holds", "24-0", Direction::toPort, 0, 3, -EAGAIN, Outcome::refused, { "open", "create port, read", "connect to 3 24:0", "close" } },
        { "a port gone since the lists were read", "24-0", Direction::toPort, 0, 3, -ENOENT, Outcome::refused, { "open", "create port, read", "connect to 3 24:0", "close" } },
        { "no sequencer to open", "24-0", Direction::fromPort, -ENOENT, 3, 0, Outcome::notTried, { "open" } },
        { "a sequencer closed to this user", "24-0", Direction::toPort, -EACCES, 3, 0, Outcome::notTried, { "open" } },
        { "no port of its own to be had", "24-0", Direction::fromPort, 0, -ENOMEM, 0, Outcome::notTried, { "open", "create port, write", "close" } },
        { "an identifier that names no sequencer port", "Quartzline7 boot MIDI 1", Direction::fromPort, 0, 3, 0, Outcome::notTried, {} },
    };

    for (const auto& c : cases)
    {
        FakeSequencer sequencer;
        sequencer.openResult = c.openResult;
        sequencer.portResult = c.portResult;
        sequencer.connectResult = c.connectResult;

        const auto outcome = ConnectionTrial::trySequencer (c.identifier, c.direction, sequencer.calls());
        EXPECT_STREQ (nameOf (outcome), nameOf (c.outcome)) << c.what;
        EXPECT_EQ (sequencer.made, c.calls) << c.what;
    }
}
#endif
