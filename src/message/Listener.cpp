#include "message/Listener.h"

namespace message
{

void Listener::handleMessage (const juce::Message& message)
{
    if (auto* base = dynamic_cast<const BaseMessage*> (&message))
        processMessage (*base);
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

} // namespace message
