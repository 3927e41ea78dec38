#include "LwXErrorGuard.h"

#include <dlfcn.h>

namespace lw::webview
{

namespace
{
    // Xlib's types, without its headers (their macros clash with C++ names). The module
    // links no X library: JUCE loads libX11 at run time, and so do we, only if it is there.
    using ErrorHandler = int (*) (void* display, void* event);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    int ignoreError (void*, void*) { return 0; }
}

ScopedXErrorsIgnored::ScopedXErrorsIgnored()
{
    if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD))
    {
        setHandler = ::dlsym (x11, "XSetErrorHandler");
        ::dlclose (x11);   // only drops our extra reference: the library was already loaded
    }

    if (setHandler != nullptr)
        previous = reinterpret_cast<void*> (reinterpret_cast<SetErrorHandler> (setHandler) (ignoreError));
}

ScopedXErrorsIgnored::~ScopedXErrorsIgnored()
{
    if (setHandler != nullptr)
        reinterpret_cast<SetErrorHandler> (setHandler) (reinterpret_cast<ErrorHandler> (previous));
}

} // namespace lw::webview
