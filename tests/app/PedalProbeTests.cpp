// The check that runs before anything starts the real program on the real
// MIDI service, over the virtual service: it must find every pedal that the
// program would find, and send it nothing but identity requests.

#include <gtest/gtest.h>

#include "firmware/FirmwareClass.h"
#include "message/Messages.h"
#include "midi/Protocol.h"
#include "model/Model.h"
#include "sim/ScriptedDevice.h"
#include "sim/SimulatedPedal.h"
#include "support/Bytes.h"
#include "support/MessageLoop.h"
#include "support/PedalProbe.h"
#include "support/RecordingPartners.h"
#include "support/UpdateRig.h"

#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr juce::uint16 pedalId = 0x003A;

/** The devices of one case, on their service. */
struct Scene
{
    sim::VirtualMidiService service;
    std::vector<std::unique_ptr<sim::SimulatedPedal>> pedals;
    std::vector<bool> startedInBootLoader;
    std::vector<std::unique_ptr<sim::ScriptedDevice>> others;

    void addPedal (sim::SimulatedPedal::Config config)
    {
        startedInBootLoader.push_back (config.startsInBootLoader);
        pedals.push_back (std::make_unique<sim::SimulatedPedal> (service, std::move (config)));
    }

    void addOther (const juce::String& name, sim::ScriptedDevice::Rule rule = {})
    {
        others.push_back (std::make_unique<sim::ScriptedDevice> (service, name, std::move (rule)));
    }

    /** Every message each device received, in hex. */
    std::vector<juce::StringArray> receivedByDevice() const
    {
        std::vector<juce::StringArray> all;
        for (const auto& pedal : pedals)
        {
            auto& mine = all.emplace_back();
            for (const auto& r : pedal->getReceived())
                mine.add (testsupport::hex (r.bytes));
        }
        for (const auto& other : others)
        {
            auto& mine = all.emplace_back();
            for (const auto& m : other->getReceived())
                mine.add (testsupport::hex (m));
        }
        return all;
    }
};

sim::SimulatedPedal::Config pedalConfig (bool inBootLoader)
{
    sim::SimulatedPedal::Config config;
    config.midiId = pedalId;
    config.startsInBootLoader = inBootLoader;
    return config;
}

} // namespace

TEST (PedalProbe, FindsEveryPedalTheProgramWouldFindAndSendsOnlyIdentityRequests)
{
    struct Case
    {
        const char* name;
        std::function<void (Scene&)> build;
        juce::StringArray portNames; // of the pedals that answer
    };

    const Case cases[] = {
        { "no ports", [] (Scene&) {}, {} },
        { "a pedal in its boot loader", [] (Scene& s) { s.addPedal (pedalConfig (true)); }, { "VelvetStack42 boot" } },
        { "a pedal running its firmware", [] (Scene& s) { s.addPedal (pedalConfig (false)); }, { "VelvetStack42" } },
        { "a port pair that does not answer", [] (Scene& s) { s.addOther ("Synth"); }, {} },
        { "a pedal behind a pair that does not answer", [] (Scene& s) {
             s.addOther ("Synth");
             s.addPedal (pedalConfig (true));
         },
          { "VelvetStack42 boot" } },
        // Each counts, even where the link would take neither for the one meant.
        { "two pedals", [] (Scene& s) {
             s.addPedal (pedalConfig (true));
             auto second = pedalConfig (false);
             second.name = "VelvetStack42 B";
             s.addPedal (second);
         },
          { "VelvetStack42 boot", "VelvetStack42 B" } },
        // The program looks for its own MIDI id only.
        { "a device that answers for another MIDI id", [] (Scene& s) { s.addOther ("Other pedal", testsupport::answersIdentity (pedalId + 1)); }, {} },
    };

    const auto identityRequest = testsupport::hex (midi::Protocol::makeIdentityRequest (pedalId, midi::Protocol::shortForm));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scene scene;
        c.build (scene);

        // Real time: the link's own identity wait, as the check runs it.
        const auto result = testsupport::probeForPedal (scene.service, pedalId);

        EXPECT_EQ (result.portNames.joinIntoString (" | "), c.portNames.joinIntoString (" | "));
        EXPECT_EQ (result.answered(), ! c.portNames.isEmpty());

        const auto message = testsupport::unplugMessage (result);
        EXPECT_EQ (message.isNotEmpty(), ! c.portNames.isEmpty());
        for (const auto& name : c.portNames)
            EXPECT_TRUE (message.contains ("\"" + name + "\"")) << message;

        ASSERT_TRUE (scene.service.flush()) << "the service never went quiet";
        EXPECT_EQ (scene.service.getOpenCount(), 0) << "the probe left ports open";

        for (const auto& received : scene.receivedByDevice())
        {
            EXPECT_EQ (received.size(), 1) << "every pair is asked once";
            for (const auto& m : received)
                EXPECT_EQ (m, identityRequest) << "only the identity request may reach a device";
        }

        for (size_t i = 0; i < scene.pedals.size(); ++i)
        {
            EXPECT_EQ (scene.pedals[i]->isInBootLoader(), scene.startedInBootLoader[i]);
            EXPECT_FALSE (scene.pedals[i]->hasRestarted());
        }
    }
}

