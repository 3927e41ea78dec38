// editor-cpu: the CPU share of the editor's web view while nothing plays.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" editor-cpu [--seconds 20] [--settle 3] [--scale 1] [--steps 1]
//                                                      [--edition murr] [--grabs folder]
//
// Opens the shell's editor in a window with the real web-view process, waits for the page, and
// measures over a fixed time, from /proc/<pid>/stat, the CPU used by the web-view process and
// every process under it (WebKit's web and network processes), in three states: shown and idle,
// the editor's window unmapped (as a host hides its plug-in window), and the window hidden as a
// component, and the process kept after the editor closed. Also the editor's own process, for
// scale. Figures are per cent of one core. Before that, the first paint of the editor opened
// twice, in milliseconds and in its parts, up to the face shown whole on the screen (ScreenWatch);
// --steps 1 adds every step between, as the web-view process and the page saw them (milliseconds
// from the editor getting its window); --grabs writes the screen grabs into a folder.
// Opened again, the kept web view still shows the last editor's face until the new page draws,
// so there the screen tells nothing: the page's own marks (face complete) are the figure.

#include "ChildProcesses.h"
#include "LwShellEditor.h"
#include "LwShellProcessor.h"
#include "MessageLoop.h"
#include "MurrEdition.h"
#include "ScreenWatch.h"
#include "TestWindow.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <map>
#include <unistd.h>

void createWindowManagerAtoms();

namespace
{

using lw::test::pumpUntil;
using Window = lw::test::TestWindow;

struct Times { double webView = 0, webKit = 0, editor = 0; };

void pumpFor (double seconds) { lw::test::pumpFor (juce::roundToInt (seconds * 1000.0)); }

// The clock ticks used so far by the web-view process, by the processes under it, and by us.
Times sample (int webViewPid)
{
    std::map<int, lw::test::ProcessInfo> all;
    for (auto& p : lw::test::allProcesses())
        all[p.pid] = p;

    Times t;
    t.editor = all.count (::getpid()) ? all[::getpid()].cpuTicks : 0.0;
    for (auto& [pid, info] : all)
    {
        if (pid == webViewPid)
        {
            t.webView += info.cpuTicks;
            continue;
        }
        for (int p = info.parent, depth = 0; p > 1 && depth < 8; p = all.count (p) ? all[p].parent : 0, ++depth)
            if (p == webViewPid)
            {
                t.webKit += info.cpuTicks;
                break;
            }
    }
    return t;
}

void measure (const char* state, int pid, double settle, double seconds)
{
    pumpFor (settle);
    const auto a = sample (pid);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    pumpFor (seconds);
    const auto b = sample (pid);
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    const auto share = [&] (double t0, double t1) { return 100.0 * (t1 - t0) / (double) ::sysconf (_SC_CLK_TCK) / elapsed; };
    const auto webView = share (a.webView, b.webView), webKit = share (a.webKit, b.webKit);
    std::cout << juce::String (state).paddedRight (' ', 22) << "web view "
              << juce::String (webView + webKit, 1).paddedLeft (' ', 5) << " % of one core"
              << "  (lw-webview " << juce::String (webView, 1) << " %, WebKit " << juce::String (webKit, 1)
              << " %; editor side " << juce::String (share (a.editor, b.editor), 1) << " %)" << std::endl;
}

double epochMs()
{
    timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

// What the page knows of its own load, with times in milliseconds since the epoch.
constexpr const char* pageTimesScript = R"js((function () {
  var o = performance.timeOrigin, n = performance.getEntriesByType ('navigation')[0] || {}, t = [];
  function at (what, ms) { if (ms > 0) t.push ([what, o + ms]); }
  t.push (['page: time origin', o]);
  at ('page: response end', n.responseEnd);
  at ('page: interactive', n.domInteractive);
  at ('page: content loaded', n.domContentLoadedEventEnd);
  at ('page: load event', n.loadEventEnd);
  performance.getEntriesByType ('resource').forEach (function (e) {
    at ('page: fetched ' + e.name.replace (/^.*\//, ''), e.responseEnd);
  });
  performance.getEntriesByType ('paint').forEach (function (e) { at ('page: ' + e.name, e.startTime); });
  performance.getEntriesByType ('mark').forEach (function (e) { at ('page: ' + e.name, e.startTime); });
  // Which of the page's fonts it could use (a face in error is drawn in a fallback).
  var faces = [];
  if (document.fonts) document.fonts.forEach (function (f) { faces.push (f.family + ' ' + f.weight + ' ' + f.status); });
  t.push (['page: fonts now: ' + faces.join (', '), o + performance.now()]);
  return t;
}) ())js";

// Marks, in the page, the epoch times (ms) of two moments after its "ready": the end of the first
// frame drawn after it, and the end of the first frame that shows the face complete: every script
// run and every font that its text uses loaded. A frame's end is taken as a task queued from its
// animation-frame callback, which runs once that rendering update (style, layout, paint) is
// done. The tool asks for them until both are there (evaluation does not wait for a promise).
constexpr const char* drawnScript = R"js((function () {
  if (window.__lwTimes) return;
  var t = window.__lwTimes = { frame: 0, complete: 0, origin: performance.timeOrigin };
  function at () { return performance.timeOrigin + performance.now(); }
  function frameEnd (then) { requestAnimationFrame (function () { setTimeout (function () { then (at()); }, 0); }); }
  frameEnd (function (ms) { t.frame = ms; });
  function whole () {
    frameEnd (function (ms) {
      // That frame laid out all the text, so it asked for every font it needs: if none is still
      // loading, it was drawn in them; else the next frame after they came is.
      if (! document.fonts || document.fonts.status === 'loaded') t.complete = ms;
      else document.fonts.ready.then (function () { frameEnd (function (later) { t.complete = later; }); });
    });
  }
  if (document.readyState === 'loading') document.addEventListener ('DOMContentLoaded', whole); else whole();
}) ())js";

