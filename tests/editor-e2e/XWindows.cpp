// Kept apart from the tests: Xlib's macros (Status, None, Bool) clash with C++ names.
#include <X11/Xlib.h>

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

} // namespace xwindows
