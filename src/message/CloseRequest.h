#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 2: end the application. */
class CloseRequest final : public PlainMessage<2>
{
};

} // namespace message