// Opens the editor in the window and times what the user waits for, from the moment it has
// a window: the web-view process started, WebKit's own start (until the process embedded its
// view), the page's load (its "ready"), its first drawn frame after that, and the face complete.
bool firstPaint (lw::ShellProcessor& processor, Window& window, const char* which, bool detail, const juce::String& grabs)
{
    std::unique_ptr<lw::ShellEditor> editor (dynamic_cast<lw::ShellEditor*> (processor.createEditorIfNeeded()));
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    const auto epoch0 = epochMs();
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    auto* view = editor->getWebView();
    ScreenWatch screen ((unsigned long) window.getWindowHandle(), grabs.toStdString());

    double started = 0, embedded = 0, loaded = 0, drawn = 0, complete = 0, origin = 0;
    bool asking = false;
    const auto now = [t0] { return juce::Time::getMillisecondCounterHiRes() - t0; };
    const bool ok = pumpUntil ([&] {
        if (started == 0 && view->getProcessId() > 0) started = now();
        if (embedded == 0 && view->getStatus() == lw::WebView::Status::running) embedded = now();
        if (loaded == 0 && editor->getBridge().isPageReady())
        {
            loaded = now();
            view->evaluateJavascript (drawnScript);
        }
        if (loaded > 0 && ! asking)
        {
            asking = true;
            view->evaluateJavascript ("window.__lwTimes ? [window.__lwTimes.frame, window.__lwTimes.complete, window.__lwTimes.origin] : [0, 0, 0]",
                                      [&] (const juce::var& result, bool) {
                                          asking = false;
                                          if ((double) result[0] > 0) drawn = (double) result[0] - epoch0;
                                          if ((double) result[1] > 0) complete = (double) result[1] - epoch0;
                                          if ((double) result[2] > 0) origin = (double) result[2] - epoch0;
                                      });
        }
        return (drawn > 0 && complete > 0) || view->getStatus() == lw::WebView::Status::unavailable;
    }, 30000);
    pumpUntil ([&] { return ! asking; }, 2000);   // the last answer refers to this frame's locals
    // A little longer, so that the last grab shows the face settled.
    lw::test::pumpFor (300);
    // Only what the new page drew counts: grabs from before its time origin show what was there.
    const auto shownEpoch = screen.shownAt (origin > 0 ? epoch0 + origin : 0.0);
    const auto shown = shownEpoch > 0 ? shownEpoch - epoch0 : 0.0;

    // A kept view still shows the last editor's face until the new page draws, and it looks the
    // same: the screen then matches before the page is even ready, and tells nothing.
    const bool onScreen = shown > loaded;
    const auto end = onScreen ? shown : complete;
    if (ok && complete > 0)
        std::cout << juce::String ("first paint, " + juce::String (which)).paddedRight (' ', 26)
                  << juce::roundToInt (end) << (onScreen ? " ms to the face shown whole" : " ms to the face complete (page marks; the screen showed the last editor's face)")
                  << ": process started " << juce::roundToInt (started)
                  << " ms, WebKit's start " << juce::roundToInt (embedded - started)
                  << " ms, page load " << juce::roundToInt (loaded - embedded)
                  << " ms (to its ready), then " << juce::roundToInt (end - loaded)
                  << " ms; the page's own part " << juce::roundToInt (end - origin)
                  << " ms (from its time origin, the web process ready to load); page marks after ready: first frame "
                  << juce::roundToInt (drawn - loaded) << " ms, face complete " << juce::roundToInt (complete - loaded) << " ms" << std::endl;

    if (ok && complete > 0 && detail)
    {
        // Then the steps in between, as the web-view process and the page saw them.
        lw::WebView::StartTimes steps;
        bool gotSteps = false, gotPage = false;
        view->requestStartTimes ([&] (const lw::WebView::StartTimes& t) { steps.insert (steps.end(), t.begin(), t.end()); gotSteps = true; });
        view->evaluateJavascript (pageTimesScript, [&] (const juce::var& result, bool) {
            if (auto* list = result.getArray())
                for (auto& entry : *list)
                    steps.emplace_back (entry[0].toString(), (double) entry[1]);
            gotPage = true;
        });
        pumpUntil ([&] { return gotSteps && gotPage; }, 5000);
        for (auto [what, at] : { std::pair { "editor: process started", started }, { "editor: view embedded", embedded },
                                 { "editor: page ready", loaded },
                                 { "page: frame drawn", drawn }, { "page: face complete", complete },
                                 { "screen: face shown whole", shown } })
            steps.emplace_back (what, epoch0 + at);
        std::stable_sort (steps.begin(), steps.end(), [] (auto& a, auto& b) { return a.second < b.second; });
        for (auto& [what, at] : steps)
            std::cout << "    " << juce::String (at - epoch0, 1).paddedLeft (' ', 7) << " ms  " << what << std::endl;
    }
    window.setVisible (false);
    window.clearContentComponent();
    editor.reset();
    return ok && complete > 0;
}

} // namespace

