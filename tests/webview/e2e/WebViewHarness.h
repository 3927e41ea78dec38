#pragma once

// What the web view's end-to-end tests share: a message-loop pump, a window with an
// lw::WebView showing a test page from a test resource provider, screenshots, and a look at
// the processes this test has started.

#include "webview/LwWebView.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace lw::webview::e2e
{

using lw::WebView;

// Runs the message loop until pred holds or ms pass; returns pred's last answer.
template <typename Pred>
inline bool pumpUntil (Pred pred, int ms = 15000)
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

inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

inline WebView::Resource textResource (const std::string& text, const char* mime)
{
    WebView::Resource r;
    r.mimeType = mime;
    for (char c : text)
        r.data.push_back (static_cast<std::byte> (c));
    return r;
}

// The test page: tells the native side it is there, echoes every "toPage" event back as
// "echo", and keeps what it saw for the test to read.
inline const char* testPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>web view test</title>
<style>
  body { margin: 0; background: #203040; color: #f0f0f0; font: 28px sans-serif; }
  #box { position: absolute; left: 40px; top: 40px; width: 300px; height: 120px; background: #e08020; }
</style>
<script src="/script.js"></script>
</head><body><div id="box"></div><p style="margin-top:200px;margin-left:40px">Hello from the page</p>
<img id="missing" src="/missing.png" onerror="window.missingFailed = true">
</body></html>)html";

inline const char* testScript = R"js(
  window.bridgeAtFirstScript = typeof window.__JUCE__ === "object"
                               && typeof window.__JUCE__.backend.emitEvent === "function";
  window.received = [];
  window.__JUCE__.backend.addEventListener ("toPage", function (p) {
    window.received.push (p);
    window.__JUCE__.backend.emitEvent ("echo", p);
  });
  fetch ("/nothing-here.js").then (function (r) { window.missingStatus = r.status; });
  window.addEventListener ("load", function () {
    window.__JUCE__.backend.emitEvent ("hello", { from: "page", n: 1.5, list: [1, "two", true] });
  });
)js";

struct Harness
{
    struct Window : juce::DocumentWindow
    {
        Window() : juce::DocumentWindow ("web view test", juce::Colours::black, 0) {}
        void closeButtonPressed() override {}
    };

    using Adjust = std::function<WebView::Options (WebView::Options)>;

    explicit Harness (Adjust adjust = {})
    {
        auto options = WebView::Options{}
            .withHostExecutable (juce::File (LW_WEBVIEW_EXE))
            .withNativeIntegrationEnabled()
            .withKeepPageLoadedWhenBrowserIsHidden()
            .withBackgroundColour (juce::Colour (0xff203040))
            .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lw-webview-e2e"))
            .withEventListener ("hello", [this] (const juce::var& p) { hello = p; ++hellos; })
            .withEventListener ("echo", [this] (const juce::var& p) { echoes.add (p); })
            .withResourceProvider ([this] (const juce::String& path) -> std::optional<WebView::Resource> {
                requestedPaths.add (path);
                if (path == "/")
                    return textResource (testPage, "text/html");
                if (path == "/script.js")
                    return textResource (testScript, "text/javascript");
                return std::nullopt;
            });

        if (adjust)
            options = adjust (options);

        view = std::make_unique<WebView> (options);
        view->setSize (640, 400);

        window = std::make_unique<Window>();
        window->setContentNonOwned (view.get(), true);
        window->setTopLeftPosition (20, 20);
        window->setVisible (true);
        view->goToURL (WebView::getResourceProviderRoot());
    }

    ~Harness()
    {
        window.reset();
        view.reset();
    }

    bool waitForPage()
    {
        return pumpUntil ([this] { return view->getStatus() == WebView::Status::running; })
            && pumpUntil ([this] { return ! hello.isVoid(); });
    }

    // Evaluates script and waits for its answer.
    std::pair<juce::var, bool> evaluate (const juce::String& script)
    {
        bool done = false, ok = false;
        juce::var result;
        view->evaluateJavascript (script, [&] (const juce::var& r, bool good) { result = r; ok = good; done = true; });
        pumpUntil ([&] { return done; });
        return { result, ok };
    }

    juce::StringArray requestedPaths;
    juce::var hello;
    int hellos = 0;
    juce::Array<juce::var> echoes;
    std::unique_ptr<WebView> view;
    std::unique_ptr<Window> window;
};

// Takes a picture of the whole display into the build's screenshots folder and returns it.
inline juce::Image screenshot (const char* name)
{
    const auto file = juce::File (LW_BINARY_DIR).getChildFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    const auto command = "import -window root '" + file.getFullPathName() + "'";
    EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
    return juce::ImageFileFormat::loadFrom (file);
}

// The parent of pid, or -1 for a zombie (it counts as itself: not yet reaped).
inline int parentOf (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    std::getline (stat, line);
    const auto close = line.rfind (')');
    if (close == std::string::npos)
        return 0;
    char state = 0;
    int ppid = 0;
    std::sscanf (line.c_str() + close + 1, " %c %d", &state, &ppid);
    return state == 'Z' ? -1 : ppid;
}

// Processes of ours that are still around: web-view processes and WebKit helpers that are
// our descendants (their parent chain leads to this process).
inline int leftoverProcesses()
{

    int count = 0;
    if (auto* dir = ::opendir ("/proc"))
    {
        while (auto* entry = ::readdir (dir))
        {
            const int pid = std::atoi (entry->d_name);
            if (pid <= 0 || pid == ::getpid())
                continue;

            std::ifstream comm ("/proc/" + std::to_string (pid) + "/comm");
            std::string name;
            std::getline (comm, name);
            if (name.rfind ("lw-webview", 0) != 0 && name.rfind ("WebKit", 0) != 0)
                continue;

            const int direct = parentOf (pid);
            if (direct == -1 || direct == ::getpid())
            {
                ++count;   // an unreaped or live child of ours
                continue;
            }
            for (int p = direct, depth = 0; p > 1 && depth < 8; p = parentOf (p), ++depth)
                if (p == ::getpid())
                {
                    ++count;
                    break;
                }
        }
        ::closedir (dir);
    }
    return count;
}

// The page's renderer: WebKit's web process, a child of the web-view process.
inline int rendererOf (int parent)
{
    int found = 0;
    if (auto* dir = ::opendir ("/proc"))
    {
        while (auto* entry = ::readdir (dir))
        {
            const int pid = std::atoi (entry->d_name);
            if (pid <= 0)
                continue;
            std::ifstream comm ("/proc/" + std::to_string (pid) + "/comm");
            std::string name;
            std::getline (comm, name);
            if (name.rfind ("WebKitWebProces", 0) != 0)
                continue;
            // Sandboxed, the renderer sits a few levels down, under bubblewrap.
            for (int p = parentOf (pid), depth = 0; p > 1 && depth < 4; p = parentOf (p), ++depth)
                if (p == parent)
                    found = pid;
        }
        ::closedir (dir);
    }
    return found;
}

} // namespace lw::webview::e2e
