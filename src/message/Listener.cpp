#include "message/Listener.h"

namespace message
{

namespace
{
Listener::DeliveryObserver& deliveryObserver()
{
    static Listener::DeliveryObserver observer;
    return observer;
}
} // namespace

void Listener::setDeliveryObserver (DeliveryObserver observer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    deliveryObserver() = std::move (observer);
}

void Listener::handleMessage (const juce::Message& message)
{
    if (auto* base = dynamic_cast<const BaseMessage*> (&message))
    {
        if (const auto& observer = deliveryObserver())
            observer (*this, *base);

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
    postTo (target, const_cast<BaseMessage*> (&message));
}

} // namespace message
