#include "sim/VirtualMidiService.h"

// JUCE's own cutting of a MIDI byte stream into messages, as its backends use it.
#include <juce_audio_basics/midi/juce_MidiDataConcatenator.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace sim
{

using Clock = std::chrono::steady_clock;

//==============================================================================
struct VirtualMidiService::Core
{
    struct Port
    {
        juce::String name;
        juce::String identifier;
        bool isInput = false;
        Device* device = nullptr;
        bool refusesToOpen = false;
        bool stallsSends = false;
        /** Unique for ever, unlike a reused identifier: handles bind to it. */
        juce::uint64 serial = 0;
        /** When the port's line is free again (getMillisecondCounterHiRes). */
        double freeAtMs = 0.0;
        /** The sound card it belongs to, when numbered like ALSA; -1 otherwise. */
        int card = -1;
    };

    struct OpenInput
    {
        juce::String portIdentifier;
        juce::uint64 portSerial = 0;
        juce::MidiInputCallback* callback = nullptr;
        bool started = false;
        // Used on the service's thread only.
        juce::MidiDataConcatenator concatenator { 256 };
    };

    struct Event
    {
        const void* owner = nullptr;
        std::function<void()> action;
    };

    using EventKey = std::pair<Clock::time_point, juce::uint64>;

    // Guards everything below. Never held while device or host code runs.
    mutable std::mutex lock;
    std::condition_variable wake;
    // Woken when a stalling port vanishes or lets go.
    std::condition_variable stallEnded;
    int stalledSends = 0;
    std::vector<Port> ports;
    std::vector<OpenInput*> openInputs;
    std::vector<juce::String> openOutputs; // the port of each open output handle
    std::map<EventKey, Event> events;
    juce::uint64 nextSequence = 0;
    juce::uint64 nextSerial = 1;
    int nextPortNumber = 1;
    bool quit = false;
    bool reusesIdentifiers = false;
    bool numbersLikeAlsa = false;
    bool sendTimesFromMessages = false;
    midi::MidiSystemCheck::Result systemCheck;
    std::map<std::pair<juce::String, bool>, juce::String> vanishedIdentifiers; // by name and direction
    Delivery delivery;

    // The shared input thread (setSharedInputThread), under `lock`.
    enum class InputThread
    {
        none,
        running,
        ending
    };
    int inputThreadEndingMs = 0;
    int startedInputs = 0;
    InputThread inputThread = InputThread::none;
    Clock::time_point inputThreadEndsAt;

    InputThread inputThreadNow()
    {
        if (inputThread == InputThread::ending && Clock::now() >= inputThreadEndsAt)
            inputThread = InputThread::none;

        return inputThread;
    }

    void inputStarted()
    {
        // As the backend's startThread: nothing while the old thread still runs.
        if (++startedInputs == 1 && inputThreadNow() == InputThread::none)
            inputThread = InputThread::running;
    }

    void inputStopped()
    {
        if (--startedInputs == 0 && inputThreadNow() == InputThread::running)
        {
            inputThread = InputThread::ending;
            inputThreadEndsAt = Clock::now() + std::chrono::milliseconds (inputThreadEndingMs);
        }
    }

    void handleClosed()
    {
        // The last handle takes the client with it, and the client waits for its thread.
        if (openInputs.empty() && openOutputs.empty())
            inputThread = InputThread::none;
    }

    bool inputsHeard()
    {
        return inputThreadEndingMs <= 0 || inputThreadNow() == InputThread::running;
    }

    // Held while an event runs; destroying an input or forgetting an owner
    // takes it, so that afterwards no callback of theirs is running. Stopping
    // an input does not. Recursive so
    // that code running in an event may close ports too.
    std::recursive_mutex deliveryLock;

    enum class Direction
    {
        any,
        input,
        output
    };

    /** Numbered like ALSA, a device's input and output share an identifier. */
    Port* findPort (const juce::String& identifier, Direction direction = Direction::any)
    {
        for (auto& port : ports)
            if (port.identifier == identifier && (direction == Direction::any || port.isInput == (direction == Direction::input)))
                return &port;

        return nullptr;
    }

    /** Every port with the identifier: numbered like ALSA, both of a device's. */
    template <typename Change>
    void forEachPort (const juce::String& identifier, Change&& change)
    {
        for (auto& port : ports)
            if (port.identifier == identifier)
                change (port);
    }

    /** When `numBytes` sent on `port` at `startMs` have arrived, with the
        delivery set; the port's line is busy until they have been sent.
        Called with `lock` held. */
    double arrivalOf (Port& port, int numBytes, double startMs) const
    {
        if (delivery.bytesPerSecond <= 0.0 && delivery.latencyMs <= 0.0)
            return startMs;

        auto endMs = startMs;

        if (delivery.bytesPerSecond > 0.0)
        {
            endMs = juce::jmax (startMs, port.freeAtMs) + 1000.0 * numBytes / delivery.bytesPerSecond;
            port.freeAtMs = endMs;
        }

        return endMs + delivery.latencyMs;
    }

    void schedule (double delayMs, std::function<void()> action, const void* owner)
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double, std::milli> (juce::jmax (0.0, delayMs)));
            events.emplace (EventKey { due, nextSequence++ }, Event { owner, std::move (action) });
        }

        wake.notify_all();
    }

    /** The started handles on the port that `serial` names, while it exists. */
    std::vector<OpenInput*> listenersOf (const juce::String& inputIdentifier, juce::uint64 serial)
    {
        std::vector<OpenInput*> listeners;
        const std::lock_guard<std::mutex> sl (lock);
        auto* port = findPort (inputIdentifier, Direction::input);

        if (port == nullptr || port->serial != serial || ! inputsHeard())
            return listeners;

        for (auto* open : openInputs)
            if (open->started && open->portSerial == serial)
                listeners.push_back (open);

        return listeners;
    }

    // deliveryLock is held in both: no listener can be closed while it is called.
    void deliverToHost (const juce::String& inputIdentifier, juce::uint64 serial, const juce::MidiMessage& message)
    {
        for (auto* listener : listenersOf (inputIdentifier, serial))
            listener->callback->handleIncomingMidiMessage (nullptr, message);
    }

    void deliverBytesToHost (const juce::String& inputIdentifier, juce::uint64 serial, const juce::Array<juce::uint8>& bytes, int partBytes)
    {
        const auto part = partBytes > 0 ? partBytes : juce::jmax (1, bytes.size());
        const auto time = juce::Time::getMillisecondCounterHiRes() * 0.001;

        for (auto* listener : listenersOf (inputIdentifier, serial))
            for (int offset = 0; offset < bytes.size(); offset += part)
                listener->concatenator.pushMidiData (bytes.begin() + offset, juce::jmin (part, bytes.size() - offset), time,
                                                     (juce::MidiInput*) nullptr, *listener->callback);
    }

    void deliverToDevice (const juce::String& outputIdentifier, juce::uint64 serial, const juce::MidiMessage& message, double arrivedAtMs)
    {
        Device* device = nullptr;

        {
            const std::lock_guard<std::mutex> sl (lock);

            if (auto* port = findPort (outputIdentifier, Direction::output); port != nullptr && port->serial == serial)
                device = port->device;
        }

        if (device != nullptr)
            device->receivedFromHost (outputIdentifier, message, arrivedAtMs);
    }

    /** Schedules `bytes` for the host on a port, after `delayMs` and the delivery's time. */
    void sendToHost (const juce::String& inputIdentifier, std::function<void (juce::uint64 serial)> deliver, int numBytes, int delayMs)
    {
        juce::uint64 serial = 0;
        double delay = juce::jmax (0, delayMs);

        {
            const std::lock_guard<std::mutex> sl (lock);
            auto* port = findPort (inputIdentifier, Direction::input);

            if (port == nullptr)
                return;

            serial = port->serial;
            const auto now = juce::Time::getMillisecondCounterHiRes();
            delay = arrivalOf (*port, numBytes, now + delay) - now;
        }

        schedule (
            delay, [deliver = std::move (deliver), serial] { deliver (serial); },
            nullptr);
    }

    /** The service thread: runs each event when it falls due. */
    void run()
    {
        for (;;)
        {
            {
                std::unique_lock<std::mutex> sl (lock);

                for (;;)
                {
                    if (quit)
                        return;

                    if (events.empty())
                        wake.wait (sl);
                    else if (const auto due = events.begin()->first.first; due > Clock::now())
                        wake.wait_until (sl, due);
                    else
                        break;
                }
            }

            // Taken before the event leaves the queue, so that forget either
            // removes it or waits for it to finish.
            const std::lock_guard<std::recursive_mutex> running (deliveryLock);
            std::function<void()> action;

            {
                const std::lock_guard<std::mutex> sl (lock);

                if (quit)
                    return;

                if (events.empty() || events.begin()->first.first > Clock::now())
                    continue;

                action = std::move (events.begin()->second.action);
                events.erase (events.begin());
            }

            action();
        }
    }
};

