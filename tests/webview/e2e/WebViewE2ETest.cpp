// lw::WebView with the real web-view process and WebKitGTK, in a window on a virtual display.
// The page comes from a resource provider of the test's own; the test drives it with script.

#include "WebViewHarness.h"

#include <csignal>
#include <iostream>

namespace
{

using namespace lw::webview::e2e;

//==============================================================================
TEST (WebViewEndToEnd, PageAndNativeTalkThroughTheBridge)
{
    const auto opened = juce::Time::getMillisecondCounterHiRes();
    Harness h;
    ASSERT_TRUE (pumpUntil ([&] { return h.view->getStatus() == WebView::Status::running; }, pageWaitMs));
    const auto embedded = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (h.waitForPage()) << "status " << static_cast<int> (h.view->getStatus());
    const auto loaded = juce::Time::getMillisecondCounterHiRes();
    std::cout << "[figure] web view embedded after " << juce::roundToInt (embedded - opened)
              << " ms, page loaded and its first event received after " << juce::roundToInt (loaded - opened) << " ms\n";

    // Page -> native: the payload arrives parsed, with JSON's kinds.
    EXPECT_EQ (h.hello["from"].toString(), "page");
    EXPECT_DOUBLE_EQ (static_cast<double> (h.hello["n"]), 1.5);
    ASSERT_TRUE (h.hello["list"].isArray());
    EXPECT_EQ (h.hello["list"].size(), 3);
    EXPECT_TRUE (h.hello["list"][2].isBool());

    // The bridge is there before the page's first script, with what the page expects.
    EXPECT_EQ (h.evaluate ("window.bridgeAtFirstScript").first, juce::var (true));
    EXPECT_EQ (h.evaluate ("JSON.stringify (window.__JUCE__.initialisationData)").first.toString(),
               R"({"__juce__platform":["linux"],"__juce__functions":[],"__juce__registeredGlobalEventIds":["hello","echo"],)"
               R"("__juce__sliders":[],"__juce__toggles":[],"__juce__comboBoxes":[]})");

    // Resources: the root asks for "/", an unknown name is a 404 that the page sees.
    EXPECT_TRUE (h.requestedPaths.contains ("/"));
    EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("window.missingStatus").first == juce::var (404); }, pageWaitMs));
    EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("window.missingFailed === true").first == juce::var (true); }, pageWaitMs));
    EXPECT_EQ (h.evaluate ("location.origin + ' ' + window.isSecureContext").first.toString(), "juce://juce.backend true");

    // Native -> page -> native.
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("v", 42);
    h.view->emitEventIfBrowserIsVisible ("toPage", juce::var (payload));
    ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() == 1; }, pageWaitMs));
    EXPECT_EQ (h.echoes[0]["v"], juce::var (42));

    // Round trips, for the record (the snapshot goes out about 30 times a second).
    {
        const int rounds = 100;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (int i = 0; i < rounds; ++i)
            h.view->emitEventIfBrowserIsVisible ("toPage", i);
        ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() == 1 + rounds; }, pageWaitMs));
        const auto echoed = juce::Time::getMillisecondCounterHiRes();
        int answered = 0;
        for (int i = 0; i < rounds; ++i)
            h.view->evaluateJavascript ("1", [&] (const juce::var&, bool) { ++answered; });
        ASSERT_TRUE (pumpUntil ([&] { return answered == rounds; }, pageWaitMs));
        const auto evaluated = juce::Time::getMillisecondCounterHiRes();
        std::cout << "[figure] " << rounds << " native->page->native events in " << juce::roundToInt (echoed - start)
                  << " ms; " << rounds << " evaluations answered in " << juce::roundToInt (evaluated - echoed) << " ms\n";
        EXPECT_EQ (h.echoes[rounds], juce::var (rounds - 1));   // in order
    }

    // Evaluation: results by kind, and a throwing script reports failure.
    EXPECT_EQ (h.evaluate ("6 * 7"), std::make_pair (juce::var (42), true));
    EXPECT_EQ (h.evaluate ("'text'").first, juce::var ("text"));
    EXPECT_TRUE (h.evaluate ("undefined").first.isVoid());
    EXPECT_FALSE (h.evaluate ("throw new Error ('nope')").second);

    screenshot ("webview-page.png");

    // The page follows the component's size, and the display scale zooms it.
    h.view->setSize (500, 300);
    EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("window.innerWidth + 'x' + window.innerHeight").first == juce::var ("500x300"); }, pageWaitMs));
    h.view->setDisplayScale (2.0);
    EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("window.innerWidth").first == juce::var (250); }, pageWaitMs));
}

