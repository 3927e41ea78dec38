#pragma once

#include <juce_core/juce_core.h>

namespace lw::webview
{

/** Whether an X window and every window above it are mapped: false when a host has unmapped
    (hidden) the window the editor sits in, which the editor's components cannot see. True when
    it cannot be told (no X display, no window). Message thread only. */
bool isNativeWindowViewable (void* nativeWindow);

/** Where the host keeps its keyboard, for the editor to remember and give the keyboard back to:
    the window inside the host's top-level (above nativeWindow) that has the X input focus now,
    when it is not ours. The top-level itself does not replace a window of the host's remembered
    before (still shown): a window manager focuses the top-level on a click in the editor, a
    moment before the host moves the focus back to its own keyboard window. 0 when the focus is
    in no window of the host's and nothing was remembered. Message thread only. */
unsigned long hostFocusWindow (void* nativeWindow, unsigned long remembered);

/** Gives the X input focus back to the host if it is now inside nativeWindow: to hostFocus (the
    host's own focus window, when it is still there), else to the host's top-level (the window
    the window manager manages above nativeWindow). Nothing happens when the focus is elsewhere
    (another program's window stays focused), or when nativeWindow is itself the top-level
    (JUCE then keeps the keys in its own window). Message thread only. */
void giveKeyboardToTopLevel (void* nativeWindow, unsigned long hostFocus);

/** The X resources the desktop set for its programs (the root window's RESOURCE_MANAGER, where
    Xft.dpi lives); empty without an X display. Message thread only. */
juce::String desktopResources();

} // namespace lw::webview
