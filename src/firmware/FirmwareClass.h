#pragma once

#include "firmware/FirmwareBaseClass.h"

/** The descriptor of the firmware compiled into this build: its product name,
    version, identifier and image are fixed when the program is built. */
class FirmwareClass final : public FirmwareBaseClass
{
public:
    FirmwareClass();

    /** Decided when the program is built, from the image's content. */
    [[nodiscard]] bool isPlaceholder() const override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwareClass)
};