TEST (WebViewEndToEnd, PageLaysOutInComponentPixelsOnAScaledDesktop)
{
    // JUCE sizes the embedded window in device pixels; the page zooms to match, so CSS pixels
    // stay component pixels and the page fills the component exactly.
    juce::Desktop::getInstance().setGlobalScaleFactor (1.5f);
    {
        Harness h;
        ASSERT_TRUE (h.waitForPage());
        EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("window.innerWidth + 'x' + window.innerHeight").first == juce::var ("640x400"); }, pageWaitMs))
            << h.evaluate ("window.innerWidth + 'x' + window.innerHeight").first.toString();
        screenshot ("webview-scaled.png");
    }
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}

TEST (WebViewEndToEnd, BackendListenersAddRemoveAndOrder)
{
    Harness h;
    ASSERT_TRUE (h.waitForPage());

    // Tokens count per id from 0; removing one takes exactly that listener out; the rest run
    // in the order added.
    const auto tokens = h.evaluate (R"js(
        window.log = [];
        var b = window.__JUCE__.backend;
        var t0 = b.addEventListener ("order", function (p) { window.log.push ("a" + p.k); });
        var t1 = b.addEventListener ("order", function (p) { window.log.push ("b" + p.k); });
        var t2 = b.addEventListener ("order", function (p) { window.log.push ("c" + p.k); });
        b.removeEventListener (t1);
        JSON.stringify ([t0, t1, t2, b.addEventListener ("other", function () {})]);
    )js");
    EXPECT_EQ (tokens.first.toString(), R"([["order",0],["order",1],["order",2],["other",0]])");

    const juce::var payload (new juce::DynamicObject());
    payload.getDynamicObject()->setProperty ("k", 1);
    h.view->emitEventIfBrowserIsVisible ("order", payload);
    h.view->emitEventIfBrowserIsVisible ("nobody-listens", payload);
    EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("window.log.join (',')").first == juce::var ("a1,c1"); }, pageWaitMs));

    // emitEvent without a payload sends no payload member; unknown ids are ignored.
    h.evaluate ("window.__JUCE__.backend.emitEvent ('echo'); window.__JUCE__.backend.emitEvent ('unknown', 1);");
    ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() == 1; }, pageWaitMs));
    EXPECT_TRUE (h.echoes[0].isVoid());

    // Malformed posts straight into the handler change nothing and break nothing.
    h.evaluate (R"js(
        var p = window.__JUCE__.postMessage;
        p ("not json"); p ("[1,2]"); p ("{\"eventId\":5}"); p ("{\"payload\":1}"); p ("");
        window.__JUCE__.backend.emitEvent ("echo", "after");
    )js");
    ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() == 2; }, pageWaitMs));
    EXPECT_EQ (h.echoes[1], juce::var ("after"));
}

