#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "LwWindowShowing.h"
#include "LwXErrorGuard.h"

namespace lw::webview
{

bool isNativeWindowViewable (void* nativeWindow)
{
    if (nativeWindow == nullptr)
        return true;

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return true;

    // The host may destroy its window under us: that is an error to ignore, not to die of.
    const ScopedXErrorsIgnored ignoreErrors;
    XWindowAttributes attributes {};
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display, (::Window) (juce::pointer_sized_uint) nativeWindow, &attributes) == 0)
        return true;

    return attributes.map_state == IsViewable;
}

} // namespace lw::webview
