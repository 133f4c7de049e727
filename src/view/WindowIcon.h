#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

/** Gives a window on the desktop the product's icon, which docks and window
    lists show for it. Only where the window system takes the icon from the
    window (X11); elsewhere the program's own icon serves and this does nothing. */
void setProductIcon (juce::Component& window);

#if ! JUCE_WINDOWS
/** The product's icon as the windows carry it, 128 x 128. */
juce::Image productIcon();
#endif

} // namespace view