//==============================================================================
namespace
{
class VirtualInput final : public midi::PortLayer::Input
{
public:
    VirtualInput (std::shared_ptr<VirtualMidiService::Core> serviceCore, const juce::String& portIdentifier, juce::uint64 portSerial, juce::MidiInputCallback* callback)
        : core (std::move (serviceCore))
    {
        state.portIdentifier = portIdentifier;
        state.portSerial = portSerial;
        state.callback = callback;

        const std::lock_guard<std::mutex> sl (core->lock);
        core->openInputs.push_back (&state);
    }

    ~VirtualInput() override
    {
        const std::lock_guard<std::recursive_mutex> running (core->deliveryLock);
        const std::lock_guard<std::mutex> sl (core->lock);
        auto& open = core->openInputs;
        open.erase (std::remove (open.begin(), open.end(), &state), open.end());

        if (state.started)
            core->inputStopped();

        core->handleClosed();
    }

    void start() override
    {
        const std::lock_guard<std::mutex> sl (core->lock);

        if (! state.started)
            core->inputStarted();

        state.started = true;
    }

    // As JUCE's ALSA input does: stop only clears a flag, and a callback that
    // is already running goes on; only the destructor waits for it.
    void stop() override
    {
        const std::lock_guard<std::mutex> sl (core->lock);

        if (state.started)
            core->inputStopped();

        state.started = false;
    }

private:
    std::shared_ptr<VirtualMidiService::Core> core;
    VirtualMidiService::Core::OpenInput state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualInput)
};

