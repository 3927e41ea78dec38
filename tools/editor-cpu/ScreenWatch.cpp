#include "ScreenWatch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstdio>

namespace
{

double epochMs()
{
    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

// Alike when fewer than 1 in 500 of the sampled pixels differ by more than 24 levels in a
// channel: the drifting air and a blinking caret stay under that; text in another face, a
// missing row of knobs or an undrawn scene do not.
bool alike (const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    if (a.size() != b.size())
        return false;
    size_t differ = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs ((int) a[i + c] - (int) b[i + c]) > 24)
            {
                ++differ;
                break;
            }
    return differ * 500 < a.size() / 3;
}

} // namespace

struct ScreenWatch::Connection
{
    Display* display = ::XOpenDisplay (nullptr);
    ~Connection() { if (display != nullptr) ::XCloseDisplay (display); }
};

ScreenWatch::ScreenWatch (unsigned long xWindow, std::string grabFolder)
    : window (xWindow), folder (std::move (grabFolder)), connection (std::make_unique<Connection>())
{
    if (connection->display != nullptr)
        thread = std::thread ([this] { run(); });
}

ScreenWatch::~ScreenWatch() { stop(); }

void ScreenWatch::stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
}

double ScreenWatch::shownAt (double notBefore)
{
    stop();
    if (! folder.empty())
        for (size_t i = 0; i < grabs.size(); ++i)
        {
            // name: the grab's epoch time in ms, so that it can be set beside the printed steps
            char name[64];
            std::snprintf (name, sizeof name, "/%.1f.ppm", grabs[i].at);
            if (FILE* f = std::fopen ((folder + name).c_str(), "wb"))
            {
                const auto w = (size_t) grabs[i].width;
                std::fprintf (f, "P6 %zu %zu 255\n", w, grabs[i].pixels.size() / 3 / w);
                std::fwrite (grabs[i].pixels.data(), 1, grabs[i].pixels.size(), f);
                std::fclose (f);
            }
        }
    if (grabs.size() < 2)
        return 0;
    for (auto& g : grabs)
        if (g.at >= notBefore && alike (g.pixels, grabs.back().pixels))
            return g.at;
    return 0;
}

void ScreenWatch::run()
{
    auto* display = connection->display;
    const auto root = DefaultRootWindow (display);
    while (running)
    {
        // The root window's pixels where the window is: what is on the screen there, the
        // embedded web view's window included.
        XWindowAttributes attributes {};
        int x = 0, y = 0;
        ::Window child = 0;
        if (::XGetWindowAttributes (display, window, &attributes) != 0
            && ::XTranslateCoordinates (display, window, root, 0, 0, &x, &y, &child) != 0
            && attributes.width > 8 && attributes.height > 8)
        {
            const auto before = epochMs();
            if (auto* image = ::XGetImage (display, root, x, y, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap))
            {
                Grab g { (before + epochMs()) / 2.0, (image->width + 1) / 2, {} };
                // Every second pixel each way is enough to see a knob or a glyph change.
                g.pixels.reserve ((size_t) (image->width / 2 + 1) * (size_t) (image->height / 2 + 1) * 3);
                for (int py = 0; py < image->height; py += 2)
                    for (int px = 0; px < image->width; px += 2)
                    {
                        const auto p = XGetPixel (image, px, py);
                        g.pixels.push_back ((unsigned char) (p >> 16));
                        g.pixels.push_back ((unsigned char) (p >> 8));
                        g.pixels.push_back ((unsigned char) p);
                    }
                XDestroyImage (image);
                grabs.push_back (std::move (g));
            }
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (3));
    }
}
