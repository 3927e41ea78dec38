#pragma once

namespace lw::webview
{

/** While alive, X protocol errors in this process are ignored instead of reaching Xlib's
    default handler, which ends the process. Used around taking down an embedded window
    whose owner (the web-view process) may already be dead: JUCE then talks to a window
    that no longer exists, and inside a plug-in JUCE installs no handler of its own. The
    previous handler (the host's, or none) comes back afterwards. */
class ScopedXErrorsIgnored
{
public:
    ScopedXErrorsIgnored();
    ~ScopedXErrorsIgnored();

    ScopedXErrorsIgnored (const ScopedXErrorsIgnored&) = delete;
    ScopedXErrorsIgnored& operator= (const ScopedXErrorsIgnored&) = delete;

private:
    void* setHandler = nullptr;
    void* previous = nullptr;
};

} // namespace lw::webview