class VirtualOutput final : public midi::PortLayer::Output
{
public:
    VirtualOutput (std::shared_ptr<VirtualMidiService::Core> serviceCore, const juce::String& portIdentifier, juce::uint64 portSerialToUse)
        : core (std::move (serviceCore)), identifier (portIdentifier), portSerial (portSerialToUse)
    {
        const std::lock_guard<std::mutex> sl (core->lock);
        core->openOutputs.push_back (identifier);
    }

    ~VirtualOutput() override
    {
        const std::lock_guard<std::mutex> sl (core->lock);
        auto& open = core->openOutputs;
        open.erase (std::find (open.begin(), open.end(), identifier));
        core->handleClosed();
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        auto* serviceCore = core.get();

        {
            std::unique_lock<std::mutex> sl (core->lock);
            const auto stalls = [&] {
                auto* port = core->findPort (identifier, VirtualMidiService::Core::Direction::output);
                return ! core->quit && port != nullptr && port->serial == portSerial && port->stallsSends;
            };

            if (stalls())
            {
                ++core->stalledSends;
                core->stallEnded.wait (sl, [&] { return ! stalls(); });
                --core->stalledSends;
            }
        }

        auto sentAtMs = juce::Time::getMillisecondCounterHiRes();

        {
            const std::lock_guard<std::mutex> sl (core->lock);
            if (core->sendTimesFromMessages && message.getTimeStamp() > 0.0)
                sentAtMs = message.getTimeStamp();
        }

        auto arrivedAtMs = sentAtMs;

        {
            const std::lock_guard<std::mutex> sl (core->lock);

            // A vanished port, or one whose identifier went to a new port, carries nothing.
            if (auto* port = core->findPort (identifier, VirtualMidiService::Core::Direction::output); port != nullptr && port->serial == portSerial)
                arrivedAtMs = core->arrivalOf (*port, message.getRawDataSize(), sentAtMs);
        }

        core->schedule (
            arrivedAtMs - sentAtMs, [serviceCore, portIdentifier = identifier, serial = portSerial, message, arrivedAtMs] { serviceCore->deliverToDevice (portIdentifier, serial, message, arrivedAtMs); },
            nullptr);
    }

private:
    std::shared_ptr<VirtualMidiService::Core> core;
    const juce::String identifier;
    const juce::uint64 portSerial;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualOutput)
};
} // namespace

