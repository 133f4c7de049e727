// The MIDI link's input side under arbitrary input.
//
// The fuzzer's bytes are a program. This thread plays the MIDI service's input
// thread: it cuts raw MIDI bytes into messages and partial SysEx the way JUCE
// does (juce::MidiDataConcatenator) and hands them to the link's callback,
// together with well-formed answers, answers with a damaged header, and odd
// messages built directly. A second thread plays the transfer thread and at
// the same time calls sendAndReceive, pollEraseDone, waitForBlockAck and
// disconnect. Checked, besides crashes and AddressSanitizer/UBSan findings:
// - a reply holds only whole data answers of the right manufacturer and MIDI
//   id, delivered in that order, and never more than Midi::maxReplyBytes;
// - a failed sendAndReceive leaves the reply untouched;
// - pollEraseDone and waitForBlockAck never succeed more often than erase-done
//   and acknowledgement answers with the right header arrived;
// - connect finds the pedal when it answers with the right header.

#include "midi/Midi.h"
#include "midi/Protocol.h"

#include <juce_audio_basics/midi/juce_MidiDataConcatenator.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "FuzzMidiInput: %s\n", what);
        std::abort();
    }
}

constexpr juce::uint16 defaultMidiId = 0x003A;
const juce::String portName ("VelvetStack42 boot");

//==============================================================================
/** What was handed to the link: the harness's own judgement of every complete
    message, independent of midi::Protocol. */
class Ledger final
{
public:
    void setMidiId (juce::uint16 id)
    {
        const std::lock_guard<std::mutex> sl (lock);
        midiId = id;
    }

    juce::uint16 getMidiId() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return midiId;
    }

    /** Called before the message reaches the link. */
    void record (const juce::MidiMessage& message)
    {
        const auto* data = message.getSysExData();
        const auto size = message.getSysExDataSize();

        if (! message.isSysEx() || size < 5)
            return;

        const std::lock_guard<std::mutex> sl (lock);

        if (data[0] != 0x00 || data[1] != 0x5E || data[2] != 0x17 || data[3] != (midiId >> 8) || data[4] != (midiId & 0xFF))
            return;

        // The command is message byte 6: the closing F7 for 5 data bytes.
        const auto command = message.getRawData()[6];

        if (command == 0x01)
            return;

        if (command == 0x53)
            ++eraseDoneAnswers;
        else if (command == 0x54)
            ++blockAcks;
        else
            dataAnswers.emplace_back (data, data + size);
    }

    size_t getDataAnswerCount() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return dataAnswers.size();
    }

    /** True when `reply` is a run of whole data answers from `first` on, in
        the order they were delivered (some may be missing). */
    bool isRunOfAnswers (const juce::Array<juce::uint8>& reply, size_t first) const
    {
        const std::lock_guard<std::mutex> sl (lock);
        const auto size = (size_t) reply.size();
        std::vector<bool> reachable (size + 1, false);
        reachable[0] = true;

        for (auto i = first; i < dataAnswers.size(); ++i)
        {
            const auto& answer = dataAnswers[i];

            for (auto position = size; position + 1 > 0; --position)
                if (reachable[position] && position + answer.size() <= size
                    && std::equal (answer.begin(), answer.end(), reply.begin() + position))
                    reachable[position + answer.size()] = true;
        }

        return reachable[size];
    }

    std::atomic<long long> eraseDoneAnswers { 0 }, blockAcks { 0 };

    void clearAnswers()
    {
        const std::lock_guard<std::mutex> sl (lock);
        dataAnswers.clear();
    }

private:
    mutable std::mutex lock;
    juce::uint16 midiId = defaultMidiId;
    std::vector<std::vector<juce::uint8>> dataAnswers;
};

//==============================================================================
/** One input and one output port of one name, delivering as JUCE's ALSA input
    does: stop only stops future deliveries, destruction waits for a running one. */
