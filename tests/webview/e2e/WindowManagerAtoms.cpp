// Kept apart from the tests: Xlib's macros (Status, None, Bool) clash with C++ names.
#include <X11/Xlib.h>

// JUCE 7 looks up window-manager atoms only if they exist and then uses them unchecked: on
// a bare virtual display (no window manager) an atom of 0 reaches the server, and Xlib's
// default error handler ends the process. A window manager would create these atoms; the
// test display has none, so we create them.
void createWindowManagerAtoms()
{
    static const char* names[] = {
        "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
        "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
        "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
    };

    if (auto* display = XOpenDisplay (nullptr))
    {
        // Kept open: the server drops its atoms when its last client leaves.
        for (auto* name : names)
            XInternAtom (display, name, False);
        XSync (display, False);
    }
}
