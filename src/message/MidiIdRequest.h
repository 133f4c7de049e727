#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 14: ask the model for the pedal model's MIDI id. */
class MidiIdRequest final : public PlainMessage<14>
{
};

} // namespace message