//==============================================================================
VirtualMidiService::VirtualMidiService()
    : core (std::make_shared<Core>())
{
    thread = std::thread ([serviceCore = core] { serviceCore->run(); });
}

VirtualMidiService::~VirtualMidiService()
{
    {
        const std::lock_guard<std::mutex> sl (core->lock);
        core->quit = true;
        core->events.clear();
    }

    core->wake.notify_all();
    core->stallEnded.notify_all();
    thread.join();
}

namespace
{
/** The card a new port joins when ports are numbered like ALSA. */
int alsaCardFor (const VirtualMidiService::Core& core, const juce::String& name, bool isInput)
{
    std::map<int, std::pair<bool, bool>> cards; // card: has an input, has an output

    for (const auto& port : core.ports)
    {
        if (port.card < 0)
            continue;

        auto& directions = cards[port.card];
        (port.isInput ? directions.first : directions.second) = true;
    }

    // The other half of a device being added.
    for (const auto& port : core.ports)
    {
        if (port.card < 0 || port.name != name || port.isInput == isInput)
            continue;

        const auto& directions = cards[port.card];

        if ((isInput ? directions.first : directions.second) == false)
            return port.card;
    }

    int card = 0;

    while (cards.count (card) > 0)
        ++card;

    return card;
}

juce::String alsaIdentifierOf (int card)
{
    return juce::String (16 + 4 * card) + "-0";
}

juce::String identifierFor (VirtualMidiService::Core& core, const juce::String& name, bool isInput)
{
    const auto key = std::make_pair (name, isInput);

    if (core.reusesIdentifiers)
    {
        if (const auto old = core.vanishedIdentifiers.find (key); old != core.vanishedIdentifiers.end())
        {
            auto identifier = old->second;
            core.vanishedIdentifiers.erase (old);

            if (core.findPort (identifier) == nullptr)
                return identifier;
        }
    }

    return (isInput ? "virtual-in-" : "virtual-out-") + juce::String (core.nextPortNumber++);
}
void assignIdentifier (VirtualMidiService::Core& core, VirtualMidiService::Core::Port& port)
{
    if (core.numbersLikeAlsa)
    {
        port.card = alsaCardFor (core, port.name, port.isInput);
        port.identifier = alsaIdentifierOf (port.card);
        return;
    }

    port.identifier = identifierFor (core, port.name, port.isInput);
}
} // namespace

juce::String VirtualMidiService::addInputPort (const juce::String& name)
{
    const std::lock_guard<std::mutex> sl (core->lock);
    Core::Port port;
    port.name = name;
    port.isInput = true;
    assignIdentifier (*core, port);
    port.serial = core->nextSerial++;
    core->ports.push_back (port);
    return port.identifier;
}

juce::String VirtualMidiService::addOutputPort (const juce::String& name, Device* device)
{
    const std::lock_guard<std::mutex> sl (core->lock);
    Core::Port port;
    port.name = name;
    assignIdentifier (*core, port);
    port.device = device;
    port.serial = core->nextSerial++;
    core->ports.push_back (port);
    return port.identifier;
}

void VirtualMidiService::removePort (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> sl (core->lock);

    if (auto* port = core->findPort (identifier))
        core->vanishedIdentifiers[std::make_pair (port->name, port->isInput)] = identifier;

    auto& ports = core->ports;
    ports.erase (std::remove_if (ports.begin(), ports.end(), [&] (const Core::Port& p) { return p.identifier == identifier; }),
                 ports.end());
    core->stallEnded.notify_all();
}

void VirtualMidiService::renamePort (const juce::String& identifier, const juce::String& newName)
{
    const std::lock_guard<std::mutex> sl (core->lock);

    core->forEachPort (identifier, [&] (Core::Port& port) { port.name = newName; });
}

void VirtualMidiService::setRefusesToOpen (const juce::String& identifier, bool refuses)
{
    const std::lock_guard<std::mutex> sl (core->lock);

    core->forEachPort (identifier, [&] (Core::Port& port) { port.refusesToOpen = refuses; });
}

