// The editor as a guest in someone else's program, with the real web-view process: nothing
// starts for an editor that never gets a window, nothing the page asks for leaves the process
// (no connection, no name looked up), the host keeps its keys after pointer actions on the
// face, and a screen reader finds the face. The keyboard and screen-reader tests need a desktop
// (a window manager and an accessibility bus): tests/editor-e2e/with-desktop.sh gives them one,
// and they are run apart from the rest of this executable (GuestDesktop.*). This file shares its
// executable, the JUCE session and the throw-away home with EditorEndToEnd.cpp.

#include "ChildProcesses.h"
#include "LwShellEditor.h"
#include "LwShellProcessor.h"
#include "MessageLoop.h"
#include "PageScript.h"
#include "PlainValues.h"
#include "RunCommand.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace xwindows
{
    unsigned long makeHostWindow (int width, int height);
    unsigned long makeKeyboardWindow (unsigned long window);
    void focus (unsigned long window);
    unsigned long inputFocus();
    void destroyHostWindow (unsigned long window);
    std::vector<std::string> keysReachingHost (unsigned long window);
}

namespace
{

using lw::test::plain;
using lw::test::pumpFor;
using lw::test::pumpUntil;

constexpr auto run = lw::test::standardOutputOf;

// The editor in a window of the test's own, which listens for the keys that reach it (as a
// host's window does for its shortcuts).
struct Guest
{
    struct Keys : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { got.add (key); return true; }
        juce::Array<juce::KeyPress> got;
    };
    struct Window : lw::test::TestWindow
    {
        Window() { addKeyListener (&listener); }
        ~Window() override { removeKeyListener (&listener); }
        Keys listener;
    };

    explicit Guest (lw::ShellProcessor& p)
    {
        editor.reset (dynamic_cast<lw::ShellEditor*> (p.createEditorIfNeeded()));
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (40, 40);
        window.setVisible (true);
    }

    ~Guest()
    {
        window.clearContentComponent();
        editor.reset();
    }

    lw::WebView& view() { return *editor->getWebView(); }
    bool ready() { return pumpUntil ([this] { return editor->getBridge().isPageReady(); }, 30000); }

    juce::var evaluate (const juce::String& script)
    {
        const auto [result, ok] = lw::test::evaluateAndWait (view(), script, 10000);
        return ok ? result : juce::var();
    }

    // The centre of the page's element on the screen (the page is laid out in the editor's
    // pixels at 100 %).
    juce::Point<int> centreOf (const juce::String& selector)
    {
        const auto r = evaluate ("(function () { var r = document.querySelector (" + juce::JSON::toString (selector)
                                 + ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; }) ()");
        if (! r.isArray() || r.size() != 2)
            return {};
        return view().getScreenPosition() + juce::Point<int> (juce::roundToInt ((double) r[0]), juce::roundToInt ((double) r[1]));
    }

    std::unique_ptr<lw::ShellEditor> editor;
    Window window;
};

// A server that only counts who connects to it.
struct CountingServer
{
    CountingServer()
    {
        fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t size = sizeof (a);
        if (::bind (fd, (sockaddr*) &a, size) != 0 || ::listen (fd, 64) != 0 || ::getsockname (fd, (sockaddr*) &a, &size) != 0)
            return;
        port = ntohs (a.sin_port);
        thread = std::thread ([this] {
            while (! stop)
            {
                pollfd p { fd, POLLIN, 0 };
                if (::poll (&p, 1, 50) > 0)
                    if (const int c = ::accept (fd, nullptr, nullptr); c >= 0)
                    {
                        ++connections;
                        ::close (c);
                    }
            }
        });
    }
    ~CountingServer()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        ::close (fd);
    }

    int fd = -1, port = 0;
    std::atomic<int> connections { 0 };
    std::atomic<bool> stop { false };
    std::thread thread;
};

