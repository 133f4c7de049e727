#pragma once

#include "controller/ControllerIF.h"

namespace model
{

/** The data side of the updater: the image package by package and the facts
    about the firmware. Only its own handler calls the operations below. */
class ModelInterface : public message::Listener
{
public:
    /** The next whole SysEx message of the image; empty at the end. */
    virtual juce::Array<juce::uint8> getNextPackage() = 0;
    [[nodiscard]] virtual juce::String getProductName() const = 0;
    [[nodiscard]] virtual juce::String getFirmwareVersion() const = 0;
    [[nodiscard]] virtual juce::String getFirmwareIdText() const = 0;
    [[nodiscard]] virtual juce::String getHelpText() const = 0;
    /** Back to the first package of the image. */
    virtual void rewind() = 0;

protected:
    explicit ModelInterface (controller::ControllerIF* controllerToUse) noexcept : controller (controllerToUse) {}

    /** Where every answer of the model goes; not owned. */
    controller::ControllerIF* const controller;
};

} // namespace model
