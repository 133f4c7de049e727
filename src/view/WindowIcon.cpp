#include "view/WindowIcon.h"

#if ! JUCE_WINDOWS
// Compiled in at build time (src/view/CMakeLists.txt).
#include "WindowIconData.h"
#endif

namespace view
{

#if JUCE_WINDOWS
void setProductIcon (juce::Component&)
{
}
#else
juce::Image productIcon()
{
    // The one drawing compiled in (src/view/CMakeLists.txt).
    int size = 0;
    const auto* data = windowIconData::getNamedResource (windowIconData::namedResourceList[0], size);
    return juce::ImageCache::getFromMemory (data, size);
}

void setProductIcon (juce::Component& window)
{
    if (auto* peer = window.getPeer())
        peer->setIcon (productIcon());
}
#endif

} // namespace view
