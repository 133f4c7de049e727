/*
 * Checks the route of a posted message from post or postTo to processMessage, and the moment it is
 * destroyed. The listeners of a test write "name:tag" entries to one shared journal, so its order
 * is the delivery order across them, while each message raises a shared counter as it dies.
 * Posting queues the message; the test must then run the message loop before it compares journal
 * and counter. Both are locals held by reference, declared ahead of the listeners so that they
 * outlive them.
 */
#include <gtest/gtest.h>

#include <thread>

#include "message/Listener.h"
#include "message/Messages.h"
#include "support/MessageLoop.h"

using namespace message;

namespace
{
/** A message that counts its own destruction. */
class CountedMessage final : public BaseMessage
{
public:
    CountedMessage (int tagValue, int& destroyedCounter) : BaseMessage (100), tag (tagValue), destroyed (destroyedCounter) {}
    ~CountedMessage() override { ++destroyed; }

    const int tag;
    int& destroyed;
};

/** A listener that writes down what it receives, and may act on it. */
class Recorder final : public message::Listener
{
public:
    explicit Recorder (std::vector<std::string>& journalToUse, std::string nameToUse)
        : journal (journalToUse), name (std::move (nameToUse))
    {
    }

    void processMessage (const BaseMessage& message) override
    {
        // A message of another class is journalled by its type, so a HelpRequest sent to "a" would
        // read "a:0".
        const auto tag = dynamic_cast<const CountedMessage*> (&message) != nullptr
                             ? static_cast<const CountedMessage&> (message).tag
                             : message.type;
        journal.push_back (name + ":" + std::to_string (tag));

        // The hook runs after the journal entry, so whatever it adds comes later. Calling an empty
        // std::function would throw, hence the check.
        if (onMessage)
            onMessage (message);
    }

    std::vector<std::string>& journal;
    const std::string name;
    std::function<void (const BaseMessage&)> onMessage;
};
} // namespace

TEST (MessageDelivery, FollowsPostingOrderAcrossListeners)
{
    std::vector<std::string> journal;
    int destroyed = 0;
    Recorder a (journal, "a"), b (journal, "b");

    a.post (new CountedMessage (1, destroyed));
    b.post (new CountedMessage (2, destroyed));
    a.post (new CountedMessage (3, destroyed));
    b.post (new CountedMessage (4, destroyed));

    EXPECT_TRUE (journal.empty()) << "post must never run the handler itself";
    testsupport::drainMessages();

    // Delivery grouped by listener would give a:1, a:3, b:2, b:4 instead.
    EXPECT_EQ (journal, (std::vector<std::string> { "a:1", "b:2", "a:3", "b:4" }));
    EXPECT_EQ (destroyed, 4);
}

TEST (MessageDelivery, PostToSelfArrivesAfterHandlerAndQueuedMessages)
{
    std::vector<std::string> journal;
    int destroyed = 0;
    Recorder a (journal, "a"), b (journal, "b");

    a.onMessage = [&] (const BaseMessage& m) {
        // Without this test, message 9 would post another 9 on arrival and the loop would not run
        // dry.
        if (static_cast<const CountedMessage&> (m).tag == 1)
        {
            a.post (new CountedMessage (9, destroyed));
            // If post ran the handler directly, "a:9" would stand before this entry.
            journal.push_back ("a:returned");
        }
    };

    a.post (new CountedMessage (1, destroyed));
    b.post (new CountedMessage (2, destroyed));
    testsupport::drainMessages();

    EXPECT_EQ (journal, (std::vector<std::string> { "a:1", "a:returned", "b:2", "a:9" }));
    EXPECT_EQ (destroyed, 3);
}

TEST (MessageDelivery, ForwardedMessageReachesSecondListenerOnceAndIsFreedAfter)
{
    std::vector<std::string> journal;
    int destroyed = 0;
    Recorder first (journal, "first"), second (journal, "second");

    first.onMessage = [&] (const BaseMessage& m) {
        // The same object is queued again, not a copy, so it must survive the end of the delivery
        // it is in.
        second.post (const_cast<BaseMessage*> (&m));
        EXPECT_EQ (destroyed, 0) << "the forwarded message must live until its second delivery";
    };
    // Nothing is freed before its second delivery. JUCE frees a delivered
    // message at once on Linux, and only after the batch of messages it came
    // in on Windows, so by 6's second delivery 5 may be gone or not.
    second.onMessage = [&] (const BaseMessage& m) { EXPECT_LE (destroyed, static_cast<const CountedMessage&> (m).tag - 5); };

    first.post (new CountedMessage (5, destroyed));
    first.post (new CountedMessage (6, destroyed));
    testsupport::drainMessages();

    EXPECT_EQ (journal, (std::vector<std::string> { "first:5", "first:6", "second:5", "second:6" }));
    // Two objects went through four deliveries, yet each is destroyed once.
    EXPECT_EQ (destroyed, 2);
}

TEST (MessageDelivery, MessageForDestroyedListenerIsDroppedAndFreed)
{
    std::vector<std::string> journal;
    int destroyed = 0;
    auto doomed = std::make_unique<Recorder> (journal, "doomed");
    Recorder survivor (journal, "survivor");

    doomed->post (new CountedMessage (1, destroyed));
    survivor.post (new CountedMessage (2, destroyed));
    // Message 1 is still queued here, so the loop meets it after its listener has gone.
    doomed.reset();
    testsupport::drainMessages();

    EXPECT_EQ (journal, (std::vector<std::string> { "survivor:2" }));
    EXPECT_EQ (destroyed, 2);
}

TEST (MessageDelivery, PostToMissingTargetFreesTheMessage)
{
    int destroyed = 0;
    // postTo owns the message even without a target: it is freed before the call returns, with no
    // loop run.
    postTo (nullptr, new CountedMessage (1, destroyed));
    EXPECT_EQ (destroyed, 1);

    std::vector<std::string> journal;
    Recorder target (journal, "t");
    postTo (&target, new CountedMessage (2, destroyed));
    EXPECT_EQ (destroyed, 1);
    testsupport::drainMessages();
    EXPECT_EQ (journal, (std::vector<std::string> { "t:2" }));
    EXPECT_EQ (destroyed, 2);
}

TEST (MessageDelivery, PostingFromAnotherThreadIsDeliveredOnTheMessageThread)
{
    std::vector<std::string> journal;
    int destroyed = 0;
    Recorder a (journal, "a");
    // Starts true and is and-ed at each delivery, so a single one on a wrong thread leaves it
    // false for good.
    std::atomic<bool> onMessageThread { true };
    a.onMessage = [&] (const BaseMessage&) {
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    };

    a.post (new CountedMessage (0, destroyed)); // the weak-reference master is made on the message thread
    testsupport::drainMessages();

    std::thread poster ([&] {
        for (int i = 1; i <= 50; ++i)
            a.post (new CountedMessage (i, destroyed));
    });

    // Handlers run inside this call, on the same thread that reads the journal, so its size needs
    // no lock. An ASSERT here could leave the test before the join, and destroying a joinable
    // std::thread ends the program.
    EXPECT_TRUE (testsupport::runLoopUntil ([&] { return journal.size() == 51; }, 5000));
    poster.join();
    EXPECT_TRUE (onMessageThread);
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ (journal[(size_t) i], "a:" + std::to_string (i));
    EXPECT_EQ (destroyed, 51);
}
