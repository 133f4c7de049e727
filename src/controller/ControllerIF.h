#pragma once

#include "message/Listener.h"

namespace controller
{

/** The hub that the view, the model and the downloader post everything to. */
class ControllerIF : public message::Listener
{
public:
    /** The value that becomes the process exit code. */
    [[nodiscard]] virtual juce::int32 getExitCode() const = 0;
};

} // namespace controller
