#pragma once

#include "message/BaseMessage.h"

#include <functional>

namespace message
{

/** What every component interface shares: others `post` to it, JUCE delivers
    through `handleMessage` on the message thread, and the component handles the
    message in `processMessage`. A message still queued when its listener is
    destroyed is dropped at delivery (and still freed). */
class Listener : public juce::MessageListener
{
public:
    ~Listener() override = default;

    /** JUCE's delivery hook: hands the same message on to processMessage. */
    void handleMessage (const juce::Message& message) final;

    /** Queues the message for this listener and takes it over. Any thread. A
        handler may post the message it is handling on to another listener. */
    void post (BaseMessage* message);

    /** The component's own handler; switches on the message's type code. */
    virtual void processMessage (const BaseMessage& message) = 0;

    /** Sees every delivery to every listener, just before the handler runs: a
        trace of the whole program's traffic (the run's log, a test's record).
        Added, removed and called on the message thread; with none added a
        delivery costs one test. */
    using DeliveryObserver = std::function<void (const Listener& target, const BaseMessage& message)>;
    /** Returns the handle that removes it again. */
    static int addDeliveryObserver (DeliveryObserver observer);
    static void removeDeliveryObserver (int handle);

protected:
    Listener() = default;

private:
    JUCE_DECLARE_NON_COPYABLE (Listener)
};

/** Posts `message` to `target`, or frees it when there is no target (a partner
    not wired yet, or gone after CloseRequest). */
void postTo (Listener* target, BaseMessage* message);

/** Hands the message being delivered on to `target` (or drops it when there is
    none): JUCE counts references to a message, so the one being handled can
    be queued again. */
void passOn (Listener* target, const BaseMessage& message);

} // namespace message
