#pragma once

namespace lw::webview
{

/** While alive, X protocol errors in this process are counted and ignored instead of reaching
    Xlib's default handler, which ends the process. It goes around every call of ours (and of
    JUCE's embedding code made for us) that names the embedded window: that window belongs to
    another process, which may be dead or may have named a window that is not its own, and
    inside a plug-in JUCE installs no handler of its own.

    The handler is Xlib's one for the whole process, so it is held only for the scope: on the
    way in, the connection is synced first, so errors of calls made before reach the handler
    they belong to (the host's, or none); on the way out it is synced again, so every error of
    our calls arrives while ours is installed, and then the previous handler comes back.
    Message thread only. Without an X connection it does nothing. */
class ScopedXErrorsIgnored
{
public:
    ScopedXErrorsIgnored();
    ~ScopedXErrorsIgnored();

    /** How many X errors arrived so far in this scope (the connection synced first). */
    int errorsSoFar();

    ScopedXErrorsIgnored (const ScopedXErrorsIgnored&) = delete;
    ScopedXErrorsIgnored& operator= (const ScopedXErrorsIgnored&) = delete;

private:
    void* display = nullptr;
    void* previous = nullptr;
    int errorsBefore = 0;
};

/** True when window is one that process pid made: a window that exists, is no screen's root,
    and carries pid as its _NET_WM_PID (GTK sets it on every top-level window, the plug among
    them, when it is realised). The root window, a window of the host or of any other program,
    and an id that names nothing all answer false. Message thread only. */
bool isWindowOfProcess (unsigned long window, int pid);

} // namespace lw::webview