TEST (WebViewEndToEnd, AwkwardTextSurvivesTheRoundTrip)
{
    Harness h;
    ASSERT_TRUE (h.waitForPage());

    const juce::String cases[] = {
        "plain",
        "quotes ' and \" and `",
        "back\\slash \\' \\\\n",
        "new\nline\r\nand\ttab",
        juce::String::fromUTF8 ("line\xe2\x80\xa8separator\xe2\x80\xa9paragraph"),
        juce::String::fromUTF8 ("gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\x9b"),
        "</script><script>window.injected = 1</script>",
        juce::String::charToString (7) + juce::String::charToString (0x1f) + "control",
        "${not a template} %s %n",
    };

    for (auto& text : cases)
    {
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("text", text);
        payload->setProperty (juce::Identifier ("key with 'quote'"), text);
        h.view->emitEventIfBrowserIsVisible ("toPage", juce::var (payload));
    }

    ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() == (int) std::size (cases); }, pageWaitMs));
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        EXPECT_EQ (h.echoes[i]["text"].toString(), cases[i]) << "case " << i;
        EXPECT_EQ (h.echoes[i]["key with 'quote'"].toString(), cases[i]) << "case " << i;
    }
    EXPECT_TRUE (h.evaluate ("window.injected === undefined").first == juce::var (true));
}

TEST (WebViewEndToEnd, LargeResourcesAndMessagesCrossInOnePiece)
{
    // Well above the socket's buffer and the reader's chunk size, in both directions.
    const std::string big (3 * 1024 * 1024 + 17, 'x');

    Harness h ([&] (WebView::Options o) {
        return o.withResourceProvider ([&] (const juce::String& path) -> std::optional<WebView::Resource> {
            if (path == "/")
                return textResource (testPage, "text/html");
            if (path == "/script.js")
                return textResource (testScript, "text/javascript");
            if (path == "/big.txt")
                return textResource (big, "text/plain");
            return std::nullopt;
        });
    });
    ASSERT_TRUE (h.waitForPage());

    h.evaluate ("fetch ('/big.txt').then (r => r.text()).then (t => { window.bigLength = t.length; "
                "window.__JUCE__.backend.emitEvent ('echo', t); })");
    ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() == 1; }, pageWaitMs));
    EXPECT_EQ (h.evaluate ("window.bigLength").first, juce::var ((int) big.size()));
    EXPECT_EQ (h.echoes[0].toString().length(), (int) big.size());
}

TEST (WebViewEndToEnd, EventsReachThePageOnlyWhileShowing)
{
    Harness h;
    ASSERT_TRUE (h.waitForPage());

    h.window->setVisible (false);
    h.view->emitEventIfBrowserIsVisible ("toPage", "while hidden");
    h.window->setVisible (true);
    pumpFor (300);
    h.view->emitEventIfBrowserIsVisible ("toPage", "while shown");

    ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() >= 1; }, pageWaitMs));
    pumpFor (200);
    ASSERT_EQ (h.echoes.size(), 1);
    EXPECT_EQ (h.echoes[0], juce::var ("while shown"));
}

TEST (WebViewEndToEnd, HiddenOrRemovedViewLeavesNothingOnScreen)
{
    // The embedded window is a native window over the JUCE one: hiding the component must
    // take it off the screen too. The test page has an orange box at (40, 40) to (340, 160).
    Harness h;
    ASSERT_TRUE (h.waitForPage());

    const auto at = h.view->localPointToGlobal (juce::Point<int> (150, 100));
    auto boxShows = [&] (const char* shot) {
        pumpFor (400);
        const auto image = screenshot (shot);
        const auto pixel = image.getPixelAt (at.x, at.y);
        return pixel.getRed() > 200 && pixel.getGreen() > 100 && pixel.getGreen() < 160 && pixel.getBlue() < 80;
    };

    EXPECT_TRUE (boxShows ("webview-shown.png"));
    h.view->setVisible (false);
    EXPECT_FALSE (boxShows ("webview-hidden.png"));
    h.view->setVisible (true);
    EXPECT_TRUE (boxShows ("webview-shown-again.png"));

    h.window->clearContentComponent();
    EXPECT_FALSE (boxShows ("webview-removed.png"));
    h.window->setContentNonOwned (h.view.get(), true);
    EXPECT_TRUE (boxShows ("webview-back.png"));
}

