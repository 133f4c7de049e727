/*
 * Fills the base class's descriptor from the constants linked into the program; the image is
 * pointed to, not copied.
 */
#include "firmware/FirmwareClass.h"

#include "firmware/EmbeddedImage.h"

FirmwareClass::FirmwareClass()
    : FirmwareBaseClass (juce::String::fromUTF8 (firmware::embedded::productName),
                         juce::String::fromUTF8 (firmware::embedded::firmwareVersion),
                         firmware::embedded::firmwareId)
{
    // Assigned in the body because an initialiser list cannot name a base class's members.
    imageData = firmware::embedded::imageData;
    imageSize = firmware::embedded::imageSize;
}

bool FirmwareClass::isPlaceholder() const
{
    return firmware::embedded::isPlaceholder;
}
