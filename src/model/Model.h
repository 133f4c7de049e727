#pragma once

#include "model/ModelInterface.h"

class FirmwareBaseClass;

namespace model
{

/** Hands the firmware image out one SysEx message (package) at a time and
    answers the questions about the firmware, always by posting a new message
    to the controller. Runs on the message thread only. */
class Model final : public ModelInterface
{
public:
    /** What the model gives as the firmware's number (SVNNumberRequest). */
    enum SvnSource
    {
        // The descriptor's identifier as decimal text: what the pedal reports
        // once it runs the firmware, and so what confirms an update.
        svnFromFirmwareId,
        // The descriptor's version text.
        svnFromVersion
    };

    /** Neither pointer is owned. Counts the image's packages once and leaves
        the model rewound. `svnSource` chooses what SVNNumberRequest answers. */
    Model (controller::ControllerIF* controllerToUse, const FirmwareBaseClass* firmwareToUse, SvnSource svnSource);
    ~Model() override;

    void processMessage (const message::BaseMessage& message) override;

    /** The bytes from the cursor up to and including the next 0xF7; empty once
        the image is exhausted. Never reads outside the image: bytes at the end
        that no 0xF7 closes are not a package, and end the image. */
    juce::Array<juce::uint8> getNextPackage() override;
    [[nodiscard]] juce::String getProductName() const override;
    [[nodiscard]] juce::String getFirmwareVersion() const override;
    [[nodiscard]] juce::String getFirmwareIdText() const override;
    [[nodiscard]] juce::String getHelpText() const override;
    void rewind() override;

    /** The MIDI id the program looks for a pedal with: the one the image's
        first message carries (midi::Protocol::midiIdOf); 0 for an image too
        short to hold it. */
    [[nodiscard]] static juce::uint16 midiIdOf (const FirmwareBaseClass& descriptor);

private:
    [[nodiscard]] juce::String getProductSentence() const;
    [[nodiscard]] juce::String getSvnNumberText() const;
    /** midiIdOf the model's firmware. */
    [[nodiscard]] juce::uint16 getMidiId() const;

    juce::int32 packageIndex = 0;
    juce::int32 packageCount = 0;
    juce::uint32 bytesServed = 0;
    const FirmwareBaseClass* const firmware;
    const juce::uint8* cursor = nullptr;
    const SvnSource svnSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Model)
};

} // namespace model
