#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 0: the user asked for the help text. */
class HelpRequest final : public PlainMessage<0>
{
};

} // namespace message