class FuzzPorts final : public juce::MidiInputCallback,
                        public midi::PortLayer
{
public:
    explicit FuzzPorts (Ledger& ledgerToUse) : ledger (ledgerToUse) {}

    class Input final : public midi::PortLayer::Input
    {
    public:
        Input (FuzzPorts& portsToUse, juce::MidiInputCallback* callbackToUse) : ports (portsToUse)
        {
            const std::lock_guard<std::recursive_mutex> sl (ports.deliveryLock);
            ports.callback = callbackToUse;
        }

        ~Input() override
        {
            const std::lock_guard<std::recursive_mutex> sl (ports.deliveryLock);
            ports.callback = nullptr;
            ports.started = false;
        }

        void start() override { ports.started = true; }
        void stop() override { ports.started = false; }

    private:
        FuzzPorts& ports;
    };

    class Output final : public midi::PortLayer::Output
    {
    public:
        explicit Output (FuzzPorts& portsToUse) : ports (portsToUse) {}

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            // The pedal answers the identity request at once, in the form the
            // current program asks for.
            const auto* raw = message.getRawData();

            if (message.getRawDataSize() >= 8 && raw[6] == midi::Protocol::identityRequest && ports.identityAnswer.has_value())
                ports.deliverMessage (juce::MidiMessage (ports.identityAnswer->data(), (int) ports.identityAnswer->size()));
        }

    private:
        FuzzPorts& ports;
    };

    juce::Array<juce::MidiDeviceInfo> getInputPorts() override { return { { portName, "in" } }; }
    juce::Array<juce::MidiDeviceInfo> getOutputPorts() override { return { { portName, "out" } }; }

    std::unique_ptr<midi::PortLayer::Input> openInput (const juce::String&, juce::MidiInputCallback* callbackToUse) override
    {
        return std::make_unique<Input> (*this, callbackToUse);
    }

    std::unique_ptr<midi::PortLayer::Output> openOutput (const juce::String&) override
    {
        return std::make_unique<Output> (*this);
    }

    /** Raw bytes from the wire, cut as JUCE cuts them. */
    void deliverBytes (const juce::uint8* data, int size)
    {
        const std::lock_guard<std::recursive_mutex> sl (deliveryLock);
        concatenator.pushMidiData (data, size, 0.0, (juce::MidiInput*) nullptr, *this);
    }

    void deliverMessage (const juce::MidiMessage& message)
    {
        const std::lock_guard<std::recursive_mutex> sl (deliveryLock);
        handleIncomingMidiMessage (nullptr, message);
    }

    void deliverPartial (const juce::uint8* data, int size)
    {
        const std::lock_guard<std::recursive_mutex> sl (deliveryLock);
        handlePartialSysexMessage (nullptr, data, size, 0.0);
    }

    void resetWire() { concatenator.reset(); }

    std::optional<std::vector<juce::uint8>> identityAnswer;

    // The concatenator's callback: passes on to the open port's callback while started.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        if (callback != nullptr && started)
        {
            ledger.record (message);
            callback->handleIncomingMidiMessage (source, message);
        }
    }

    void handlePartialSysexMessage (juce::MidiInput* source, const juce::uint8* data, int size, double time) override
    {
        if (callback != nullptr && started)
            callback->handlePartialSysexMessage (source, data, size, time);
    }

private:
    Ledger& ledger;
    std::recursive_mutex deliveryLock;
    juce::MidiInputCallback* callback = nullptr;
    std::atomic<bool> started { false };
    juce::MidiDataConcatenator concatenator { 2048 };
};

//==============================================================================
/** The transfer thread's side: runs queued calls on the link, one at a time. */
class Worker final
{
public:
    Worker() : thread ([this] { run(); }) {}

