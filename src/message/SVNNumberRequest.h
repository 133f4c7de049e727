#pragma once

#include "message/BaseMessage.h"

namespace message
{

/** Code 17: ask for an SVN number (model: the image's; downloader: the pedal's). */
class SVNNumberRequest final : public PlainMessage<17>
{
};

} // namespace message
