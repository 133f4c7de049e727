// The computer is kept awake from just before the erase to the update's
// outcome, whichever way the update ends: the request is taken on the
// transfer thread before the first message of the image leaves, and let go
// on the same thread (Windows ties it to the thread that made it) at the
// outcome, even when the thread idles on after it, when the window is closed
// during the blocks, and when an exception ends the thread.

#include <gtest/gtest.h>

#include "message/Messages.h"
#include "midi/Protocol.h"
#include "sim/TestImage.h"
#include "support/MessageLoop.h"
#include "support/UpdateRig.h"

#include <atomic>
#include <iostream>
#include <mutex>

using namespace message;
using midi::Protocol;
using testsupport::UpdateRig;

namespace
{
/** Stands for the system's request to stay awake: writes down each call, the
    thread it came on, and how many messages of the image the link had been
    handed by then. */
class SleepRequests final
{
public:
    struct Call
    {
        bool awake;
        juce::Thread::ThreadID thread;
        /** Messages of the image handed to the link before the call (-1: no link watched yet). */
        int sentBefore;
    };

    downloader::StayAwake::Request request()
    {
        return [this] (bool awake) {
            const auto* const watched = link.load();
            const Call call { awake, juce::Thread::getCurrentThreadId(), watched != nullptr ? watched->sentCount() : -1 };
            const std::lock_guard<std::mutex> sl (lock);
            calls.push_back (call);
        };
    }

    /** Counts the sends of `linkToWatch` from now on; it must outlive the calls. */
    void watch (const sim::CountingLink& linkToWatch) { link = &linkToWatch; }

    [[nodiscard]] std::vector<Call> made() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return calls;
    }

    [[nodiscard]] bool letGo() const
    {
        const auto all = made();
        return ! all.empty() && ! all.back().awake;
    }

private:
    mutable std::mutex lock;
    std::vector<Call> calls;
    std::atomic<const sim::CountingLink*> link { nullptr };
};

/** 100 data blocks: at the pace below the blocks take over a second, long
    enough for a close or a fault to fall among them. */
const testsupport::ImageFirmware& firmware()
{
    static const auto image = testsupport::smallFirmware (100, 40);
    return image;
}

int messagesOfTheImage()
{
    return sim::TestImage::split (firmware().getImageData(), firmware().getImageSize()).size();
}

/** How the update ends. */
enum class Ending
{
    outcome,     ///< the rig lives on after the outcome is shown
    closeAmidst, ///< the program ends (its graph torn down) during the blocks
    thrown,      ///< an exception ends the transfer thread during the blocks
    nothingSent  ///< the pedal held does not answer before the erase
};

struct Case
{
    const char* name;
    bool autoUpdate;
    std::function<void (sim::SimulatedPedal::Config&)> fault;
    Ending ending;
    /** Ending::outcome: the outcome shown is a success. */
    bool confirmed = false;
    /** Ending::outcome: the transfer thread idles on after the outcome. */
    bool threadLivesOn = false;
};

/** The send that throws in the Ending::thrown row: the erase and 9 blocks go out. */
constexpr int throwingSend = 11;
} // namespace

