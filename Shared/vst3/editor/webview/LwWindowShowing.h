#pragma once

namespace lw::webview
{

/** Whether an X window and every window above it are mapped: false when a host has unmapped
    (hidden) the window the editor sits in, which the editor's components cannot see. True when
    it cannot be told (no X display, no window). Message thread only. */
bool isNativeWindowViewable (void* nativeWindow);

} // namespace lw::webview
