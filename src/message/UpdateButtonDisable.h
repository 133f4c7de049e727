#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 7: disable the panel's Update button. */
class UpdateButtonDisable final : public PlainMessage<7>
{
};

} // namespace message