// The web-view process and everything under it.
std::vector<int> processTree (int top)
{
    std::vector<int> tree { top };
    for (const auto& p : lw::test::allProcesses())
        if (p.pid != top && lw::test::descendsFrom (p.pid, top, 8))
            tree.push_back (p.pid);
    return tree;
}

int childrenOfOurs()
{
    int n = 0;
    for (const auto& p : lw::test::allProcesses())
        if (p.parent == ::getpid() && p.state != 'Z')
            ++n;
    return n;
}

} // namespace

// A host's scan, or its hasEditor check, makes the editor and deletes it without a window.
TEST (GuestEditor, NothingStartsForAnEditorThatNeverGetsAWindow)
{
    lw::WebView::endKeptProcess();   // a closed editor's process, kept by an earlier test
    lw::ShellProcessor processor;
    const int before = childrenOfOurs();

    double first = 0, slowest = 0;
    for (int i = 0; i < 5; ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;
        (i == 0 ? first : slowest) = std::max (i == 0 ? first : slowest, took);
        EXPECT_EQ (childrenOfOurs(), before) << "a process was started for an editor without a window";
    }
    std::cout << "[figure] editor made and deleted without a window: " << juce::String (first, 2)
              << " ms the first time in the process, at most " << juce::String (slowest, 2) << " ms after\n";
    pumpFor (200);
    EXPECT_EQ (childrenOfOurs(), before);

    // Given a window, the same editor starts its web view.
    Guest guest (processor);
    EXPECT_TRUE (guest.ready());
    EXPECT_GT (guest.view().getProcessId(), 0);
}

bool isGone (int pid)
{
    for (const auto& p : lw::test::allProcesses())
        if (p.pid == pid && p.state != 'Z')
            return false;
    return true;
}

// A closed editor's web-view process is kept, its page unloaded, for the next editor: that one
// (another instance's) takes it with a page of its own, its values and its events. One that
// died while kept is replaced by a fresh start; a kept one is ended when asked.
TEST (GuestEditor, ReopeningTakesTheClosedEditorsProcess)
{
    lw::WebView::endKeptProcess();
    lw::ShellProcessor first, second;
    lw::test::setPlain (first, "mix", 20.0f);
    lw::test::setPlain (second, "mix", 70.0f);
    const auto pageMix = "Number (document.querySelector ('.kestKnob[aria-label=\"Mix\"]').getAttribute ('aria-valuenow'))";

    int pid = 0;
    {
        Guest guest (first);
        ASSERT_TRUE (guest.ready());
        pid = guest.view().getProcessId();
        EXPECT_TRUE (pumpUntil ([&] { return guest.evaluate (pageMix) == juce::var (20.0); }));
        guest.evaluate ("window.earlierPage = true; true");
    }
    EXPECT_EQ (lw::WebView::getKeptProcessId(), pid);
    pumpFor (300);
    EXPECT_FALSE (isGone (pid)) << "the closed editor's process was not kept";

    {
        Guest guest (second);
        ASSERT_TRUE (guest.ready());
        EXPECT_EQ (guest.view().getProcessId(), pid) << "the kept process was not taken";
        EXPECT_EQ (lw::WebView::getKeptProcessId(), 0);
        EXPECT_EQ (guest.evaluate ("window.earlierPage === undefined"), juce::var (true)) << "the earlier page was shown again";
        EXPECT_TRUE (pumpUntil ([&] { return guest.evaluate (pageMix) == juce::var (70.0); })) << "the page shows another instance's values";
        guest.evaluate ("window.__JUCE__.backend.emitEvent ('lw', { t: 'set', id: 'mix', v: 55 }); true");
        EXPECT_TRUE (pumpUntil ([&] { return plain (second, "mix") == 55.0f; }));
        EXPECT_EQ (plain (first, "mix"), 20.0f);
    }

    // Killed while kept: the next editor starts a process of its own and shows its face.
    ASSERT_EQ (lw::WebView::getKeptProcessId(), pid);
    ASSERT_EQ (::kill (pid, SIGKILL), 0);
    pumpFor (100);
    {
        Guest guest (first);
        ASSERT_TRUE (guest.ready());
        EXPECT_NE (guest.view().getProcessId(), pid);
        EXPECT_EQ (guest.view().getStatus(), lw::WebView::Status::running);
        pid = guest.view().getProcessId();
    }
    EXPECT_EQ (lw::WebView::getKeptProcessId(), pid);
    lw::WebView::endKeptProcess();
    EXPECT_EQ (lw::WebView::getKeptProcessId(), 0);
    EXPECT_TRUE (isGone (pid)) << "the kept process outlived its end";
}

