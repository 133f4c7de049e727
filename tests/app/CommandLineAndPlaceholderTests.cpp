// What the application decides at its start without a window: the mode its
// command line selects, and whether it refuses a placeholder build.

#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/ObjectGraph.h"
#include "firmware/FirmwareBaseClass.h"
#include "sim/VirtualMidiService.h"

namespace
{
/** A descriptor that says whether it is the placeholder. */
class MarkedFirmware final : public FirmwareBaseClass
{
public:
    // The base class arguments stay fixed, so the flag is the only difference between two
    // descriptors.
    explicit MarkedFirmware (bool placeholderToReport) : FirmwareBaseClass ("Pedal", "1.0", 1), placeholder (placeholderToReport) {}
    bool isPlaceholder() const override { return placeholder; }

private:
    const bool placeholder;
};
} // namespace

TEST (CommandLine, OnlyTheWholeWordSelectsAutoUpdate)
{
    // The option must be the entire line, in upper or lower case: "--AUTOUPDATE" matches, while
    // one trailing space in "--autoupdate " already makes it false.
    const std::pair<const char*, bool> cases[] = {
        { "--autoupdate", true },
        { "--AUTOUPDATE", true },
        { "--AutoUpdate", true },
        { "", false },
        { "--autoupdate x", false },
        { "x --autoupdate", false },
        { "--autoupdate ", false },
        { " --autoupdate", false },
        { "\"--autoupdate \"", false },
        { "-autoupdate", false },
        { "--auto-update", false },
    };

    for (auto& [line, expected] : cases)
        EXPECT_EQ (Application::isAutoUpdate (line), expected) << "'" << line << "'";
}

TEST (Placeholder, IsRefusedOnlyWherePortsMayLeadToARealPedal)
{
    // Declared before the environments built over it, so it is destroyed after them.
    sim::VirtualMidiService service;
    app::DeviceEnvironment juceService;
    const auto virtualService = app::DeviceEnvironment::scaledOver (service, 1.0);
    auto standIn = app::DeviceEnvironment::scaledOver (service, 1.0);
    // Built over the same virtual service as virtualService; this flag alone turns the expected
    // answer for a placeholder from accepted to refused.
    standIn.standsInForRealService = true;

    // Both descriptor kinds meet all three environments, which gives six rows. The environment is
    // held by reference, so its address still identifies juceService in the failure message below.
    const struct
    {
        bool placeholder;
        const app::DeviceEnvironment& environment;
        bool refused;
    } cases[] = {
        { true, juceService, true },
        { true, standIn, true },
        { true, virtualService, false }, // the demo and the tests
        { false, juceService, false },
        { false, standIn, false },
        { false, virtualService, false },
    };

    for (auto& c : cases)
    {
        const auto refusal = app::ObjectGraph::refusalFor (MarkedFirmware (c.placeholder), c.environment);
        EXPECT_EQ (refusal.isNotEmpty(), c.refused) << c.placeholder << " " << (&c.environment == &juceService) << " " << c.environment.standsInForRealService;
    }

    // The wording may change its letter case, but the name FIRMWARE_IMAGE must appear exactly.
    EXPECT_TRUE (app::ObjectGraph::refusalFor (MarkedFirmware (true), juceService).containsIgnoreCase ("no real firmware"));
    EXPECT_TRUE (app::ObjectGraph::refusalFor (MarkedFirmware (true), juceService).contains ("FIRMWARE_IMAGE")) << "it says how to build one";
}
