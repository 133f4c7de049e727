/*
 * Carries messages to listeners through JUCE's queue. Posting queues a reference-counted message;
 * its delivery shows it to the registered observers, then runs the listener's own handler. The
 * observer list is shared by all listeners and has no lock, so it relies on being used on the
 * message thread.
 */
#include "message/Listener.h"

#include <algorithm>
#include <vector>

namespace message
{

namespace
{
struct Observers
{
    std::vector<std::pair<int, Listener::DeliveryObserver>> list;
    // Counts up and is not set back by a removal, so an old handle does not match a later
    // observer.
    int nextHandle = 1;
};

Observers& observers()
{
    static Observers all;
    return all;
}
} // namespace

int Listener::addDeliveryObserver (DeliveryObserver observer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& all = observers();
    all.list.emplace_back (all.nextHandle, std::move (observer));
    return all.nextHandle++;
}

void Listener::removeDeliveryObserver (int handle)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& list = observers().list;
    // An unknown handle changes nothing. An observer removed during a delivery may still see that
    // message, since handleMessage walks a copy.
    list.erase (std::remove_if (list.begin(), list.end(), [handle] (const auto& entry) { return entry.first == handle; }), list.end());
}

void Listener::handleMessage (const juce::Message& message)
{
    if (auto* base = dynamic_cast<const BaseMessage*> (&message))
    {
        // A copy: an observer may add or remove observers.
        if (const auto& list = observers().list; ! list.empty())
            for (const auto& entry : std::vector<std::pair<int, DeliveryObserver>> (list))
                if (entry.second)
                    entry.second (*this, *base);

        processMessage (*base);
    }
}

void Listener::post (BaseMessage* message)
{
    jassert (message != nullptr);
    postMessage (message);
}

void postTo (Listener* target, BaseMessage* message)
{
    // Holding a reference frees the message here when nobody takes it over.
    const juce::Message::Ptr hold (message);

    if (target != nullptr && message != nullptr)
        target->post (message);
}

void passOn (Listener* target, const BaseMessage& message)
{
    // The message must already be held by a reference, as it is during delivery: otherwise
    // postTo's own hold would delete it when target is null.
    postTo (target, const_cast<BaseMessage*> (&message));
}

} // namespace message
