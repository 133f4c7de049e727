#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 6: enable the panel's Update button. */
class UpdateButtonEnable final : public PlainMessage<6>
{
};

} // namespace message
