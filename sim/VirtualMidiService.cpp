#include "sim/VirtualMidiService.h"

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
    };

    struct OpenInput
    {
        juce::String portIdentifier;
        juce::MidiInputCallback* callback = nullptr;
        bool started = false;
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
    std::vector<Port> ports;
    std::vector<OpenInput*> openInputs;
    std::vector<juce::String> openOutputs; // the port of each open output handle
    std::map<EventKey, Event> events;
    juce::uint64 nextSequence = 0;
    int nextPortNumber = 1;
    bool quit = false;

    // Held while an event runs; destroying an input or forgetting an owner
    // takes it, so that afterwards no callback of theirs is running. Stopping
    // an input does not. Recursive so
    // that code running in an event may close ports too.
    std::recursive_mutex deliveryLock;

    Port* findPort (const juce::String& identifier)
    {
        for (auto& port : ports)
            if (port.identifier == identifier)
                return &port;

        return nullptr;
    }

    void schedule (int delayMs, std::function<void()> action, const void* owner)
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            const auto due = Clock::now() + std::chrono::milliseconds (juce::jmax (0, delayMs));
            events.emplace (EventKey{ due, nextSequence++ }, Event{ owner, std::move (action) });
        }

        wake.notify_all();
    }

    void deliverToHost (const juce::String& inputIdentifier, const juce::MidiMessage& message)
    {
        std::vector<juce::MidiInputCallback*> listeners;

        {
            const std::lock_guard<std::mutex> sl (lock);

            if (findPort (inputIdentifier) == nullptr)
                return;

            for (auto* open : openInputs)
                if (open->started && open->portIdentifier == inputIdentifier)
                    listeners.push_back (open->callback);
        }

        // deliveryLock is held: no listener can be closed while it is called.
        for (auto* listener : listeners)
            listener->handleIncomingMidiMessage (nullptr, message);
    }

    void deliverToDevice (const juce::String& outputIdentifier, const juce::MidiMessage& message, double sentAtMs)
    {
        Device* device = nullptr;

        {
            const std::lock_guard<std::mutex> sl (lock);

            if (auto* port = findPort (outputIdentifier))
                device = port->device;
        }

        if (device != nullptr)
            device->receivedFromHost (outputIdentifier, message, sentAtMs);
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
    VirtualInput (std::shared_ptr<VirtualMidiService::Core> serviceCore, const juce::String& portIdentifier, juce::MidiInputCallback* callback)
        : core (std::move (serviceCore))
    {
        state.portIdentifier = portIdentifier;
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
    }

    void start() override
    {
        const std::lock_guard<std::mutex> sl (core->lock);
        state.started = true;
    }

    // As JUCE's ALSA input does: stop only clears a flag, and a callback that
    // is already running goes on; only the destructor waits for it.
    void stop() override
    {
        const std::lock_guard<std::mutex> sl (core->lock);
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
    VirtualOutput (std::shared_ptr<VirtualMidiService::Core> serviceCore, const juce::String& portIdentifier)
        : core (std::move (serviceCore)), identifier (portIdentifier)
    {
        const std::lock_guard<std::mutex> sl (core->lock);
        core->openOutputs.push_back (identifier);
    }

    ~VirtualOutput() override
    {
        const std::lock_guard<std::mutex> sl (core->lock);
        auto& open = core->openOutputs;
        open.erase (std::find (open.begin(), open.end(), identifier));
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const auto sentAtMs = juce::Time::getMillisecondCounterHiRes();
        auto* serviceCore = core.get();
        auto portIdentifier = identifier;

        core->schedule (
            0, [serviceCore, portIdentifier, message, sentAtMs]
            { serviceCore->deliverToDevice (portIdentifier, message, sentAtMs); },
            nullptr);
    }

private:
    std::shared_ptr<VirtualMidiService::Core> core;
    const juce::String identifier;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualOutput)
};
} // namespace

//==============================================================================
VirtualMidiService::VirtualMidiService()
    : core (std::make_shared<Core>())
{
    thread = std::thread ([serviceCore = core]
                          { serviceCore->run(); });
}

VirtualMidiService::~VirtualMidiService()
{
    {
        const std::lock_guard<std::mutex> sl (core->lock);
        core->quit = true;
        core->events.clear();
    }

    core->wake.notify_all();
    thread.join();
}

juce::String VirtualMidiService::addInputPort (const juce::String& name)
{
    const std::lock_guard<std::mutex> sl (core->lock);
    Core::Port port;
    port.name = name;
    port.identifier = "virtual-in-" + juce::String (core->nextPortNumber++);
    port.isInput = true;
    core->ports.push_back (port);
    return port.identifier;
}

juce::String VirtualMidiService::addOutputPort (const juce::String& name, Device* device)
{
    const std::lock_guard<std::mutex> sl (core->lock);
    Core::Port port;
    port.name = name;
    port.identifier = "virtual-out-" + juce::String (core->nextPortNumber++);
    port.device = device;
    core->ports.push_back (port);
    return port.identifier;
}

void VirtualMidiService::removePort (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> sl (core->lock);
    auto& ports = core->ports;
    ports.erase (std::remove_if (ports.begin(), ports.end(), [&] (const Core::Port& p)
                                 { return p.identifier == identifier; }),
                 ports.end());
}

void VirtualMidiService::renamePort (const juce::String& identifier, const juce::String& newName)
{
    const std::lock_guard<std::mutex> sl (core->lock);

    if (auto* port = core->findPort (identifier))
        port->name = newName;
}

void VirtualMidiService::setRefusesToOpen (const juce::String& identifier, bool refuses)
{
    const std::lock_guard<std::mutex> sl (core->lock);

    if (auto* port = core->findPort (identifier))
        port->refusesToOpen = refuses;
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
    return (int)(core->openInputs.size() + core->openOutputs.size());
}

//==============================================================================
void VirtualMidiService::sendToHost (const juce::String& inputIdentifier, const juce::MidiMessage& message, int delayMs)
{
    auto* serviceCore = core.get();
    core->schedule (
        delayMs, [serviceCore, inputIdentifier, message]
        { serviceCore->deliverToHost (inputIdentifier, message); },
        nullptr);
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
    *marker = [serviceCore, done, weakMarker = std::weak_ptr<std::function<void()>> (marker)]
    {
        bool idle = false;

        {
            const std::lock_guard<std::mutex> sl (serviceCore->lock);
            idle = serviceCore->events.empty() || serviceCore->events.begin()->first.first > Clock::now();
        }

        if (idle)
            done->signal();
        else if (auto again = weakMarker.lock())
            serviceCore->schedule (
                0, [again]
                { (*again)(); },
                nullptr);
    };

    core->schedule (
        0, [marker]
        { (*marker)(); },
        nullptr);
    return done->wait ((double)timeoutMs);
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
    {
        const std::lock_guard<std::mutex> sl (core->lock);
        auto* port = core->findPort (identifier);

        if (port == nullptr || ! port->isInput || port->refusesToOpen || callback == nullptr)
            return nullptr;
    }

    return std::make_unique<VirtualInput> (core, identifier, callback);
}

std::unique_ptr<midi::PortLayer::Output> VirtualMidiService::openOutput (const juce::String& identifier)
{
    {
        const std::lock_guard<std::mutex> sl (core->lock);
        auto* port = core->findPort (identifier);

        if (port == nullptr || port->isInput || port->refusesToOpen)
            return nullptr;
    }

    return std::make_unique<VirtualOutput> (core, identifier);
}

} // namespace sim
