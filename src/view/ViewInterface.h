#pragma once

#include "controller/ControllerIF.h"

namespace view
{

/** The user interface as the controller sees it. */
class ViewInterface : public message::Listener
{
protected:
    explicit ViewInterface (controller::ControllerIF* controllerToUse) noexcept : controller (controllerToUse) {}

    /** Where every new message of the view goes; not owned. */
    controller::ControllerIF* const controller;
};

} // namespace view