int main (int argc, char** argv)
{
    double seconds = 20.0, settle = 3.0, scale = 1.0;
    bool full = false, detail = false;
    juce::String grabs;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]);
        const auto value = juce::String (argv[i + 1]).getDoubleValue();
        if (option == "--edition") full = juce::String (argv[i + 1]) == "murr";
        else if (option == "--steps") detail = value != 0.0;
        else if (option == "--grabs") grabs = juce::String (argv[i + 1]);
        else if (option == "--seconds") seconds = value;
        else if (option == "--settle") settle = value;
        else if (option == "--scale") scale = value;
        else
        {
            std::cerr << "usage: editor-cpu [--seconds 20] [--settle 3] [--scale 1] [--edition murr] [--steps 1] [--grabs folder]" << std::endl;
            return 2;
        }
    }
    if (! (seconds > 0.0 && settle >= 0.0 && scale >= 0.4 && scale <= 2.0))
    {
        std::cerr << "editor-cpu: --seconds above 0, --settle from 0, --scale 0.4 to 2" << std::endl;
        return 2;
    }

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::cerr << "editor-cpu: needs an X display (run it under xvfb-run)" << std::endl;
        return 2;
    }

    // The web view's profile goes under a throw-away home, never the user's.
    auto home = juce::File::createTempFile ("editor-cpu-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    if (std::getenv ("LW_WEBVIEW_HOST") == nullptr)
        ::setenv ("LW_WEBVIEW_HOST", LW_WEBVIEW_EXE, 1);
    createWindowManagerAtoms();

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        auto made = full ? std::make_unique<lw::ShellProcessor> (&lw::makeMurrDescriptor) : std::make_unique<lw::ShellProcessor>();
        auto& processor = *made;
        processor.winScale = scale;
        processor.prepareToPlay (48000.0, 512);

        {
            Window paintWindow;
            paintWindow.setTopLeftPosition (10, 10);
            for (const auto* which : { "first open", "opened again" })
                if (! firstPaint (processor, paintWindow, which, detail, grabs))
                    std::cerr << "editor-cpu: no first paint (" << which << ")" << std::endl;
        }

        std::unique_ptr<lw::ShellEditor> editor (dynamic_cast<lw::ShellEditor*> (processor.createEditorIfNeeded()));
        Window window;
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (10, 10);
        window.setVisible (true);

        if (! pumpUntil ([&] { return editor->getBridge().isPageReady(); }, 30000))
        {
            std::cerr << "editor-cpu: the page never said ready" << std::endl;
            status = 1;
        }
        else
        {
            const auto pid = editor->getWebView()->getProcessId();
            std::cout << "editor " << editor->getWidth() << " x " << editor->getHeight() << ", "
                      << juce::String (seconds, 1) << " s per state, no audio" << std::endl;

            measure ("shown, idle", pid, settle, seconds);

            // As a host hides its plug-in window: the X window goes, the components stay.
            window.getPeer()->setVisible (false);
            measure ("window unmapped", pid, settle, seconds);
            window.getPeer()->setVisible (true);

            window.setVisible (false);
            measure ("window hidden", pid, settle, seconds);
            window.setVisible (true);
            measure ("shown again", pid, settle, seconds);
        }

        window.clearContentComponent();
        editor.reset();

        // Closed, the editor leaves its process for the next one: what that costs meanwhile.
        if (status == 0 && lw::WebView::getKeptProcessId() > 0)
            measure ("closed, process kept", lw::WebView::getKeptProcessId(), settle, seconds);
        lw::WebView::endKeptProcess();
    }
    home.deleteRecursively();
    return status;
}
