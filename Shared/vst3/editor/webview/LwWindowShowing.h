#pragma once

#include <juce_core/juce_core.h>

namespace lw::webview
{

/** Whether an X window and every window above it are mapped: false when a host has unmapped
    (hidden) the window the editor sits in, which the editor's components cannot see. True when
    it cannot be told (no X display, no window). Message thread only. */
bool isNativeWindowViewable (void* nativeWindow);

/** Gives the X input focus to the host's top-level window (the one the window manager
    manages, above nativeWindow) if it is now inside nativeWindow: in a plug-in, where the
    editor's window is a child of the host's, keys then reach the host again. Nothing happens
    when the focus is elsewhere (another program's window stays focused), or when nativeWindow
    is itself the top-level (JUCE then keeps the keys in its own window). Message thread only. */
void giveKeyboardToTopLevel (void* nativeWindow);

/** The X resources the desktop set for its programs (the root window's RESOURCE_MANAGER, where
    Xft.dpi lives); empty without an X display. Message thread only. */
juce::String desktopResources();

} // namespace lw::webview
