#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 11: ask the model for the next package of the image. */
class NextPackageRequest final : public PlainMessage<11>
{
};

} // namespace message
