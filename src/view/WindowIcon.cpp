#include "view/WindowIcon.h"

namespace view
{

#if JUCE_WINDOWS
void setProductIcon (juce::Component&)
{
}
#else
namespace windowIconData
{
// Compiled in at build time (src/view/CMakeLists.txt).
extern const unsigned char png[];
extern const std::size_t pngSize;
} // namespace windowIconData

juce::Image productIcon()
{
    return juce::ImageCache::getFromMemory (windowIconData::png, (int) windowIconData::pngSize);
}

void setProductIcon (juce::Component& window)
{
    if (auto* peer = window.getPeer())
        peer->setIcon (productIcon());
}
#endif

} // namespace view
