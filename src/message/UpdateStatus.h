#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 21: `status` is 0 succeeded, 1 failed, 2 erasing, 3 updating, 4 not
    started (nothing was sent: the pedal did not answer when the update was
    to begin); other values mean nothing. A failure may carry its `cause`,
    for the verdict that a script and support read; the status line shows
    one failure text whatever the cause. */
class UpdateStatus final : public BaseMessage
{
public:
    static constexpr juce::int32 typeCode = 21;
    static constexpr juce::int32 succeeded = 0;
    static constexpr juce::int32 failed = 1;
    static constexpr juce::int32 erasing = 2;
    static constexpr juce::int32 updating = 3;
    static constexpr juce::int32 notStarted = 4;

    enum class Cause : juce::int32
    {
        unknown,
        /** A send did not complete within its limit: nothing more left the computer. */
        sendStalled,
        /** The transfer thread could not be started: nothing was sent. */
        transferNotStarted,
        /** The pedal's ports left the lists before the last block. */
        portVanished,
        /** The acknowledged transfer: the erase or a block was not acknowledged. */
        notAcknowledged,
        /** The pedal did not come back after its restart. */
        notBack,
        /** More than one pedal answered after the restart. */
        otherPedalsAnswered,
        /** The pedal came back but did not answer the version request. */
        noVersionAnswer,
        /** The pedal held did not answer, or no longer runs its boot loader,
            just before the erase (status `notStarted`). */
        silentBeforeErase,
        /** The transfer thread stopped on an error of its own after the
            erase had gone out. */
        transferError
    };

    explicit UpdateStatus (juce::int32 statusValue, Cause causeValue = Cause::unknown)
        : BaseMessage (typeCode), status (statusValue), cause (causeValue)
    {
    }

    [[nodiscard]] bool equals (const BaseMessage& other) const override
    {
        return samePayload (*this, other, &UpdateStatus::status, &UpdateStatus::cause);
    }

    const juce::int32 status;
    const Cause cause;
};

} // namespace message
