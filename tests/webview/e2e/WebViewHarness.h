#pragma once

// What the web view's end-to-end tests share: a window with an lw::WebView showing a test page
// from a test resource provider. Waiting, screenshots and the look at processes come from the
// test support.

#include "ChildProcesses.h"
#include "MessageLoop.h"
#include "PageScript.h"
#include "Screenshot.h"
#include "TestWindow.h"
#include "webview/LwWebView.h"

#include <gtest/gtest.h>

namespace lw::webview::e2e
{

using lw::WebView;

using lw::test::pumpFor;
using lw::test::pumpUntil;
using lw::test::parentOf;
using lw::test::rendererOf;
using lw::test::screenshot;
using lw::test::webViewProcessesOfOurs;

// How long the web view's tests wait for the page when they name no time.
constexpr int pageWaitMs = 15000;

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
    struct Window : lw::test::TestWindow
    {
        Window() : TestWindow ("web view test") {}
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
        return pumpUntil ([this] { return view->getStatus() == WebView::Status::running; }, pageWaitMs)
            && pumpUntil ([this] { return ! hello.isVoid(); }, pageWaitMs);
    }

    // Evaluates script and waits for its answer.
    std::pair<juce::var, bool> evaluate (const juce::String& script) { return lw::test::evaluateAndWait (*view, script, pageWaitMs); }

    juce::StringArray requestedPaths;
    juce::var hello;
    int hellos = 0;
    juce::Array<juce::var> echoes;
    std::unique_ptr<WebView> view;
    std::unique_ptr<Window> window;
};

} // namespace lw::webview::e2e