void VirtualMidiService::setStallsSends (const juce::String& identifier, bool stalls)
{
    const std::lock_guard<std::mutex> sl (core->lock);

    core->forEachPort (identifier, [&] (Core::Port& port) { port.stallsSends = stalls; });

    core->stallEnded.notify_all();
}

int VirtualMidiService::getStalledSendCount() const
{
    const std::lock_guard<std::mutex> sl (core->lock);
    return core->stalledSends;
}

void VirtualMidiService::setReusesIdentifiers (bool reuses)
{
    const std::lock_guard<std::mutex> sl (core->lock);
    core->reusesIdentifiers = reuses;
}

void VirtualMidiService::setNumbersLikeAlsa (bool likeAlsa)
{
    const std::lock_guard<std::mutex> sl (core->lock);
    core->numbersLikeAlsa = likeAlsa;
}

void VirtualMidiService::setSystemCheck (const midi::MidiSystemCheck::Result& result)
{
    const std::lock_guard<std::mutex> sl (core->lock);
    core->systemCheck = result;
}

midi::MidiSystemCheck::Result VirtualMidiService::checkSystem()
{
    const std::lock_guard<std::mutex> sl (core->lock);
    return core->systemCheck;
}

void VirtualMidiService::setSendTimesFromMessages (bool fromMessages)
{
    const std::lock_guard<std::mutex> sl (core->lock);
    core->sendTimesFromMessages = fromMessages;
}

void VirtualMidiService::setSharedInputThread (int endingMs)
{
    const std::lock_guard<std::mutex> sl (core->lock);
    core->inputThreadEndingMs = endingMs;
}

void VirtualMidiService::setDelivery (const Delivery& delivery)
{
    const std::lock_guard<std::mutex> sl (core->lock);
    core->delivery = delivery;
}

VirtualMidiService::Delivery VirtualMidiService::Delivery::dinCable()
{
    // 31,250 baud with a start and a stop bit: 3,125 bytes a second; the
    // latency of an interface's buffering is about a millisecond.
    return { 1.0, 3125.0, 0 };
}

VirtualMidiService::Delivery VirtualMidiService::Delivery::usbFullSpeed()
{
    // USB-MIDI 1.0 carries 3 MIDI bytes in a 4-byte event packet; a full-speed
    // bulk endpoint moves one 64-byte packet (16 events, 48 MIDI bytes) per
    // 1 ms frame at best. Small devices and busy hosts rarely fill every
    // frame, so a third of that, 16,000 bytes a second, is taken: still five
    // times what a 599-byte block at the protocol's pace needs. Latency: a
    // frame each way plus the host's scheduling, 2 ms. SysEx reaches the host
    // in the event packets' 3-byte parts, the finest cut a backend can see.
    return { 2.0, 16000.0, 3 };
}

VirtualMidiService::Delivery VirtualMidiService::Delivery::scaled (double scale) const
{
    return { latencyMs * scale, bytesPerSecond > 0.0 ? bytesPerSecond / scale : 0.0, sysExPartBytes };
}

bool VirtualMidiService::hasPort (const juce::String& identifier) const
{
    const std::lock_guard<std::mutex> sl (core->lock);
    return core->findPort (identifier) != nullptr;
}

int VirtualMidiService::getOpenCount (const juce::String& identifier) const
{
    const std::lock_guard<std::mutex> sl (core->lock);
    int count = 0;

    for (auto* open : core->openInputs)
        if (open->portIdentifier == identifier)
            ++count;

    for (const auto& open : core->openOutputs)
        if (open == identifier)
            ++count;

    return count;
}

int VirtualMidiService::getOpenCount() const
{
    const std::lock_guard<std::mutex> sl (core->lock);
    return (int) (core->openInputs.size() + core->openOutputs.size());
}

//==============================================================================
void VirtualMidiService::sendToHost (const juce::String& inputIdentifier, const juce::MidiMessage& message, int delayMs)
{
    int partBytes = 0;

    {
        const std::lock_guard<std::mutex> sl (core->lock);
        partBytes = core->delivery.sysExPartBytes;
    }

    if (partBytes > 0 && message.isSysEx())
    {
        sendBytesToHost (inputIdentifier, juce::Array<juce::uint8> (message.getRawData(), message.getRawDataSize()), delayMs);
        return;
    }

    auto* serviceCore = core.get();
    core->sendToHost (
        inputIdentifier, [serviceCore, inputIdentifier, message] (juce::uint64 serial) { serviceCore->deliverToHost (inputIdentifier, serial, message); },
        message.getRawDataSize(), delayMs);
}

