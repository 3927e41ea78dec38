// The LV2 editor as a DAW hosts it: in the host's own process, embedded in the host's X11
// windows and driven by its idle calls, with the real web-view process. Closing and reopening,
// two instances in one host, and a host that hides the window instead of closing it. Runs on a
// virtual display (xvfb-run).

#include "ChildProcesses.h"
#include "Lv2Host.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros would clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace lw::lv2;

void createWindowManagerAtoms();   // tests/webview/e2e/WindowManagerAtoms.cpp

LW_TEMP_HOME; // the editor keeps its web view's profile under HOME

namespace
{
    const std::string bundle = LW_LV2_BUNDLE;
    const std::string uri = LW_LV2_URI;

    using lw::test::webViewChildren;

    class Desk
    {
    public:
        // JUCE looks window-manager atoms up only if they exist, then uses them unchecked; a
        // bare virtual display has no window manager to make them, so the host's side does
        // (a GTK host such as jalv does as much).
        Desk() : display (XOpenDisplay (nullptr))
        {
            if (display != nullptr)
                createWindowManagerAtoms();
        }
        ~Desk()
        {
            closeAll();
            if (display != nullptr)
                XCloseDisplay (display);
        }

        void closeAll()
        {
            for (auto w : windows)
                XDestroyWindow (display, w);
            windows.clear();
            if (display != nullptr)
                XSync (display, False);
        }

        Window open (int x, int y, unsigned width = 900, unsigned height = 560)
        {
            const int s = DefaultScreen (display);
            const auto w = XCreateSimpleWindow (display, RootWindow (display, s), x, y, width, height, 0,
                                                BlackPixel (display, s), BlackPixel (display, s));
            XMapWindow (display, w);
            XSync (display, False);
            windows.push_back (w);
            return w;
        }

        void show (Window w, bool visible)
        {
            visible ? XMapWindow (display, w) : XUnmapWindow (display, w);
            XSync (display, False);
        }

        bool viewable (Window w)
        {
            XWindowAttributes a {};
            return XGetWindowAttributes (display, w, &a) != 0 && a.map_state == IsViewable;
        }

        // Distinct colours in what the window shows: a drawn face has thousands.
        size_t colours (Window w)
        {
            XWindowAttributes a {};
            if (XGetWindowAttributes (display, w, &a) == 0 || a.map_state != IsViewable)
                return 0;
            XImage* image = XGetImage (display, w, 0, 0, (unsigned) a.width, (unsigned) a.height, AllPlanes, ZPixmap);
            if (image == nullptr)
                return 0;
            std::set<unsigned long> seen;
            for (int y = 0; y < a.height; y += 2)
                for (int x = 0; x < a.width; x += 2)
                    seen.insert (XGetPixel (image, x, y));
            XDestroyImage (image);
            return seen.size();
        }

        // What the window shows, as 0xRRGGBB per pixel, row by row; empty while it is not shown.
        struct Pixels
        {
            int width = 0, height = 0;
            std::vector<uint32_t> rgb;
            uint32_t at (int x, int y) const { return rgb[(size_t) (y * width + x)]; }
        };
        Pixels pixels (Window w)
        {
            Pixels p;
            XWindowAttributes a {};
            if (XGetWindowAttributes (display, w, &a) == 0 || a.map_state != IsViewable)
                return p;
            XImage* image = XGetImage (display, w, 0, 0, (unsigned) a.width, (unsigned) a.height, AllPlanes, ZPixmap);
            if (image == nullptr)
                return p;
            p.width = a.width;
            p.height = a.height;
            p.rgb.resize ((size_t) (a.width * a.height));
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                    p.rgb[(size_t) (y * a.width + x)] = (uint32_t) (XGetPixel (image, x, y) & 0xffffff);
            XDestroyImage (image);
            return p;
        }

        Display* const display;

    private:
        std::vector<Window> windows;
    };