// Whatever the page asks for outside the product's own files is refused inside WebKit: no
// connection reaches a server on this machine, no name is looked up, and the face works on.
TEST (GuestEditor, NoRequestLeavesTheWebView)
{
    CountingServer server;
    ASSERT_GT (server.port, 0);

    lw::ShellProcessor processor;
    Guest guest (processor);
    ASSERT_TRUE (guest.ready());

    // Every socket call of the web view's processes is watched from here on; a connection
    // attempt or a name lookup (a datagram to a name server) is a connect or send on an
    // internet socket.
    const auto trace = juce::File::createTempFile ("guest-trace");
    // It ends by itself (and writes out what it saw) a few seconds on.
    juce::StringArray command { "timeout", "-s", "INT", "4", "strace", "-f", "-qq", "-e", "trace=connect,sendto,sendmsg",
                                "-o", trace.getFullPathName() };
    for (int pid : processTree (guest.view().getProcessId()))
        command.addArray ({ "-p", juce::String (pid) });
    juce::ChildProcess strace;
    ASSERT_TRUE (strace.start (command, 0));
    pumpFor (500);   // attached

    const juce::String here = "http://127.0.0.1:" + juce::String (server.port) + "/";
    const juce::String named = "http://lw-lookup-probe.example/";
    const auto [tried, ran] = lw::test::evaluateAndWait (guest.view(), juce::String (R"js(
        ((function (here, named) {
          var tries = 0;
          function quiet (f) { try { tries++; f(); } catch (e) {} }
          [here, named].forEach (function (base) {
            quiet (function () { fetch (base + 'fetch').catch (function () {}); });
            quiet (function () { fetch (base + 'no-cors', { mode: 'no-cors' }).catch (function () {}); });
            quiet (function () { var x = new XMLHttpRequest(); x.open ('GET', base + 'xhr'); x.send(); });
            quiet (function () { new Image().src = base + 'img.png'; });
            quiet (function () { var s = document.createElement ('script'); s.src = base + 'script.js'; document.head.appendChild (s); });
            quiet (function () { var l = document.createElement ('link'); l.rel = 'stylesheet'; l.href = base + 'style.css'; document.head.appendChild (l); });
            quiet (function () { var l = document.createElement ('link'); l.rel = 'prefetch'; l.href = base + 'prefetch'; document.head.appendChild (l); });
            quiet (function () { var l = document.createElement ('link'); l.rel = 'dns-prefetch'; l.href = base; document.head.appendChild (l); });
            quiet (function () { new WebSocket (base.replace ('http', 'ws') + 'socket'); });
            quiet (function () { new EventSource (base + 'events'); });
            quiet (function () { navigator.sendBeacon (base + 'beacon', 'x'); });
            quiet (function () { var f = document.createElement ('iframe'); f.src = base + 'frame'; document.body.appendChild (f); });
            quiet (function () { new FontFace ('probe', 'url(' + base + 'font.woff2)').load().catch (function () {}); });
          });
          return tries;
        })))js") + " (" + juce::JSON::toString (here) + ", " + juce::JSON::toString (named) + ")");
    EXPECT_EQ (tried, juce::var (26)) << "the page's attempts did not run: " << tried.toString();
    pumpUntil ([&] { return ! strace.isRunning(); }, 10000);
    const auto calls = trace.loadFileAsString();
    trace.deleteFile();

    EXPECT_EQ (server.connections.load(), 0) << "requests reached the server";
    juce::StringArray internet;
    for (const auto& line : juce::StringArray::fromLines (calls))
        if (line.contains ("AF_INET"))
            internet.add (line);
    EXPECT_TRUE (internet.isEmpty()) << "the web view used the network:\n" << internet.joinIntoString ("\n");

    // The face itself has everything it needs and still moves the processor.
    EXPECT_EQ (guest.evaluate ("document.fonts.check ('500 10px Montserrat') && !! document.querySelector ('.kestKnob[aria-label=\"Decay\"]')"), juce::var (true));
    guest.evaluate ("window.__JUCE__.backend.emitEvent ('lw', { t: 'set', id: 'mix', v: 64 }); true");
    EXPECT_TRUE (pumpUntil ([&] { return plain (processor, "mix") == 64.0f; }));
}

// With a window manager: the host's window gets its keys back after every pointer action on
// the face, the face keeps them only while a value is typed or the user moved in with Tab.
TEST (GuestDesktop, TheHostKeepsItsKeys)
{
    lw::ShellProcessor processor;
    Guest guest (processor);
    ASSERT_TRUE (guest.ready());
    guest.window.toFront (true);
    const auto windowId = juce::String ((juce::int64) (juce::pointer_sized_uint) guest.window.getPeer()->getNativeHandle());
    run ({ "xdotool", "windowactivate", "--sync", windowId });
    pumpFor (300);

    auto& keys = guest.window.listener.got;
    // Space and Ctrl+S, as a user presses them to stop the transport and save: true once both
    // reached the host's window.
    const auto hostGetsItsKeys = [&] {
        // A user's next key comes well after the release that handed the keyboard back.
        pumpUntil ([&] { return guest.evaluate ("document.hasFocus()") == juce::var (false); }, 10000);
        keys.clear();
        run ({ "xdotool", "key", "space", "ctrl+s" });
        return pumpUntil ([&] { return keys.contains (juce::KeyPress (juce::KeyPress::spaceKey))
                                    && keys.contains (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)); }, 10000);
    };
    const auto xy = [] (juce::Point<int> p) { return juce::StringArray { juce::String (p.x), juce::String (p.y) }; };

    ASSERT_TRUE (hostGetsItsKeys()) << "the test's window does not get keys at all";

    // A knob dragged.
    const auto decay = guest.centreOf (".kestKnob[aria-label=\"Decay\"]");
    const auto decayBefore = plain (processor, "decay");
    run ({ "xdotool", "mousemove", xy (decay)[0], xy (decay)[1], "mousedown", "1" });
    for (int dy = 5; dy <= 40; dy += 5)
        run ({ "xdotool", "mousemove", juce::String (decay.x), juce::String (decay.y - dy) });
    run ({ "xdotool", "mouseup", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return plain (processor, "decay") != decayBefore; })) << "the drag did not reach the knob";
    EXPECT_TRUE (hostGetsItsKeys()) << "after a knob drag";
    EXPECT_EQ (guest.evaluate ("document.activeElement === document.body"), juce::var (true)) << "the knob kept the focus";

    // A wheel turned over a knob.
    const auto size = guest.centreOf (".kestKnob[aria-label=\"Size\"]");
    const auto sizeBefore = plain (processor, "size");
    run ({ "xdotool", "mousemove", xy (size)[0], xy (size)[1], "click", "4" });
    ASSERT_TRUE (pumpUntil ([&] { return plain (processor, "size") != sizeBefore; })) << "the wheel did not reach the knob";
    EXPECT_TRUE (hostGetsItsKeys()) << "after a wheel move";

    // A choice from the size menu.
    const auto menu = guest.centreOf ("#winSizeBtn");
    run ({ "xdotool", "mousemove", xy (menu)[0], xy (menu)[1], "click", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return guest.evaluate ("! document.getElementById ('winSizeList').hidden") == juce::var (true); }))
        << "the size list did not open";
    const auto item = guest.centreOf ("#winSizeList li:nth-child(2)");
    run ({ "xdotool", "mousemove", xy (item)[0], xy (item)[1], "click", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return guest.evaluate ("document.getElementById ('winSizeList').hidden") == juce::var (true); }));
    pumpFor (500);   // the window may take its new size
    EXPECT_TRUE (hostGetsItsKeys()) << "after the size menu";

    // A typed value keeps the keys until Enter.
    const auto mixValue = guest.centreOf (".kestKnob[aria-label=\"Mix\"] b");
    run ({ "xdotool", "mousemove", xy (mixValue)[0], xy (mixValue)[1], "click", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return guest.evaluate ("document.activeElement.tagName") == juce::var ("INPUT"); }))
        << "no field opened";
    keys.clear();
    run ({ "xdotool", "key", "ctrl+a", "4", "2", "space", "Return" });
    EXPECT_TRUE (pumpUntil ([&] { return plain (processor, "mix") == 42.0f; })) << "the typed value did not arrive";
    EXPECT_TRUE (keys.isEmpty()) << "keys typed into the field reached the host: " << keys[0].getTextDescription();
    EXPECT_TRUE (hostGetsItsKeys()) << "after Enter in the field";

    // Tab from a field moves through the face, which keeps the keys; Escape gives them back.
    const auto decayValue = guest.centreOf (".kestKnob[aria-label=\"Decay\"] b");
    run ({ "xdotool", "mousemove", xy (decayValue)[0], xy (decayValue)[1], "click", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return guest.evaluate ("document.activeElement.tagName") == juce::var ("INPUT"); }));
    keys.clear();
    run ({ "xdotool", "key", "Tab" });
    ASSERT_TRUE (pumpUntil ([&] { return guest.evaluate ("document.activeElement.getAttribute ('aria-label')") == juce::var ("Size"); }))
        << "Tab did not move to the next knob: " << guest.evaluate ("document.activeElement.outerHTML.slice (0, 60)").toString();
    const auto sizeNow = plain (processor, "size");
    run ({ "xdotool", "key", "Up" });
    EXPECT_TRUE (pumpUntil ([&] { return plain (processor, "size") > sizeNow; })) << "the arrow key did not reach the knob reached with Tab";
    run ({ "xdotool", "key", "Escape" });
    pumpFor (300);
    EXPECT_TRUE (keys.isEmpty()) << "keys meant for the face reached the host";
    EXPECT_TRUE (hostGetsItsKeys()) << "after Escape";
}