TEST (WebViewEndToEnd, ClicksAndTypingReachThePage)
{
    Harness h;
    ASSERT_TRUE (h.waitForPage());
    h.evaluate (R"js(
        var input = document.createElement ("input");
        input.id = "field";
        input.style = "position:absolute; left:400px; top:40px; width:200px; height:40px";
        document.body.appendChild (input);
        document.addEventListener ("mousedown", function (e) {
            window.__JUCE__.backend.emitEvent ("echo", { x: e.clientX, y: e.clientY });
        });
    )js");

    // Screen position of a point of the page, in the display's pixels.
    auto onScreen = [&] (int x, int y) {
        const auto p = h.view->localPointToGlobal (juce::Point<int> (x, y));
        return juce::String (p.x) + " " + juce::String (p.y);
    };

    const auto click = "xdotool mousemove " + onScreen (150, 100) + " click 1";
    ASSERT_EQ (std::system (click.toRawUTF8()), 0);
    ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() == 1; }, pageWaitMs));
    EXPECT_EQ (h.echoes[0]["x"], juce::var (150));
    EXPECT_EQ (h.echoes[0]["y"], juce::var (100));

    // Typing starts once the click has given the field the focus (a busy machine can take a while).
    const auto focus = "xdotool mousemove " + onScreen (450, 60) + " click 1";
    ASSERT_EQ (std::system (focus.toRawUTF8()), 0);
    ASSERT_TRUE (pumpUntil ([&] { return h.evaluate ("document.activeElement.id").first == juce::var ("field"); }, pageWaitMs));
    ASSERT_EQ (std::system ("xdotool type --delay 20 'Murr 42'"), 0);
    EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("document.getElementById ('field').value").first == juce::var ("Murr 42"); }, 5000))
        << h.evaluate ("document.getElementById ('field').value + ' / ' + document.activeElement.id").first.toString();
}

TEST (WebViewEndToEnd, LocalStorageLastsInTheUserDataFolder)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lw-webview-e2e-storage");
    folder.deleteRecursively();
    auto inFolder = [&] (WebView::Options o) { return o.withUserDataFolder (folder); };

    const auto stamp = juce::String (juce::Random::getSystemRandom().nextInt64());
    {
        Harness h (inFolder);
        ASSERT_TRUE (h.waitForPage());
        EXPECT_EQ (h.evaluate ("localStorage.setItem ('lw-test', '" + stamp + "'); localStorage.getItem ('lw-test')").first,
                   juce::var (stamp));
    }

    Harness h (inFolder);
    ASSERT_TRUE (h.waitForPage());
    EXPECT_EQ (h.evaluate ("localStorage.getItem ('lw-test')").first, juce::var (stamp));
    EXPECT_TRUE (folder.isDirectory());
}

TEST (WebViewEndToEnd, HiddenPageIsUnloadedUnlessKept)
{
    // Kept (the default of the harness): hiding and showing leaves the page as it was.
    {
        Harness h;
        ASSERT_TRUE (h.waitForPage());
        h.evaluate ("window.mark = 1");
        h.window->setVisible (false);
        pumpFor (600);
        h.window->setVisible (true);
        pumpFor (600);
        EXPECT_EQ (h.evaluate ("window.mark").first, juce::var (1));
        EXPECT_EQ (h.hellos, 1);
    }

    // Not kept: hidden, the page goes; shown again, it loads afresh.
    Harness h ([] (WebView::Options o) { return o.withKeepPageLoadedWhenBrowserIsHidden (false); });
    ASSERT_TRUE (h.waitForPage());
    h.evaluate ("window.mark = 1");
    h.window->setVisible (false);
    EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("location.href").first == juce::var ("about:blank"); }, pageWaitMs));
    h.window->setVisible (true);
    EXPECT_TRUE (pumpUntil ([&] { return h.hellos == 2; }, pageWaitMs));
    EXPECT_TRUE (h.evaluate ("window.mark").first.isVoid());
}

