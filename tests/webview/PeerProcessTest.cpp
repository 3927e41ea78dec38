// lw::WebView against stand-in web-view processes (small shell scripts on fd 3): whatever
// the process does, the view ends up showing its fallback, and the process is gone. The views
// have no window here, so they start their process at once.

#include "ChildProcesses.h"
#include "MessageLoop.h"
#include "webview/LwWebView.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

#include "webview/LwWebViewProtocol.h"

namespace
{

using lw::WebView;

// Bounds on time are for a loaded machine; the sanitizers' builds run many times slower still,
// and AddressSanitizer holds freed memory back (its quarantine) before reusing it.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double slowdown = 10.0;
constexpr double memorySlackMegabytes = 512.0;
#else
constexpr double slowdown = 1.0;
constexpr double memorySlackMegabytes = 0.0;
#endif

using lw::test::pumpUntil;
using lw::test::pumpWatching;
using lw::test::residentMegabytes;

bool processIsGone (int pid)
{
    // Reaped: no such process (a zombie would still answer kill with 0).
    return ::kill (pid, 0) != 0 && errno == ESRCH;
}

class WebViewPeer : public ::testing::Test
{
protected:
    juce::File script (const juce::String& name, const juce::String& body)
    {
        auto file = dir.getFile().getChildFile (name);
        file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
        file.setExecutePermission (true);
        return file;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::TemporaryFile dir;
};

TEST_F (WebViewPeer, MisbehavingProcessesAreDroppedAndEnded)
{
    ASSERT_TRUE (dir.getFile().createDirectory());

    struct Case { const char* what; const char* body; };
    const Case cases[] = {
        // header: u32 length, u8 type, u32 id (little-endian)
        { "oversized length",       R"(printf '\001\000\000\004\100\000\000\000\000' >&3; exec sleep 30)" },
        { "unknown type",           R"(printf '\000\000\000\000\007\000\000\000\000' >&3; exec sleep 30)" },
        { "plain garbage",          R"(echo 'hello, I am not a web view' >&3; exec sleep 30)" },
        { "ready without a window", R"(printf '\003\000\000\000\100\000\000\000\000abc' >&3; exec sleep 30)" },
        { "exits at once",          "exit 3" },
        { "ignores quit and TERM",  R"(trap '' TERM; echo 'junk junk junk' >&3; while :; do sleep 1; done)" },
    };

    for (auto& c : cases)
    {
        WebView view (WebView::Options{}.withEagerStart().withHostExecutable (script ("peer.sh", c.body)));
        const int pid = view.getProcessId();
        ASSERT_GT (pid, 0) << c.what;

        EXPECT_TRUE (pumpUntil ([&] { return view.getStatus() == WebView::Status::unavailable; }, 3000)) << c.what;
        EXPECT_EQ (view.getProcessId(), 0) << c.what;
        EXPECT_TRUE (processIsGone (pid)) << c.what;
    }
}

TEST_F (WebViewPeer, SilentProcessTimesOutAndCallersHearNo)
{
    ASSERT_TRUE (dir.getFile().createDirectory());
    WebView view (WebView::Options{}.withEagerStart().withHostExecutable (script ("silent.sh", "exec sleep 30"))
                                    .withStartTimeout (300));

    std::vector<WebView::Status> seen;
    view.onStatusChange = [&] (WebView::Status s) { seen.push_back (s); };

    int answers = 0;
    bool anyOk = false;
    view.evaluateJavascript ("1 + 1", [&] (const juce::var&, bool ok) { ++answers; anyOk |= ok; });

    const int pid = view.getProcessId();
    EXPECT_EQ (view.getStatus(), WebView::Status::starting);
    EXPECT_TRUE (pumpUntil ([&] { return view.getStatus() == WebView::Status::unavailable; }, 5000));
    EXPECT_EQ (seen, std::vector<WebView::Status> { WebView::Status::unavailable });
    EXPECT_TRUE (processIsGone (pid));

    // The pending evaluation was answered with failure, and later ones are too.
    view.evaluateJavascript ("2", [&] (const juce::var&, bool ok) { ++answers; anyOk |= ok; });
    EXPECT_EQ (answers, 2);
    EXPECT_FALSE (anyOk);
}

TEST_F (WebViewPeer, MissingExecutableShowsTheFallbackAtOnce)
{
    WebView view (WebView::Options{}.withEagerStart().withHostExecutable (juce::File ("/nonexistent/lw-webview")));
    EXPECT_EQ (view.getStatus(), WebView::Status::unavailable);
    EXPECT_EQ (view.getProcessId(), 0);

    // Every call is harmless.
    view.goToURL (WebView::getResourceProviderRoot());
    view.emitEventIfBrowserIsVisible ("lwState", juce::var (1));
    view.setDisplayScale (2.0);
    bool answered = false;
    view.evaluateJavascript ("1", [&] (const juce::var&, bool ok) { answered = ! ok; });
    EXPECT_TRUE (answered);
}

TEST_F (WebViewPeer, ClosingWhileStartingEndsTheProcess)
{
    ASSERT_TRUE (dir.getFile().createDirectory());
    int pid = 0;
    {
        WebView view (WebView::Options{}.withEagerStart().withHostExecutable (script ("slow.sh", "trap '' TERM; while :; do sleep 1; done")));
        pid = view.getProcessId();
        ASSERT_GT (pid, 0);
    }
    EXPECT_TRUE (processIsGone (pid));
}

TEST_F (WebViewPeer, ProcessThatDoesNotReadIsCutOffWithoutHoldingTheHost)
{
    // Sending never waits for the process: what it does not take is queued, and a process
    // that leaves it unread past one deadline (however little it reads meanwhile), or lets
    // it grow past its bound, counts as dead.
    ASSERT_TRUE (dir.getFile().createDirectory());
    const auto script4k = "/*" + juce::String::repeatedString ("x", 4096) + "*/";
    const auto script8m = "/*" + juce::String::repeatedString ("x", 8 * 1024 * 1024) + "*/";

    struct Case { const char* what; const char* body; const juce::String* script; int perTurn; };
    const Case cases[] = {
        { "never reads", "exec sleep 60", &script4k, 1 },
        { "reads 4 KB every 1.5 s", "while :; do dd bs=4096 count=1 <&3 >/dev/null 2>&1 || exit; sleep 1.5; done", &script4k, 1 },
        { "never reads, sent 8 MB a turn", "exec sleep 60", &script8m, 1 },
    };

    for (auto& c : cases)
    {
        const auto memoryBefore = residentMegabytes();
        WebView view (WebView::Options{}.withEagerStart().withHostExecutable (script ("reader.sh", c.body)).withStartTimeout (60000));
        const int pid = view.getProcessId();
        ASSERT_GT (pid, 0) << c.what;

        double longestTurn = 0.0, longestSend = 0.0, memoryPeak = 0.0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (pumpWatching ([&] { return view.getStatus() == WebView::Status::unavailable; }, 15000, longestTurn, [&] {
            const auto before = juce::Time::getMillisecondCounterHiRes();
            for (int i = 0; i < c.perTurn; ++i)
                view.evaluateJavascript (*c.script);
            longestSend = std::max (longestSend, juce::Time::getMillisecondCounterHiRes() - before);
            memoryPeak = std::max (memoryPeak, residentMegabytes() - memoryBefore);
        })) << c.what;
        const auto cutAfter = juce::Time::getMillisecondCounterHiRes() - start;

        std::cout << "[figure] " << c.what << ": cut off after " << juce::roundToInt (cutAfter) << " ms; longest send "
                  << longestSend << " ms, longest turn of the message loop " << longestTurn << " ms, memory grew "
                  << juce::roundToInt (memoryPeak) << " MB at most\n";
        EXPECT_LT (longestSend, 1000.0 * slowdown) << c.what;   // it never waits: 100 ms is the aim
        EXPECT_LT (longestTurn, 1000.0 * slowdown) << c.what;
        EXPECT_LT (memoryPeak, 200.0 + memorySlackMegabytes) << c.what;     // 32 MB may wait; unbounded it grows by 800 MB a second
        EXPECT_TRUE (processIsGone (pid)) << c.what;
    }
}

TEST_F (WebViewPeer, FloodOfFramesIsCoalescedAndNeverHoldsTheHost)
{
    // Page events in runs of 1000 window sizes, each run ended by an event that must always
    // arrive. Only the newest size of a batch reaches the listener.
    ASSERT_TRUE (dir.getFile().createDirectory());
    using lw::webview::FrameType;
    std::string runs;
    for (int run = 0; run < 4; ++run)
    {
        for (int i = 0; i < 1000; ++i)
            runs += lw::webview::encodeFrame (FrameType::pageMessage, 0, R"({"eventId":"lw","payload":{"t":"zoom","v":1.)" + std::to_string (i) + "}}");
        runs += lw::webview::encodeFrame (FrameType::pageMessage, 0, R"({"eventId":"lw","payload":{"t":"mark","v":)" + std::to_string (run) + "}}");
    }
    const auto runsFile = dir.getFile().getChildFile ("runs.bin");
    ASSERT_TRUE (runsFile.replaceWithData (runs.data(), runs.size()));
    const auto path = runsFile.getFullPathName();

    int zooms = 0, marks = 0;
    juce::var lastZoom;
    auto options = [&] (const juce::String& body) {
        return WebView::Options{}.withEagerStart()
            .withHostExecutable (script ("flood.sh", body))
            .withStartTimeout (60000)
            .withEventListener ("lw", [&] (const juce::var& p) {
                if (p["t"] == juce::var ("zoom")) { ++zooms; lastZoom = p["v"]; } else ++marks; })
            .withEventCoalescing ([] (const juce::String&, const juce::var& p) {
                return p["t"] == juce::var ("zoom") ? juce::String ("zoom") : juce::String(); });
    };

    {
        // All four runs are read before the message thread looks: coalesced in full batches.
        WebView view (options ("cat '" + path + "' >&3; exec sleep 60"));
        for (int waited = 0; view.getNumPendingFrames() < 4004 && waited < 20000; waited += 5)
            juce::Thread::sleep (5);
        ASSERT_EQ (view.getNumPendingFrames(), 4004);

        ASSERT_TRUE (pumpUntil ([&] { return marks == 4; }, 10000));
        EXPECT_GE (zooms, 4);
        EXPECT_LE (zooms, 4 * 5);   // a run of 1000 spans 4 or 5 batches of 256; uncoalesced, 4000 arrive
        EXPECT_EQ (lastZoom, juce::var (1.999));
    }

    // The same runs without end: the reader stops at its bound (the flood waits in the
    // process), the message thread handles it a slice at a time, and closing is quick.
    zooms = marks = 0;
    const auto memoryBefore = residentMegabytes();
    auto view = std::make_unique<WebView> (options ("while :; do cat '" + path + "' || exit; done >&3"));
    const int pid = view->getProcessId();

    double longestTurn = 0.0, memoryPeak = 0.0;
    pumpWatching ([&] { return marks >= 100; }, 30000, longestTurn, [&] { memoryPeak = std::max (memoryPeak, residentMegabytes() - memoryBefore); });
    EXPECT_GE (marks, 100);

    const auto closing = juce::Time::getMillisecondCounterHiRes();
    view.reset();
    const auto closed = juce::Time::getMillisecondCounterHiRes() - closing;

    std::cout << "[figure] flood: " << marks * 1001 << " events reached the listener as " << zooms + marks
              << "; longest turn of the message loop " << longestTurn << " ms, memory grew " << juce::roundToInt (memoryPeak)
              << " MB at most, closing took " << juce::roundToInt (closed) << " ms\n";
    EXPECT_LT (zooms, 1000 * marks);
    EXPECT_LT (longestTurn, 1000.0 * slowdown);   // 100 ms is the aim
    EXPECT_LT (memoryPeak, 200.0 + memorySlackMegabytes);
    EXPECT_TRUE (processIsGone (pid));
}

TEST (WebViewHostExecutable, FoundBesideTheModuleUnlessOverridden)
{
    const auto module = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    EXPECT_EQ (WebView::findHostExecutable ({}), module.getSiblingFile ("lw-webview"));

    const juce::File chosen ("/opt/somewhere/lw-webview");
    EXPECT_EQ (WebView::findHostExecutable (WebView::Options{}.withEagerStart().withHostExecutable (chosen)), chosen);

    ::setenv ("LW_WEBVIEW_HOST", "/from/the/environment", 1);
    EXPECT_EQ (WebView::findHostExecutable ({}), juce::File ("/from/the/environment"));
    EXPECT_EQ (WebView::findHostExecutable (WebView::Options{}.withEagerStart().withHostExecutable (chosen)), chosen);
    ::setenv ("LW_WEBVIEW_HOST", "relative/path", 1);
    EXPECT_EQ (WebView::findHostExecutable ({}), module.getSiblingFile ("lw-webview"));
    ::unsetenv ("LW_WEBVIEW_HOST");

    EXPECT_EQ (WebView::getResourceProviderRoot(), "juce://juce.backend/");
}

} // namespace