// With an accessibility bus: the face's tree is found from the desktop, under an application
// window named after the plug-in, with the knobs named and valued.
TEST (GuestDesktop, ScreenReadersFindTheFace)
{
    lw::ShellProcessor processor;
    Guest guest (processor);
    ASSERT_TRUE (guest.ready());
    pumpFor (500);

    const auto script = juce::File (LW_SOURCE_DIR).getChildFile ("tests/editor-e2e/accessible-tree.py");
    juce::String tree;
    // The script blocks on the bus while the page answers through our message loop: run it
    // beside the loop.
    std::atomic<bool> done { false };
    std::thread reader ([&] {
        // Debian's own Python, which has the bindings.
        tree = run ({ "/usr/bin/python3", script.getFullPathName(), "Fenwild Murr Kest" });
        done = true;
    });
    pumpUntil ([&] { return done.load(); }, 30000);
    reader.join();

    EXPECT_TRUE (tree.contains ("application 'Fenwild Murr Kest'")) << tree;
    EXPECT_TRUE (tree.contains ("frame 'Fenwild Murr Kest'")) << tree;
    for (const auto* knob : { "slider 'Decay' = 2.2 s", "slider 'Size' = 55 %", "slider 'Tone' = 40 %", "slider 'Mix' = 30 %" })
        EXPECT_TRUE (tree.contains (knob)) << knob << " is missing from:\n" << tree;
    EXPECT_TRUE (tree.contains ("'Input level'")) << tree;
}

