// The LV2 editor as a DAW hosts it: in the host's own process, embedded in the host's X11
// windows and driven by its idle calls, with the real web-view process. Closing and reopening,
// two instances in one host, and a host that hides the window instead of closing it. Runs on a
// virtual display (xvfb-run).

#include "ChildProcesses.h"
#include "Lv2Host.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <thread>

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

        Window open (int x, int y)
        {
            const int s = DefaultScreen (display);
            const auto w = XCreateSimpleWindow (display, RootWindow (display, s), x, y, 900, 560, 0,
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
