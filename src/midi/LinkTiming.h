#pragma once

namespace midi
{

/** The MIDI link's fixed waits, in unscaled milliseconds (the link's pacing
    scales every one). Named once, here: the link runs by them, and the
    transfer, the tests, the benchmark and the simulated pedal read them from
    here. */
struct LinkTiming final
{
    /** The pedal answers the identity request within this time. */
    static constexpr int identityWaitMs = 300;

    /** One poll of an answer wait: sendAndReceive looks for the answer this
        often, up to the number of polls its caller gives. */
    static constexpr int replyPollMs = 10;

    /** How long one send may take before the port counts as stalled (a
        driver that stopped draining). A whole data block leaves a USB-MIDI
        port in milliseconds; a DIN cable would need about 200 ms. */
    static constexpr int sendTimeoutMs = 5000;

    /** The longest answer wait of `polls` polls. */
    [[nodiscard]] static constexpr int replyWaitMs (int polls) noexcept { return polls * replyPollMs; }

    LinkTiming() = delete;
};

} // namespace midi