TEST (StayAwake, HeldOnTheTransferThreadFromJustBeforeTheEraseToTheOutcome)
{
    const Case cases[] = {
        { "confirmed", true, {}, Ending::outcome, true },
        { "the pedal never comes back, unattended", true, [] (auto& c) { c.comesBack = false; }, Ending::outcome },
        // Interactive: a failed run's thread idles until the window closes or
        // the next update starts, and the computer may sleep meanwhile.
        { "the pedal unplugged during the blocks, the window left open", false, [] (auto& c) { c.unplugAtBlock = 30; }, Ending::outcome, false, true },
        { "the window closed during the blocks", false, {}, Ending::closeAmidst },
        { "an exception ends the transfer thread during the blocks", false, {}, Ending::thrown },
        { "the pedal held does not answer before the erase", false, {}, Ending::nothingSent },
    };
    const auto messageThread = juce::Thread::getCurrentThreadId();
    const auto imageMessages = messagesOfTheImage();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        SleepRequests requests;
        auto config = testsupport::quickPedal();
        if (c.fault)
            c.fault (config);
        UpdateRig::Options options { 0.1 };
        options.autoUpdate = c.autoUpdate;
        options.stayAwake = requests.request();
        auto rig = std::make_unique<UpdateRig> (firmware(), config, options);
        requests.watch (rig->countingLink);
        if (c.ending == Ending::thrown)
            rig->countingLink.throwAtSend (throwingSend);

        rig->start();
        // The ports held go dead between the search and the click.
        if (c.ending == Ending::nothingSent)
            rig->link.disconnect();
        if (! c.autoUpdate)
            rig->clickUpdate();

        if (c.ending == Ending::nothingSent)
        {
            // The thread reports that it sent nothing, then ends.
            const auto notStarted = [&] {
                const auto statuses = rig->toController (UpdateStatus::typeCode);
                return statuses.size() == 1 && statuses[0].as<UpdateStatus>()->status == UpdateStatus::notStarted;
            };
            ASSERT_TRUE (testsupport::runLoopUntil ([&] { return notStarted() && ! rig->downloader->isThreadRunning(); }, 30000))
                << "the transfer never reported that it did not start, or its thread never ended";
            EXPECT_EQ (rig->countingLink.sentCount(), 0);
            EXPECT_TRUE (requests.made().empty()) << "the computer was kept awake for an update that sent nothing";
            std::cout << "[ case ] " << c.name << " | " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - startMs) << " ms" << std::endl;
            continue;
        }

        if (c.ending == Ending::closeAmidst)
        {
            ASSERT_TRUE (testsupport::runLoopUntil ([&] { return rig->pedal->countReceived (Protocol::dataBlock) >= 3; }, 60000))
                << "the blocks never began";
            // As the program ends: the graph goes, and with it the transfer thread.
            rig.reset();
        }
        else
        {
            ASSERT_TRUE (testsupport::runLoopUntil ([&] { return requests.letGo(); }, 60000))
                << "the request to stay awake was never let go; texts: " << rig->viewTexts().joinIntoString (" | ");
        }

        const auto calls = requests.made();
        ASSERT_EQ (calls.size(), 2u) << "one request, taken and let go";
        EXPECT_TRUE (calls[0].awake);
        EXPECT_FALSE (calls[1].awake);
        EXPECT_EQ (calls[0].sentBefore, 0) << "taken only after the erase had gone out";
        EXPECT_NE (calls[0].thread, messageThread) << "taken on the message thread, not the transfer's";
        EXPECT_EQ (calls[1].thread, calls[0].thread) << "let go on another thread than the one that took it";

        switch (c.ending)
        {
            case Ending::outcome:
                // The outcome is on its way to the controller when the request goes.
                ASSERT_TRUE (rig->runUntilOutcome (30000)) << "no outcome shown";
                EXPECT_EQ (rig->succeeded(), c.confirmed) << rig->viewTexts().joinIntoString (" | ");
                EXPECT_EQ (rig->failed(), ! c.confirmed) << rig->viewTexts().joinIntoString (" | ");
                if (c.confirmed)
                {
                    EXPECT_EQ (calls[1].sentBefore, imageMessages) << "let go before the whole image had gone out";
                }
                if (c.threadLivesOn)
                {
                    EXPECT_TRUE (rig->downloader->isThreadRunning()) << "the thread ended, so the row shows nothing about a request held to its end";
                }
                break;
            case Ending::closeAmidst:
                EXPECT_LT (calls[1].sentBefore, imageMessages) << "the close came after the blocks";
                break;
            case Ending::thrown:
                EXPECT_EQ (calls[1].sentBefore, throwingSend) << "let go before the exception";
                ASSERT_TRUE (testsupport::runLoopUntil ([&] { return ! rig->downloader->isThreadRunning(); }, 30000))
                    << "the transfer thread never ended after the exception";
                // A run that waits for its outcome must get one.
                ASSERT_TRUE (rig->runUntilOutcome (30000)) << "no outcome shown after the exception";
                EXPECT_TRUE (rig->failed()) << rig->viewTexts().joinIntoString (" | ");
                break;
            case Ending::nothingSent:
                break;
        }
        std::cout << "[ case ] " << c.name << " | " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - startMs) << " ms" << std::endl;
    }
}