// A screen reader started while the face is open: the face is loaded again in a web process
// that knows of it. A click on a value, in a window that did not have the keyboard, keeps the
// keys for the field; Tab and the arrows then move the focus and the value, and both reach the
// screen reader as events from the active window.
TEST (GuestDesktop, AScreenReaderStartedLaterHearsTheFace)
{
    lw::WebView::endKeptProcess();
    lw::ShellProcessor processor;
    Guest guest (processor);
    ASSERT_TRUE (guest.ready());
    const auto firstPage = guest.evaluate ("performance.timeOrigin");

    const auto log = juce::File::createTempFile ("events");
    const auto script = juce::File (LW_SOURCE_DIR).getChildFile ("tests/editor-e2e/accessible-events.py");
    juce::ChildProcess listener;
    ASSERT_TRUE (listener.start (juce::StringArray { "/usr/bin/python3", script.getFullPathName(), log.getFullPathName() }, 0));
    ASSERT_TRUE (pumpUntil ([&] { return log.loadFileAsString().startsWith ("listening"); }, 10000)) << "the listener did not start";
    ASSERT_TRUE (pumpUntil ([&] { const auto page = guest.evaluate ("performance.timeOrigin");
                                  return ! page.isVoid() && page != firstPage && guest.editor->getBridge().isPageReady(); }, 20000))
        << "the face was not loaded again";

    guest.window.toFront (true);
    const auto windowId = juce::String ((juce::int64) (juce::pointer_sized_uint) guest.window.getPeer()->getNativeHandle());
    run ({ "xdotool", "windowactivate", "--sync", windowId });
    pumpFor (300);

    const auto value = guest.centreOf (".kestKnob[aria-label=\"Decay\"] b");
    run ({ "xdotool", "mousemove", juce::String (value.x), juce::String (value.y), "click", "1" });
    ASSERT_TRUE (pumpUntil ([&] { return guest.evaluate ("document.activeElement.tagName") == juce::var ("INPUT"); }))
        << "no field opened";
    pumpFor (300);
    run ({ "xdotool", "key", "Tab" });
    EXPECT_TRUE (pumpUntil ([&] { return guest.evaluate ("document.activeElement.getAttribute ('aria-label')") == juce::var ("Size"); }))
        << "the keys after the click did not reach the field";
    const auto sizeBefore = plain (processor, "size");
    run ({ "xdotool", "key", "Up" });
    EXPECT_TRUE (pumpUntil ([&] { return plain (processor, "size") > sizeBefore; }));

    const auto heard = [&] (const juce::String& line) { return log.loadFileAsString().contains (line); };
    EXPECT_TRUE (pumpUntil ([&] { return heard ("focused slider 'Size' (active)"); }, 5000)) << log.loadFileAsString();
    EXPECT_TRUE (pumpUntil ([&] { return heard ("value slider 'Size' = "); }, 5000)) << log.loadFileAsString();
    listener.kill();
    log.deleteFile();
}

