#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 4: ask the model for the product sentence. */
class ProductInfoRequest final : public PlainMessage<4>
{
};

} // namespace message
