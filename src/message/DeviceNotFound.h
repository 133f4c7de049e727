#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 19: no port pair answered the identity request. */
class DeviceNotFound final : public PlainMessage<19>
{
};

} // namespace message
