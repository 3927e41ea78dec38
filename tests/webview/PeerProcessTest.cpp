// lw::WebView against stand-in web-view processes (small shell scripts on fd 3): whatever
// the process does, the view ends up showing its fallback, and the process is gone.

#include "webview/LwWebView.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace
{

using lw::WebView;

template <typename Pred>
bool pumpUntil (Pred pred, int ms)
{
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
    while (! pred())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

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
        WebView view (WebView::Options{}.withHostExecutable (script ("peer.sh", c.body)));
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
    WebView view (WebView::Options{}.withHostExecutable (script ("silent.sh", "exec sleep 30"))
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
    WebView view (WebView::Options{}.withHostExecutable (juce::File ("/nonexistent/lw-webview")));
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
        WebView view (WebView::Options{}.withHostExecutable (script ("slow.sh", "trap '' TERM; while :; do sleep 1; done")));
        pid = view.getProcessId();
        ASSERT_GT (pid, 0);
    }
    EXPECT_TRUE (processIsGone (pid));
}

TEST (WebViewHostExecutable, FoundBesideTheModuleUnlessOverridden)
{
    const auto module = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    EXPECT_EQ (WebView::findHostExecutable ({}), module.getSiblingFile ("lw-webview"));

    const juce::File chosen ("/opt/somewhere/lw-webview");
    EXPECT_EQ (WebView::findHostExecutable (WebView::Options{}.withHostExecutable (chosen)), chosen);

    ::setenv ("LW_WEBVIEW_HOST", "/from/the/environment", 1);
    EXPECT_EQ (WebView::findHostExecutable ({}), juce::File ("/from/the/environment"));
    EXPECT_EQ (WebView::findHostExecutable (WebView::Options{}.withHostExecutable (chosen)), chosen);
    ::setenv ("LW_WEBVIEW_HOST", "relative/path", 1);
    EXPECT_EQ (WebView::findHostExecutable ({}), module.getSiblingFile ("lw-webview"));
    ::unsetenv ("LW_WEBVIEW_HOST");

    EXPECT_EQ (WebView::getResourceProviderRoot(), "juce://juce.backend/");
}

} // namespace