// What RealProgram's SetUp and PedalProbe run, over a virtual service: a pedal
// for the firmware this build carries stops them with the line that says what
// to do; a pedal of another MIDI id is not the program's business.
TEST (PedalProbe, TheCheckStopsForAPedalOfThisBuildsMidiId)
{
    const FirmwareClass firmware;
    const auto buildsId = model::Model::midiIdOf (firmware);

    struct Case
    {
        const char* name;
        bool inBootLoader;
        juce::uint16 midiId;
        juce::String portName; // empty: the check lets the run go on
    };
    const Case cases[] = {
        { "in its boot loader", true, buildsId, firmware.getProductName() + " boot" },
        { "running its firmware", false, buildsId, firmware.getProductName() },
        { "of another MIDI id", true, (juce::uint16) (buildsId ^ 0x0101), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sim::VirtualMidiService service;
        auto config = sim::SimulatedPedal::Config::forFirmware (firmware);
        config.startsInBootLoader = c.inBootLoader;
        config.midiId = c.midiId;
        sim::SimulatedPedal pedal (service, config);

        const auto message = testsupport::checkForPedal (service);

        if (c.portName.isEmpty())
        {
            EXPECT_TRUE (message.isEmpty()) << message;
            continue;
        }

        EXPECT_TRUE (message.startsWith ("unplug the pedal before running the tests")) << message;
        EXPECT_TRUE (message.contains ("\"" + c.portName + "\"")) << message;
        EXPECT_EQ (message.indexOfChar ('\n'), -1) << "one line";
        ASSERT_TRUE (service.flush());
        EXPECT_EQ (pedal.countReceived (midi::Protocol::erase), 0);
        EXPECT_EQ (pedal.countReceived (midi::Protocol::dataBlock), 0);
    }
}

// The check looks for the MIDI id that the program's model hands the link.
TEST (PedalProbe, AsksWithTheMidiIdTheModelAnswers)
{
    const FirmwareClass embedded;
    const testsupport::ImageFirmware other (embedded, { 0xF0, 0x00, 0x5E, 0x17, 0x12, 0x34, midi::Protocol::erase, 0x01, 0xF7 });

    for (const FirmwareBaseClass* firmware : { (const FirmwareBaseClass*) &embedded, (const FirmwareBaseClass*) &other })
    {
        testsupport::Journal journal;
        testsupport::RecordingController controller (journal);
        model::Model model (&controller, firmware, model::Model::svnFromFirmwareId);

        model.post (new message::MidiIdRequest());
        ASSERT_TRUE (testsupport::runLoopUntil ([&] { return ! journal.empty(); }, 10000)) << "the model never answered";

        const auto* answer = journal.front().as<message::MidiIdResponse>();
        ASSERT_NE (answer, nullptr) << journal.front();
        EXPECT_EQ (model::Model::midiIdOf (*firmware), answer->midiId);
    }
    EXPECT_EQ (model::Model::midiIdOf (other), 0x1234) << "bytes 4 and 5 of the image";
}