    // Drives the editors as a host does (idle calls, about 60 a second) until the condition
    // holds or the time is up.
    bool idleUntil (const std::vector<Ui*>& uis, const std::function<bool()>& condition, double seconds = 60.0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            for (auto* ui : uis)
                ui->idle();
            if (condition())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (16));
        }
        return false;
    }

    std::unique_ptr<Plugin> plugin()
    {
        auto p = std::make_unique<Plugin> (bundle, uri, 48000.0, 256);
        EXPECT_TRUE (p->ok()) << p->error();
        return p;
    }

    std::unique_ptr<Ui> editor (Plugin& p, Window parent)
    {
        auto ui = std::make_unique<Ui> (p, parent);
        EXPECT_TRUE (ui->ok()) << ui->error();
        return ui;
    }

    int onlyNew (const std::set<int>& before)
    {
        for (int pid : webViewChildren())
            if (before.count (pid) == 0)
                return pid;
        return 0;
    }

    bool gone (int pid) { return webViewChildren().count (pid) == 0; }
}

class Lv2Editor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (screen.display, nullptr) << "no display: run under xvfb-run";
        ASSERT_TRUE (webViewChildren().empty());
    }

    void TearDown() override
    {
        // Nothing of ours outlives the editors.
        EXPECT_TRUE (idleUntil ({}, [] { return webViewChildren().empty(); }, 20.0));
        screen.closeAll();
    }

    // One connection for the whole run: the virtual display resets whenever its last client
    // leaves, and the next test could meet it half way through that.
    static Desk& desk()
    {
        static Desk shared;
        return shared;
    }

    Desk& screen = desk();
};

TEST_F (Lv2Editor, OpensDrawsClosesAndReopens)
{
    auto p = plugin();
    const auto window = screen.open (0, 0);
    int previous = 0;

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "first opening" : "reopened");
        auto ui = editor (*p, window);
        ASSERT_TRUE (ui->ok());
        int webView = 0;
        ASSERT_TRUE (idleUntil ({ ui.get() }, [&] { return (webView = onlyNew ({})) != 0; }));
        EXPECT_NE (webView, previous);
        size_t drawn = 0;
        EXPECT_TRUE (idleUntil ({ ui.get() }, [&] { return (drawn = screen.colours (window)) >= 1000; })) << drawn << " colours";
        std::printf ("face drawn with %zu colours by web view %d\n", drawn, webView);

        ui.reset();
        EXPECT_TRUE (idleUntil ({}, [&] { return gone (webView); }, 20.0)) << "the web view outlived its editor";
        previous = webView;
    }
}

TEST_F (Lv2Editor, TwoInstancesInOneHostEachHaveTheirOwnWebView)
{
    auto p1 = plugin();
    auto p2 = plugin();
    const auto w1 = screen.open (0, 0);
    const auto w2 = screen.open (690, 430);

    auto ui1 = editor (*p1, w1);
    int v1 = 0;
    ASSERT_TRUE (idleUntil ({ ui1.get() }, [&] { return (v1 = onlyNew ({})) != 0; }));
    auto ui2 = editor (*p2, w2);
    int v2 = 0;
    ASSERT_TRUE (idleUntil ({ ui1.get(), ui2.get() }, [&] { return (v2 = onlyNew ({ v1 })) != 0; }));

    EXPECT_TRUE (idleUntil ({ ui1.get(), ui2.get() }, [&] { return screen.colours (w1) >= 1000 && screen.colours (w2) >= 1000; }));

    // Closing one leaves the other's web view and face as they were.
    ui1.reset();
    EXPECT_TRUE (idleUntil ({ ui2.get() }, [&] { return gone (v1); }, 20.0));
    EXPECT_FALSE (gone (v2));
    EXPECT_TRUE (idleUntil ({ ui2.get() }, [&] { return screen.colours (w2) >= 1000; }));

    ui2.reset();
    EXPECT_TRUE (idleUntil ({}, [&] { return gone (v2); }, 20.0));
}

TEST_F (Lv2Editor, HiddenWindowKeepsItsWebView)
{
    auto p = plugin();
    const auto window = screen.open (0, 0);
    auto ui = editor (*p, window);
    int webView = 0;
    ASSERT_TRUE (idleUntil ({ ui.get() }, [&] { return (webView = onlyNew ({})) != 0; }));
    ASSERT_TRUE (idleUntil ({ ui.get() }, [&] { return screen.colours (window) >= 1000; }));

    // The host hides its window and keeps driving the editor for a while.
    screen.show (window, false);
    ASSERT_TRUE (idleUntil ({ ui.get() }, [&] { return ! screen.viewable ((Window) ui->widget()); }));
    int idles = 0;
    idleUntil ({ ui.get() }, [&] { return ++idles > 60; });
    EXPECT_FALSE (gone (webView)) << "hiding ended the web view";

    screen.show (window, true);
    EXPECT_TRUE (idleUntil ({ ui.get() }, [&] { return screen.colours (window) >= 1000; }));
    EXPECT_EQ (webViewChildren(), std::set<int> { webView }) << "showing again started another web view";

    ui.reset();
    EXPECT_TRUE (idleUntil ({}, [&] { return gone (webView); }, 20.0));
}

