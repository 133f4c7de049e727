/*
 * Plain storage behind the descriptor's getters: the constructor takes the texts and the number,
 * and the image fields stay null and 0 until a derived class sets them.
 */
#include "firmware/FirmwareBaseClass.h"

FirmwareBaseClass::FirmwareBaseClass (juce::String productNameToUse, juce::String firmwareVersionToUse, juce::int32 firmwareIdToUse)
    : productName (std::move (productNameToUse)),
      firmwareVersion (std::move (firmwareVersionToUse)),
      firmwareId (firmwareIdToUse)
{
}

FirmwareBaseClass::~FirmwareBaseClass() = default;

const juce::uint8* FirmwareBaseClass::getImageData() const { return imageData; }

// The cast keeps the low 32 bits of the 64-bit field, so a derived class must set a length below
// 4294967296, which would come back as 0.
juce::uint32 FirmwareBaseClass::getImageSize() const { return static_cast<juce::uint32> (imageSize); }

juce::String FirmwareBaseClass::getProductName() const { return productName; }

void FirmwareBaseClass::setProductName (juce::String newProductName) { productName = std::move (newProductName); }

juce::String FirmwareBaseClass::getFirmwareVersion() const { return firmwareVersion; }

juce::int32 FirmwareBaseClass::getFirmwareId() const { return firmwareId; }

void FirmwareBaseClass::setAuxValue (juce::int32 newAuxValue) { auxValue = newAuxValue; }

juce::int32 FirmwareBaseClass::getAuxValue() const { return auxValue; }
