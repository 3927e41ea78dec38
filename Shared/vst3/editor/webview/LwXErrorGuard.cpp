// Xlib through JUCE's own run-time bindings: the module links no X library, JUCE loads libX11
// when it starts its windowing, and the connection is JUCE's.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "LwXErrorGuard.h"

namespace lw::webview
{

namespace
{
    // It only grows: each guard notes the count at its start and reports the difference, so errors
    // inside a nested guard also count for the one around it.
    int errorsIgnored = 0;   // message thread only, like every X call of ours

    int ignoreError (::Display*, ::XErrorEvent*)
    {
        ++errorsIgnored;
        return 0;
    }

    ::Display* juceDisplay()
    {
        // Asking for the display must not start JUCE's windowing; without it, the callers here do
        // nothing or answer false.
        auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowing != nullptr ? windowing->getDisplay() : nullptr;
    }
}

ScopedXErrorsIgnored::ScopedXErrorsIgnored()
{
    auto* dpy = juceDisplay();
    if (dpy == nullptr)
        return;

    auto* x = juce::X11Symbols::getInstance();
    x->xSync (dpy, False);
    // Set only on this path: a null display later tells the destructor that no handler was
    // installed and there is none to put back.
    display = dpy;
    // Read after the sync, which may still deliver earlier errors to an enclosing guard and raise
    // the count.
    errorsBefore = errorsIgnored;
    previous = reinterpret_cast<void*> (x->xSetErrorHandler (ignoreError));
}

ScopedXErrorsIgnored::~ScopedXErrorsIgnored()
{
    if (display == nullptr)
        return;

    auto* x = juce::X11Symbols::getInstance();
    x->xSync (static_cast<::Display*> (display), False);
    // In a nested guard, previous is ignoreError itself, so guards have to end in the reverse
    // order of their making, as local variables do.
    x->xSetErrorHandler (reinterpret_cast<XErrorHandler> (previous));
}

int ScopedXErrorsIgnored::errorsSoFar()
{
    if (display == nullptr)
        return 0;
    // Xlib reports errors late, so the round trip brings in those of calls already made. With 3
    // errors before this scope and 5 now, the answer is 2.
    juce::X11Symbols::getInstance()->xSync (static_cast<::Display*> (display), False);
    return errorsIgnored - errorsBefore;
}

bool isWindowOfProcess (unsigned long window, int pid)
{
    auto* dpy = juceDisplay();
    if (dpy == nullptr || window == 0 || pid <= 0)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    ScopedXErrorsIgnored guard;

    for (int screen = 0; screen < x->xScreenCount (dpy); ++screen)
        if (x->xRootWindow (dpy, screen) == window)
            return false;

    XWindowAttributes attributes {};
    if (x->xGetWindowAttributes (dpy, (::Window) window, &attributes) == 0 || guard.errorsSoFar() != 0)
        return false;

    // True means only look the atom up: if no client has ever named it, no window can carry the
    // property.
    const auto pidAtom = x->xInternAtom (dpy, "_NET_WM_PID", True);
    if (pidAtom == None)
        return false;

    ::Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const auto status = x->xGetWindowProperty (dpy, (::Window) window, pidAtom, 0, 1, False, XA_CARDINAL,
                                               &type, &format, &count, &remaining, &data);

    bool ours = false;
    // A property of another type still returns Success, but with no items, so type, format and
    // count are checked before data is read.
    if (status == Success && guard.errorsSoFar() == 0 && type == XA_CARDINAL && format == 32 && count == 1 && data != nullptr)
        ours = static_cast<long> (*reinterpret_cast<unsigned long*> (data)) == pid;   // 32-bit items come as longs

    // Xlib can hand back a buffer even when the checks above fail, so freeing it depends on the
    // pointer alone.
    if (data != nullptr)
        x->xFree (data);
    return ours;
}

} // namespace lw::webview