    ~Worker()
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            quit = true;
        }

        wake.notify_all();
        thread.join();
    }

    void add (std::function<void()> job)
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            jobs.push_back (std::move (job));
        }

        wake.notify_all();
    }

    void waitUntilIdle()
    {
        std::unique_lock<std::mutex> sl (lock);
        idle.wait (sl, [this] { return jobs.empty() && ! busy; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> sl (lock);

        for (;;)
        {
            wake.wait (sl, [this] { return quit || ! jobs.empty(); });

            if (quit)
                return;

            auto job = std::move (jobs.front());
            jobs.pop_front();
            busy = true;
            sl.unlock();
            job();
            sl.lock();
            busy = false;

            if (jobs.empty())
                idle.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> jobs;
    bool busy = false, quit = false;
    std::thread thread;
};

//==============================================================================
/** Reads the fuzzer's bytes; past the end it reads zeros. */
class Program final
{
public:
    Program (const juce::uint8* dataToRead, size_t sizeToRead) : data (dataToRead), size (sizeToRead) {}

    bool atEnd() const { return position >= size; }
    juce::uint8 next() { return position < size ? data[position++] : 0; }

    std::vector<juce::uint8> take (size_t count)
    {
        const auto available = std::min (count, size - std::min (size, position));
        std::vector<juce::uint8> bytes (data + position, data + position + available);
        position += available;
        return bytes;
    }

private:
    const juce::uint8* data;
    size_t size, position = 0;
};

std::vector<juce::uint8> makeAnswer (juce::uint16 midiId, juce::uint8 command, const std::vector<juce::uint8>& payload)
{
    std::vector<juce::uint8> message { 0xF0, 0x00, 0x5E, 0x17, (juce::uint8) (midiId >> 8), (juce::uint8) (midiId & 0xFF), command };

    for (auto byte : payload)
        message.push_back ((juce::uint8) (byte & 0x7F));

    message.push_back (0xF7);
    return message;
}

//==============================================================================
struct Harness
{
    Harness()
    {
        ports.identityAnswer = makeAnswer (defaultMidiId, 0x01, {});
        check (connectAnswered (defaultMidiId), "the pedal was not found at start");
        connected = true;
    }

    /** Connects to a pedal that answers. The identity request goes out on the
        guarded output's own thread and the answer comes back from there, while
        the link waits a thousandth of its identity wait: on a loaded machine
        the answer can miss that, as it could miss a real wait on a slow one.
        Asked again until it is heard, for ten seconds at the most. */
    bool connectAnswered (juce::uint16 midiId)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;

        for (;;)
        {
            if (link.connect (midiId))
                return true;

            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            ports.resetWire();
        }
    }

    /** On the worker: sendAndReceive with its checks. */
    void sendAndReceive (int maxPolls)
    {
        const juce::Array<juce::uint8> untouched { (juce::uint8) 0x12, (juce::uint8) 0x34 };
        auto reply = untouched;
        // At most one answer may have been recorded and not yet handed over.
        const auto recorded = ledger.getDataAnswerCount();
        const auto first = recorded == 0 ? 0 : recorded - 1;

        const auto request = midi::Protocol::makeVersionRequest ((juce::uint16) (link.getMidiIdHigh() << 8 | link.getMidiIdLow()), midi::Protocol::shortForm);

        if (! link.sendAndReceive (request, reply, maxPolls))
        {
            check (reply == untouched, "a failed sendAndReceive changed the reply");
            return;
        }

        check (reply.size() >= midi::Protocol::headerSize, "a reply shorter than an answer's header");
        check (reply.size() <= midi::Midi::maxReplyBytes, "a reply longer than the link keeps");
        check (ledger.isRunOfAnswers (reply, first), "a reply that is not a run of the right device's data answers");
    }

    void pollEraseDone()
    {
        if (link.pollEraseDone())
            ++eraseDoneSeen;

        check (eraseDoneSeen <= ledger.eraseDoneAnswers.load(), "erase done reported more often than the pedal sent it");
    }

    void waitForBlockAck (int timeoutMs)
    {
        if (link.waitForBlockAck (timeoutMs))
            ++blockAcksSeen;

        check (blockAcksSeen <= ledger.blockAcks.load(), "block acknowledged more often than the pedal sent it");
    }

    /** On this thread, with the worker idle: connect for another id, with the
        pedal answering in one of the ways the program chooses. */
    void reconnect (juce::uint16 midiId, juce::uint8 how)
    {
        const auto answerId = how % 4 == 1 ? (juce::uint16) (midiId ^ 0x0001) : midiId;
        auto answer = makeAnswer (answerId, 0x01, {});

        if (how % 4 == 2)
            answer[2] = 0x5F; // another manufacturer

        if (how % 4 == 3)
            ports.identityAnswer.reset();
        else
            ports.identityAnswer = answer;

        ledger.setMidiId (midiId);
        ports.resetWire();
        // Without an answer of the right header a single look is enough: no
        // delay makes a wrong answer right.
        const auto found = how % 4 == 0 ? connectAnswered (midiId) : link.connect (midiId);

        if (how % 4 == 0)
            check (found, "the pedal answered with the right header and was not found");
        else
            check (! found, "found without an identity answer of the right header");

        connected = found;
        ports.identityAnswer = makeAnswer (midiId, 0x01, {});
    }

    Ledger ledger;
    FuzzPorts ports { ledger };
    midi::Midi link { midi::Protocol::shortForm, ports, midi::Pacing (0.001) };
    Worker worker;
    bool connected = false;
    long long eraseDoneSeen = 0, blockAcksSeen = 0;
};

Harness& getHarness()
{
    static Harness harness;
    return harness;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    auto& h = getHarness();
    Program program (data, size);

    if (! h.connected)
        h.reconnect (defaultMidiId, 0);

    h.ports.resetWire();
    h.ledger.clearAnswers();

    // Calls that may sleep cost a millisecond or more each (the link's pauses
    // scaled down as far as they go): two per input keep the rate up.
    constexpr int maxSleepingCalls = 2;
    int sleepingCalls = 0;
    bool reconnected = false;

    for (int op = 0; op < 64 && ! program.atEnd(); ++op)
    {
        const auto kind = program.next();
        const auto midiId = h.ledger.getMidiId();

        switch (kind % 10)
        {
            case 0: // raw MIDI bytes, cut as JUCE cuts them
            {
                const auto bytes = program.take (program.next() % 48);
                h.ports.deliverBytes (bytes.data(), (int) bytes.size());
                break;
            }

            case 1: // an answer from the pedal, possibly in two pieces on the wire
            case 2:
            {
                const auto command = program.next();
                const auto payload = program.take (program.next() % 32);
                const auto answer = makeAnswer (midiId, command & 0x7F, payload);
                const auto split = std::min<size_t> (program.next(), answer.size());
                h.ports.deliverBytes (answer.data(), (int) split);
                h.ports.deliverBytes (answer.data() + split, (int) (answer.size() - split));
                break;
            }

            case 3: // an answer with one header byte damaged
            {
                auto answer = makeAnswer (midiId, program.next() & 0x7F, program.take (program.next() % 8));
                const auto at = (size_t) (1 + program.next() % 5);
                answer[at] = (juce::uint8) (answer[at] ^ (1 + program.next() % 0x7F));
                h.ports.deliverBytes (answer.data(), (int) answer.size());
                break;
            }

            case 4: // a SysEx message built directly, as other services may deliver it
            {
                auto bytes = program.take (program.next() % 24);
                bytes.insert (bytes.begin(), 0xF0);
                h.ports.deliverMessage (juce::MidiMessage (bytes.data(), (int) bytes.size()));
                break;
            }

            case 5: // a part of a long SysEx
            {
                const auto bytes = program.take (program.next() % 24);
                h.ports.deliverPartial (bytes.data(), (int) bytes.size());
                break;
            }

            case 6:
            {
                const auto polls = program.next() % 3;
                if (polls > 0 && ++sleepingCalls > maxSleepingCalls)
                    break;
                h.worker.add ([&h, polls] { h.sendAndReceive (polls); });
                break;
            }

            case 7:
                h.worker.add ([&h] { h.pollEraseDone(); });
                break;

            case 8:
            {
                const auto timeout = program.next() % 2;
                if (timeout > 0 && ++sleepingCalls > maxSleepingCalls)
                    break;
                h.worker.add ([&h, timeout] { h.waitForBlockAck (timeout); });
                break;
            }

            case 9: // the ports go, or the pedal is looked for again under another id
            {
                const auto what = program.next();
                const auto newId = (juce::uint16) ((program.next() << 8) | program.next());

                if (what % 2 == 0)
                {
                    h.worker.add ([&h] { h.link.disconnect(); });
                    h.connected = false;
                }
                else if (! reconnected)
                {
                    reconnected = true;
                    h.worker.waitUntilIdle();
                    h.reconnect (newId, (juce::uint8) (what >> 1));
                }
                break;
            }
        }
    }

    h.worker.waitUntilIdle();
    return 0;
}
