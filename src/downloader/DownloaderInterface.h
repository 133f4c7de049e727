#pragma once

#include "controller/ControllerIF.h"

namespace downloader
{

/** The component that gets the firmware into the pedal, as the controller sees it. */
class DownloaderInterface : public message::Listener
{
protected:
    explicit DownloaderInterface (controller::ControllerIF* controllerToUse) noexcept : controller (controllerToUse) {}

    /** Where every new message of the downloader goes; not owned. */
    controller::ControllerIF* const controller;
};

} // namespace downloader
