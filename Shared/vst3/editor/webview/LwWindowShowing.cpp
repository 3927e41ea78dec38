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

namespace
{
    ::Window parentOf (::Display* display, ::Window window)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        auto* x = juce::X11Symbols::getInstance();
        if (x->xQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            x->xFree (children);
        return parent == root ? 0 : parent;
    }

    bool hasWmState (::Display* display, ::Window window, ::Atom wmState)
    {
        ::Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        auto* x = juce::X11Symbols::getInstance();
        const auto ok = x->xGetWindowProperty (display, window, wmState, 0, 2, False, AnyPropertyType,
                                               &type, &format, &count, &after, &data) == Success;
        if (data != nullptr)
            x->xFree (data);
        return ok && type != 0;
    }
}

namespace
{
    bool isWithin (::Display* display, ::Window window, ::Window ancestor)
    {
        for (auto w = window; w != 0; w = parentOf (display, w))
            if (w == ancestor)
                return true;
        return false;
    }

    // A window of the host's, shown: inside its top-level, outside ours.
    bool isShownHostWindow (::Display* display, unsigned long window, ::Window top, ::Window own)
    {
        XWindowAttributes attributes {};
        return window != 0 && isWithin (display, (::Window) window, top)
            && ! isWithin (display, (::Window) window, own)
            && juce::X11Symbols::getInstance()->xGetWindowAttributes (display, (::Window) window, &attributes) != 0
            && attributes.map_state == IsViewable;
    }

    // The managed window above ours (the host's; our own in a program of ours), else the last
    // one below the root.
    ::Window topLevelOf (::Display* display, ::Window own)
    {
        auto* x = juce::X11Symbols::getInstance();
        const auto wmState = x->xInternAtom (display, "WM_STATE", True);
        ::Window top = own, managed = 0;
        for (auto w = own; w != 0; w = parentOf (display, w))
        {
            top = w;
            if (managed == 0 && wmState != 0 && hasWmState (display, w, wmState))
                managed = w;
        }
        return managed != 0 ? managed : top;
    }
}

unsigned long hostFocusWindow (void* nativeWindow, unsigned long remembered)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (nativeWindow == nullptr || display == nullptr)
        return remembered;

    const ScopedXErrorsIgnored ignoreErrors;
    const auto own = (::Window) (juce::pointer_sized_uint) nativeWindow;
    ::Window focused = 0;
    int revert = 0;
    juce::X11Symbols::getInstance()->xGetInputFocus (display, &focused, &revert);
    if (focused == 0 || focused == PointerRoot || isWithin (display, focused, own))
        return remembered;

    const auto top = topLevelOf (display, own);
    if (top == own || ! isWithin (display, focused, top))
        return remembered;
    if (focused == top && isShownHostWindow (display, remembered, top, own))
        return remembered;
    return focused;
}

void giveKeyboardToTopLevel (void* nativeWindow, unsigned long hostFocus)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (nativeWindow == nullptr || display == nullptr)
        return;

    const ScopedXErrorsIgnored ignoreErrors;
    auto* x = juce::X11Symbols::getInstance();
    const auto own = (::Window) (juce::pointer_sized_uint) nativeWindow;

    ::Window focused = 0;
    int revert = 0;
    x->xGetInputFocus (display, &focused, &revert);
    if (focused == 0 || focused == PointerRoot || ! isWithin (display, focused, own))
        return;

    // Our own window at the top (the standalone's, or a JUCE host's): JUCE routes its keys
    // itself, through the window it keeps for them.
    const auto top = topLevelOf (display, own);
    if (top == own)
        return;

    // Where the host had its keyboard focus, if that window is still in the host's: hosts keep
    // it in a window of their own beside ours, so that keys go to them even while the pointer
    // rests on the editor (X would give them to the window under the pointer, inside the
    // focused one). Otherwise the host's top-level.
    const bool keep = isShownHostWindow (display, hostFocus, top, own);
    x->xSetInputFocus (display, keep ? (::Window) hostFocus : top, RevertToParent, CurrentTime);
}

juce::String desktopResources()
{
    auto* windowing = juce::XWindowSystem::getInstance();
    auto* display = windowing != nullptr ? windowing->getDisplay() : nullptr;
    if (display == nullptr)
        return {};

    const ScopedXErrorsIgnored ignoreErrors;
    auto* x = juce::X11Symbols::getInstance();
    const auto property = x->xInternAtom (display, "RESOURCE_MANAGER", True);
    if (property == 0)
        return {};

    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    juce::String text;
    if (x->xGetWindowProperty (display, x->xDefaultRootWindow (display), property, 0, 1 << 16, False, XA_STRING,
                               &type, &format, &count, &after, &data) == Success
        && data != nullptr && format == 8)
        text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);
    if (data != nullptr)
        x->xFree (data);
    return text;
}

} // namespace lw::webview
