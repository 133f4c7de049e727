#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 3: start an update (panel, controller) or rewind (model). */
class UpdateRequest final : public PlainMessage<3>
{
};

} // namespace message