#ifdef LW_MURR_LV2_BUNDLE
// The full edition's face in the same host, driven by a person's pointer and keys (real X input
// through xdotool). The host offers touch and keeps every touch and port write in order.
namespace
{
    // The face at 100 % is 1000 x 640 CSS pixels, and the editor's window sits at the top left of
    // the host's, so page and screen pixels are the same. The flavour strip and the preset bar
    // share a line under the header (y 60 ... 100), the strip from the left margin (20) and the
    // bar ending at the right one; nothing is drawn between them.
    constexpr int barY = 80;
    constexpr int gapX = 515;          // between the strip's end and the bar's first button
    constexpr int presetNameX = 660;   // inside the preset's name (190 wide, from about 565)
    constexpr int plateFromEnd = 44;   // Plate, the strip's last button, about 80 wide

    /** Where the flavour strip ends: the first pixel left of the gap that is not the chassis. -1
        while the face is not shown. */
    int flavourStripEnd (const Desk::Pixels& px)
    {
        if (px.width < 1000 || px.height < 640)
            return -1;
        const auto chassis = px.at (gapX, barY);
        auto near = [] (uint32_t a, uint32_t b)
        {
            for (int shift = 0; shift <= 16; shift += 8)
                if (std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff)) > 6)
                    return false;
            return true;
        };
        for (int x = gapX; x > 100; --x)
            if (! near (px.at (x, barY), chassis))
                return x;
        return -1;
    }

    void xdotool (const std::string& args)
    {
        const auto command = "xdotool " + args;
        EXPECT_EQ (std::system (command.c_str()), 0) << command;
    }

    using PortValues = std::map<std::string, float>;

    /** The bundle's factory presets as a host reads them: label, and each port's value by symbol. */
    std::map<std::string, PortValues> bundlePresets (const std::string& dir, const std::string& pluginUri)
    {
        const auto m = Model::readBundle (dir);
        std::map<std::string, PortValues> out;
        for (const auto& preset : m.subjects (ns::lv2 + "appliesTo", pluginUri))
        {
            if (! m.has (preset, ns::rdf + "type", ns::pset + "Preset"))
                continue;
            auto& values = out[literal (m.object (preset, ns::rdfs + "label").value_or (""))];
            for (const auto& port : m.objects (preset, ns::lv2 + "port"))
            {
                const auto symbol = m.object (port, ns::lv2 + "symbol");
                const auto value = m.object (port, ns::pset + "value");
                if (symbol && value)
                    values[literal (*symbol)] = std::stof (literal (*value));
            }
        }
        return out;
    }

    bool same (float a, float b) { return std::abs (a - b) <= 1.0e-4f * std::max (1.0f, std::abs (b)); }

    std::string told (const Plugin& p, const std::vector<UiEvent>& events, size_t from = 0)
    {
        std::string out;
        for (size_t i = from; i < events.size(); ++i)
        {
            const auto& e = events[i];
            std::string symbol = "port " + std::to_string (e.port);
            for (const auto* s : { "predelay", "size", "decay", "damping", "diffusion", "width", "mix", "out", "bass",
                                   "mod", "lowcut", "highcut", "flavour", "hold", "bypass" })
                if (p.portIndex (s) == (int) e.port)
                    symbol = s;
            out += e.kind == UiEvent::grab ? "grab " + symbol : e.kind == UiEvent::release ? "release " + symbol
                                                                                          : symbol + "=" + std::to_string (e.value);
            out += "; ";
        }
        return out;
    }
}

