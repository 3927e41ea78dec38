// Kept apart from the tests: Xlib's macros (Status, None, Bool) clash with C++ names.
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace xwindows
{

struct Rect { unsigned long id; int x, y, w, h; };

namespace
{
    Display* display()
    {
        static Display* d = XOpenDisplay (nullptr);
        return d;
    }

    void collect (Display* d, Window w, std::vector<Rect>& out)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (! XQueryTree (d, w, &root, &parent, &children, &count))
            return;
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes a {};
            if (XGetWindowAttributes (d, children[i], &a) && a.map_state == IsViewable)
            {
                int x = 0, y = 0;
                Window child = 0;
                XTranslateCoordinates (d, children[i], root, 0, 0, &x, &y, &child);
                out.push_back ({ children[i], x, y, a.width, a.height });
            }
            collect (d, children[i], out);
        }
        if (children != nullptr)
            XFree (children);
    }
}

// Every viewable window under the given one, all levels, with its place on the screen.
std::vector<Rect> viewableDescendants (unsigned long window)
{
    std::vector<Rect> out;
    if (auto* d = display())
    {
        XSync (d, False);
        collect (d, (Window) window, out);
    }
    return out;
}

// Viewable windows straight under the root: a pop-up menu would be one more.
int viewableTopLevels()
{
    int n = 0;
    if (auto* d = display())
    {
        XSync (d, False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count))
        {
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes a {};
                if (XGetWindowAttributes (d, children[i], &a) && a.map_state == IsViewable)
                    ++n;
            }
            if (children != nullptr)
                XFree (children);
        }
    }
    return n;
}

// A host's own top-level window, as a plug-in host makes one to put an editor in: plain X, on
// its own connection, listening for the keys that reach it.
unsigned long makeHostWindow (int width, int height)
{
    auto* d = display();
    if (d == nullptr)
        return 0;
    const auto w = XCreateSimpleWindow (d, DefaultRootWindow (d), 50, 50, (unsigned) width, (unsigned) height, 0, 0, 0x202020);
    XStoreName (d, w, "plug-in host");
    XSelectInput (d, w, KeyPressMask | StructureNotifyMask);
    XMapWindow (d, w);
    XSync (d, False);
    return w;
}

// The host's keyboard window inside it, beside the editor (as GTK keeps one).
unsigned long makeKeyboardWindow (unsigned long window)
{
    auto* d = display();
    if (d == nullptr)
        return 0;
    XSetWindowAttributes a {};
    a.event_mask = KeyPressMask;
    const auto f = XCreateWindow (d, (Window) window, -1, -1, 1, 1, 0, 0, InputOnly, nullptr, CWEventMask, &a);
    XMapWindow (d, f);
    XSync (d, False);
    return f;
}

void focus (unsigned long window)
{
    if (auto* d = display())
    {
        XSetInputFocus (d, (Window) window, RevertToParent, CurrentTime);
        XSync (d, False);
    }
}

// The window that has the keyboard now.
unsigned long inputFocus()
{
    auto* d = display();
    if (d == nullptr)
        return 0;
    Window focused = 0;
    int revert = 0;
    XGetInputFocus (d, &focused, &revert);
    return focused;
}

void destroyHostWindow (unsigned long window)
{
    if (auto* d = display())
    {
        XDestroyWindow (d, (Window) window);
        XSync (d, False);
    }
}

// The keys that reached the host's window since the last call, as key names.
std::vector<std::string> keysReachingHost (unsigned long window)
{
    std::vector<std::string> keys;
    auto* d = display();
    if (d == nullptr)
        return keys;
    XSync (d, False);
    XEvent e;
    while (XCheckWindowEvent (d, (Window) window, KeyPressMask, &e))
    {
        const auto sym = XLookupKeysym (&e.xkey, 0);
        const char* name = XKeysymToString (sym);
        keys.push_back (std::string ((e.xkey.state & ControlMask) ? "ctrl+" : "") + (name != nullptr ? name : "?"));
    }
    return keys;
}

} // namespace xwindows