void VirtualMidiService::sendBytesToHost (const juce::String& inputIdentifier, const juce::Array<juce::uint8>& bytes, int delayMs)
{
    int partBytes = 0;

    {
        const std::lock_guard<std::mutex> sl (core->lock);
        partBytes = core->delivery.sysExPartBytes;
    }

    auto* serviceCore = core.get();
    core->sendToHost (
        inputIdentifier, [serviceCore, inputIdentifier, bytes, partBytes] (juce::uint64 serial) { serviceCore->deliverBytesToHost (inputIdentifier, serial, bytes, partBytes); },
        bytes.size(), delayMs);
}

void VirtualMidiService::callAfter (int delayMs, std::function<void()> action, const void* owner)
{
    core->schedule (delayMs, std::move (action), owner);
}

void VirtualMidiService::forget (const void* owner)
{
    if (owner == nullptr)
        return;

    const std::lock_guard<std::recursive_mutex> running (core->deliveryLock);
    const std::lock_guard<std::mutex> sl (core->lock);

    for (auto it = core->events.begin(); it != core->events.end();)
        it = it->second.owner == owner ? core->events.erase (it) : std::next (it);
}

bool VirtualMidiService::flush (int timeoutMs)
{
    auto done = std::make_shared<juce::WaitableEvent>();
    auto* serviceCore = core.get();

    // A marker that runs after everything due before it; when more has fallen
    // due meanwhile (answers scheduled by what ran), it queues itself again.
    auto marker = std::make_shared<std::function<void()>>();
    *marker = [serviceCore, done, weakMarker = std::weak_ptr<std::function<void()>> (marker)] {
        bool idle = false;

        {
            const std::lock_guard<std::mutex> sl (serviceCore->lock);
            idle = serviceCore->events.empty() || serviceCore->events.begin()->first.first > Clock::now();
        }

        if (idle)
            done->signal();
        else if (auto again = weakMarker.lock())
            serviceCore->schedule (
                0, [again] { (*again)(); },
                nullptr);
    };

    core->schedule (
        0, [marker] { (*marker)(); },
        nullptr);
    return done->wait ((double) timeoutMs);
}

//==============================================================================
juce::Array<juce::MidiDeviceInfo> VirtualMidiService::getInputPorts()
{
    const std::lock_guard<std::mutex> sl (core->lock);
    juce::Array<juce::MidiDeviceInfo> list;

    for (const auto& port : core->ports)
        if (port.isInput)
            list.add ({ port.name, port.identifier });

    return list;
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiService::getOutputPorts()
{
    const std::lock_guard<std::mutex> sl (core->lock);
    juce::Array<juce::MidiDeviceInfo> list;

    for (const auto& port : core->ports)
        if (! port.isInput)
            list.add ({ port.name, port.identifier });

    return list;
}

std::unique_ptr<midi::PortLayer::Input> VirtualMidiService::openInput (const juce::String& identifier, juce::MidiInputCallback* callback)
{
    juce::uint64 serial = 0;

    {
        const std::lock_guard<std::mutex> sl (core->lock);
        auto* port = core->findPort (identifier, Core::Direction::input);

        if (port == nullptr || ! port->isInput || port->refusesToOpen || callback == nullptr)
            return nullptr;

        serial = port->serial;
    }

    return std::make_unique<VirtualInput> (core, identifier, serial, callback);
}

std::unique_ptr<midi::PortLayer::Output> VirtualMidiService::openOutput (const juce::String& identifier)
{
    juce::uint64 serial = 0;

    {
        const std::lock_guard<std::mutex> sl (core->lock);
        auto* port = core->findPort (identifier, Core::Direction::output);

        if (port == nullptr || port->isInput || port->refusesToOpen)
            return nullptr;

        serial = port->serial;
    }

    return std::make_unique<VirtualOutput> (core, identifier, serial);
}

} // namespace sim