TEST (WebViewEndToEnd, KilledProcessLeavesTheFallbackAndNoCrash)
{
    for (const bool killRenderer : { false, true })
    {
        const char* what = killRenderer ? "page renderer killed" : "web-view process killed";
        Harness h;
        ASSERT_TRUE (h.waitForPage()) << what;

        std::vector<WebView::Status> seen;
        h.view->onStatusChange = [&] (WebView::Status s) { seen.push_back (s); };

        const int pid = killRenderer ? rendererOf (h.view->getProcessId()) : h.view->getProcessId();
        ASSERT_GT (pid, 0) << what;
        ASSERT_EQ (::kill (pid, SIGKILL), 0) << what;

        ASSERT_TRUE (pumpUntil ([&] { return h.view->getStatus() == WebView::Status::unavailable; }, 5000)) << what;
        EXPECT_EQ (seen, std::vector<WebView::Status> { WebView::Status::unavailable }) << what;
        EXPECT_EQ (h.view->getProcessId(), 0) << what;

        // Everything still answers, quietly.
        h.view->emitEventIfBrowserIsVisible ("toPage", 1);
        h.view->goToURL ("juce://juce.backend/");
        EXPECT_FALSE (h.evaluate ("1").second) << what;

        pumpFor (300);
        if (! killRenderer)
            screenshot ("webview-fallback.png");

        // The fallback is what the component paints now: light text on the background.
        const auto image = h.view->createComponentSnapshot (h.view->getLocalBounds());
        bool textPixels = false;
        for (int y = 0; y < image.getHeight() && ! textPixels; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                {
                    textPixels = true;
                    break;
                }
        EXPECT_TRUE (textPixels) << what;
    }
}

TEST (WebViewEndToEnd, ViewMayBeClosedFromItsOwnCallbacks)
{
    // Editors close in answer to what the view tells them; the view must not touch itself
    // after its callback returns.
    {
        Harness h ([&h] (WebView::Options o) {
            return o.withEventListener ("hello", [&h] (const juce::var&) { h.window->clearContentComponent(); h.view.reset(); });
        });
        EXPECT_TRUE (pumpUntil ([&] { return h.view == nullptr; }, pageWaitMs)) << "from a page event";
    }
    {
        Harness h;
        ASSERT_TRUE (h.waitForPage());
        h.view->evaluateJavascript ("1", [&h] (const juce::var&, bool) { h.window->clearContentComponent(); h.view.reset(); });
        EXPECT_TRUE (pumpUntil ([&] { return h.view == nullptr; }, pageWaitMs)) << "from an evaluation result";
    }
    {
        Harness h;
        ASSERT_TRUE (h.waitForPage());
        h.view->onStatusChange = [&h] (WebView::Status) { h.window->clearContentComponent(); h.view.reset(); };
        ::kill (h.view->getProcessId(), SIGKILL);
        EXPECT_TRUE (pumpUntil ([&] { return h.view == nullptr; }, pageWaitMs)) << "from the status change";
    }
    EXPECT_TRUE (pumpUntil ([] { return webViewProcessesOfOurs() == 0; }, 10000));
}

TEST (WebViewEndToEnd, OpeningAndClosingLeavesNoProcessBehind)
{
    for (int i = 0; i < 20; ++i)
    {
        Harness h;
        // Close at different stages: mostly after the view came up, sometimes while starting.
        if (i % 4 != 3)
        {
            ASSERT_TRUE (pumpUntil ([&] { return h.view->getStatus() == WebView::Status::running; }, pageWaitMs)) << "round " << i;
        }
    }

    EXPECT_TRUE (pumpUntil ([] { return webViewProcessesOfOurs() == 0; }, 10000)) << webViewProcessesOfOurs() << " left";
}

} // namespace