TEST_F (Lv2Editor, FullEditionFlavourIsOneTouchAndAPresetIsItsPortValues)
{
    auto p = std::make_unique<Plugin> (LW_MURR_LV2_BUNDLE, LW_MURR_LV2_URI, 48000.0, 256);
    ASSERT_TRUE (p->ok()) << p->error();
    const auto presets = bundlePresets (LW_MURR_LV2_BUNDLE, LW_MURR_LV2_URI);
    ASSERT_GT (presets.size(), 3u);
    const auto window = screen.open (0, 0, 1000, 640);
    auto ui = editor (*p, window);
    ASSERT_TRUE (ui->ok());

    // Shown and laid out in the face's own font: the strip ends at the same pixel for 300 ms.
    int end = -1;
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE (idleUntil ({ ui.get() }, [&]
    {
        const int now = screen.colours (window) >= 1000 ? flavourStripEnd (screen.pixels (window)) : -1;
        if (now != end || now < 0)
        {
            end = now;
            since = std::chrono::steady_clock::now();
            return false;
        }
        return std::chrono::steady_clock::now() - since > std::chrono::milliseconds (300);
    })) << "the flavour strip never settled (last end " << end << ")";
    ASSERT_GT (end, 400) << "the strip is shorter than five flavours";

    // A click on Plate: one gesture on FLAVOUR around one write of its index, nothing else.
    const auto flavour = (uint32_t) p->portIndex ("flavour");
    xdotool ("mousemove --sync " + std::to_string (end - plateFromEnd) + " " + std::to_string (barY) + " click 1");
    EXPECT_TRUE (idleUntil ({ ui.get() }, [&]
    {
        const auto& e = ui->told();
        return ! e.empty() && e.back().kind == UiEvent::release;
    }, 20.0)) << told (*p, ui->told());
    const auto& events = ui->told();
    ASSERT_EQ (events.size(), 3u) << told (*p, events);
    EXPECT_TRUE (events[0].kind == UiEvent::grab && events[0].port == flavour) << told (*p, events);
    EXPECT_TRUE (events[1].kind == UiEvent::write && events[1].port == flavour && events[1].value == 4.0f) << told (*p, events);
    EXPECT_TRUE (events[2].kind == UiEvent::release && events[2].port == flavour) << told (*p, events);

    // A preset from the bar's list, by the keys a person uses: open it on the name, two down,
    // Enter. The host's ports then hold that preset's values, written by the editor alone.
    const auto before = events.size();
    const PortValues start = { { "mix", p->portValue ("mix") }, { "out", p->portValue ("out") },
                               { "hold", p->portValue ("hold") }, { "bypass", p->portValue ("bypass") } };
    const auto shown = screen.pixels (window);
    xdotool ("mousemove --sync " + std::to_string (presetNameX) + " " + std::to_string (barY) + " click 1");
    // The list opens over the scene.
    EXPECT_TRUE (idleUntil ({ ui.get() }, [&]
    {
        const auto now = screen.pixels (window);
        int changed = 0;
        for (int y = 110; y < 300 && now.width == shown.width; y += 4)
            for (int x = 570; x < 740; x += 4)
                changed += now.at (x, y) != shown.at (x, y) ? 1 : 0;
        return changed > 300;
    }, 20.0)) << "the preset list did not open";
    xdotool ("key Down Down Return");
    std::string chosen;
    EXPECT_TRUE (idleUntil ({ ui.get() }, [&]
    {
        if (ui->told().size() == before)
            return false;
        for (const auto& [name, values] : presets)
        {
            bool all = name != "Default Hall";
            for (const auto& [symbol, v] : values)
                all = all && same (p->portValue (symbol), v);
            if (all)
                chosen = name;
        }
        return ! chosen.empty();
    }, 20.0)) << told (*p, ui->told(), before);
    std::printf ("chosen from the bar: %s; told: %s\n", chosen.c_str(), told (*p, ui->told(), before).c_str());
    if (! chosen.empty())
    {
        // Every port of the preset written with its value, and no other port.
        const auto& values = presets.at (chosen);
        std::set<std::string> written;
        for (size_t i = before; i < ui->told().size(); ++i)
        {
            const auto& e = ui->told()[i];
            if (e.kind != UiEvent::write)
                continue;
            bool inPreset = false;
            for (const auto& [symbol, v] : values)
                if (p->portIndex (symbol) == (int) e.port && same (e.value, v))
                {
                    inPreset = true;
                    written.insert (symbol);
                }
            EXPECT_TRUE (inPreset) << "a write outside " << chosen << ": " << told (*p, ui->told(), i);
        }
        EXPECT_EQ (written.size(), values.size()) << told (*p, ui->told(), before);
        for (const auto& [symbol, v] : start)
            EXPECT_EQ (p->portValue (symbol), v) << symbol << " is no preset's to set";
    }
}
#endif
