#pragma once

#include <juce_core/juce_core.h>

/** Everything the system knows about the firmware it carries: the product it is
    for, its version text, its identifier (the SVN number that the pedal reports
    once it runs this firmware) and the image. A bare descriptor has no image. */
class FirmwareBaseClass
{
public:
    /** A descriptor without an image: null data, size 0, aux value 0. */
    FirmwareBaseClass (juce::String productNameToUse, juce::String firmwareVersionToUse, juce::int32 firmwareIdToUse);

    /** Releases the strings only; the image is static data. */
    virtual ~FirmwareBaseClass();

    /** First byte of the image, or null when there is none. */
    [[nodiscard]] virtual const juce::uint8* getImageData() const;
    /** Length of the image in bytes; 0 when there is none. */
    [[nodiscard]] virtual juce::uint32 getImageSize() const;

    [[nodiscard]] virtual juce::String getProductName() const;
    virtual void setProductName (juce::String newProductName);
    [[nodiscard]] virtual juce::String getFirmwareVersion() const;
    [[nodiscard]] virtual juce::int32 getFirmwareId() const;

    /** True for the generated placeholder image that development builds carry:
        noise under the product's name, never to be written to a pedal. */
    [[nodiscard]] virtual bool isPlaceholder() const { return false; }

    /** A free integer kept for the descriptor's users; 0 after construction. */
    virtual void setAuxValue (juce::int32 newAuxValue);
    [[nodiscard]] virtual juce::int32 getAuxValue() const;

protected:
    /** Not owned; lives for the whole run. */
    const juce::uint8* imageData = nullptr;
    juce::uint64 imageSize = 0;

private:
    juce::String productName;
    juce::String firmwareVersion;
    juce::int32 firmwareId;
    juce::int32 auxValue = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwareBaseClass)
};