// The same in a plug-in's place: the editor inside a host's own X window (not JUCE's), whose
// keyboard lives in a window of its own beside the editor, as GTK's does. After a knob drag the
// keys go back there, with the pointer still over the face.
TEST (GuestDesktop, APluginHostsWindowGetsItsKeys)
{
    lw::ShellProcessor processor;
    std::unique_ptr<lw::ShellEditor> editor (dynamic_cast<lw::ShellEditor*> (processor.createEditorIfNeeded()));
    const auto host = xwindows::makeHostWindow (editor->getWidth(), editor->getHeight());
    ASSERT_NE (host, 0u);
    pumpFor (500);   // managed and mapped
    editor->addToDesktop (0, (void*) (juce::pointer_sized_uint) host);
    editor->setVisible (true);
    const auto ready = pumpUntil ([&] { return editor->getBridge().isPageReady(); }, 30000);
    const auto evaluate = [&] (const juce::String& script) {
        const auto [result, ok] = lw::test::evaluateAndWait (*editor->getWebView(), script, 10000);
        return ok ? result : juce::var();
    };

    if (ready)
    {
        run ({ "xdotool", "windowactivate", "--sync", juce::String ((juce::int64) host) });
        const auto keysWindow = xwindows::makeKeyboardWindow (host);
        // The window manager settles an activation in its own time and may focus the top-level
        // after we focused the keyboard window: focus it until it has kept the keys for a
        // while, long enough for the editor to note where the host keeps them (a 250 ms poll).
        int steadyTurns = 0;
        const auto settled = pumpUntil ([&] {
            if (xwindows::inputFocus() == keysWindow)
                return ++steadyTurns >= 60;
            steadyTurns = 0;
            xwindows::focus (keysWindow);
            return false;
        }, 10000);
        EXPECT_TRUE (settled) << "the host's keyboard window could not keep the focus";
        xwindows::keysReachingHost (keysWindow);

        const auto centreOf = [&] (const char* selector) {
            const auto r = evaluate (juce::String ("(function () { var r = document.querySelector ('") + selector
                                     + "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; }) ()");
            return editor->getScreenPosition() + juce::Point<int> ((int) (double) r[0], (int) (double) r[1]);
        };
        const auto hostGetsItsKeys = [&] (const char* after) {
            // Generous waits: on a loaded machine the page's release and the host's keys take a while.
            pumpUntil ([&] { return evaluate ("document.hasFocus()") == juce::var (false); }, 10000);
            run ({ "xdotool", "key", "space", "ctrl+s" });
            std::vector<std::string> got;
            pumpUntil ([&] { for (auto& k : xwindows::keysReachingHost (keysWindow)) got.push_back (k); return got.size() >= 2; }, 10000);
            std::string all;
            for (auto& k : got)
                all += k + " ";
            EXPECT_NE (all.find ("space"), std::string::npos) << after << ", keys at the host's window: " << all
                << "(focus at " << xwindows::inputFocus() << ", the host's keyboard window " << keysWindow << ")";
            EXPECT_NE (all.find ("ctrl+s"), std::string::npos) << after << ", keys at the host's window: " << all;
        };

        const auto at = centreOf (".kestKnob[aria-label=\"Decay\"]");
        const auto before = plain (processor, "decay");
        run ({ "xdotool", "mousemove", juce::String (at.x), juce::String (at.y), "mousedown", "1" });
        for (int dy = 5; dy <= 40; dy += 5)
            run ({ "xdotool", "mousemove", juce::String (at.x), juce::String (at.y - dy) });
        run ({ "xdotool", "mouseup", "1" });
        EXPECT_TRUE (pumpUntil ([&] { return plain (processor, "decay") != before; })) << "the drag did not reach the knob";
        hostGetsItsKeys ("after a knob drag");

        // A click quicker than the focus the page asked for: the release waits for the focus.
        const auto button = centreOf ("[aria-label=\"Reverb\"]");
        run ({ "xdotool", "mousemove", juce::String (button.x), juce::String (button.y), "click", "1" });
        EXPECT_TRUE (pumpUntil ([&] { return plain (processor, "bypass") != 0.0f; })) << "the click did not reach the button";
        hostGetsItsKeys ("after a quick click on a button");
    }
    else
    {
        ADD_FAILURE() << "the page never said ready";
    }

    editor->removeFromDesktop();
    editor.reset();
    xwindows::destroyHostWindow (host);
}
