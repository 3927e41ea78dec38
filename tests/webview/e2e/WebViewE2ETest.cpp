// lw::WebView with the real web-view process and WebKitGTK, in a window on a virtual display.
// The page comes from a resource provider of the test's own; the test drives it with script.

#include "webview/LwWebView.h"
#include "webview/LwWebViewProtocol.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <csignal>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

using lw::WebView;

// Runs the message loop until pred holds or ms pass; returns pred's last answer.
template <typename Pred>
bool pumpUntil (Pred pred, int ms = 15000)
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

void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

WebView::Resource textResource (const std::string& text, const char* mime)
{
    WebView::Resource r;
    r.mimeType = mime;
    for (char c : text)
        r.data.push_back (static_cast<std::byte> (c));
    return r;
}

// The test page: tells the native side it is there, echoes every "toPage" event back as
// "echo", and keeps what it saw for the test to read.
const char* testPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>web view test</title>
<style>
  body { margin: 0; background: #203040; color: #f0f0f0; font: 28px sans-serif; }
  #box { position: absolute; left: 40px; top: 40px; width: 300px; height: 120px; background: #e08020; }
</style>
<script src="/script.js"></script>
</head><body><div id="box"></div><p style="margin-top:200px;margin-left:40px">Hello from the page</p>
<img id="missing" src="/missing.png" onerror="window.missingFailed = true">
</body></html>)html";

const char* testScript = R"js(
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

void screenshot (const char* name)
{
    const auto file = juce::File (LW_BINARY_DIR).getChildFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    const auto command = "import -window root '" + file.getFullPathName() + "'";
    EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
}

// The parent of pid, or -1 for a zombie (it counts as itself: not yet reaped).
int parentOf (int pid)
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
int leftoverProcesses()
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

//==============================================================================
TEST (WebViewEndToEnd, PageAndNativeTalkThroughTheBridge)
{
    const auto opened = juce::Time::getMillisecondCounterHiRes();
    Harness h;
    ASSERT_TRUE (pumpUntil ([&] { return h.view->getStatus() == WebView::Status::running; }));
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
    EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("window.missingStatus").first == juce::var (404); }));
    EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("window.missingFailed === true").first == juce::var (true); }));
    EXPECT_EQ (h.evaluate ("location.origin + ' ' + window.isSecureContext").first.toString(), "juce://juce.backend true");

    // Native -> page -> native.
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("v", 42);
    h.view->emitEventIfBrowserIsVisible ("toPage", juce::var (payload));
    ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() == 1; }));
    EXPECT_EQ (h.echoes[0]["v"], juce::var (42));

    // Round trips, for the record (the snapshot goes out about 30 times a second).
    {
        const int rounds = 100;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (int i = 0; i < rounds; ++i)
            h.view->emitEventIfBrowserIsVisible ("toPage", i);
        ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() == 1 + rounds; }));
        const auto echoed = juce::Time::getMillisecondCounterHiRes();
        int answered = 0;
        for (int i = 0; i < rounds; ++i)
            h.view->evaluateJavascript ("1", [&] (const juce::var&, bool) { ++answered; });
        ASSERT_TRUE (pumpUntil ([&] { return answered == rounds; }));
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
    EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("window.innerWidth + 'x' + window.innerHeight").first == juce::var ("500x300"); }));
    h.view->setDisplayScale (2.0);
    EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("window.innerWidth").first == juce::var (250); }));
}

TEST (WebViewEndToEnd, PageLaysOutInComponentPixelsOnAScaledDesktop)
{
    // JUCE sizes the embedded window in device pixels; the page zooms to match, so CSS pixels
    // stay component pixels and the page fills the component exactly.
    juce::Desktop::getInstance().setGlobalScaleFactor (1.5f);
    {
        Harness h;
        ASSERT_TRUE (h.waitForPage());
        EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("window.innerWidth + 'x' + window.innerHeight").first == juce::var ("640x400"); }))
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
    EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("window.log.join (',')").first == juce::var ("a1,c1"); }));

    // emitEvent without a payload sends no payload member; unknown ids are ignored.
    h.evaluate ("window.__JUCE__.backend.emitEvent ('echo'); window.__JUCE__.backend.emitEvent ('unknown', 1);");
    ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() == 1; }));
    EXPECT_TRUE (h.echoes[0].isVoid());

    // Malformed posts straight into the handler change nothing and break nothing.
    h.evaluate (R"js(
        var p = window.__JUCE__.postMessage;
        p ("not json"); p ("[1,2]"); p ("{\"eventId\":5}"); p ("{\"payload\":1}"); p ("");
        window.__JUCE__.backend.emitEvent ("echo", "after");
    )js");
    ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() == 2; }));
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

    ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() == (int) std::size (cases); }));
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
    ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() == 1; }));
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

    ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() >= 1; }));
    pumpFor (200);
    ASSERT_EQ (h.echoes.size(), 1);
    EXPECT_EQ (h.echoes[0], juce::var ("while shown"));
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
    ASSERT_TRUE (pumpUntil ([&] { return h.echoes.size() == 1; }));
    EXPECT_EQ (h.echoes[0]["x"], juce::var (150));
    EXPECT_EQ (h.echoes[0]["y"], juce::var (100));

    const auto type = "xdotool mousemove " + onScreen (450, 60) + " click 1 sleep 0.3 type --delay 20 'Murr 42'";
    ASSERT_EQ (std::system (type.toRawUTF8()), 0);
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
    EXPECT_TRUE (pumpUntil ([&] { return h.evaluate ("location.href").first == juce::var ("about:blank"); }));
    h.window->setVisible (true);
    EXPECT_TRUE (pumpUntil ([&] { return h.hellos == 2; }));
    EXPECT_TRUE (h.evaluate ("window.mark").first.isVoid());
}

// The page's renderer: WebKit's web process, a child of the web-view process.
int rendererOf (int parent)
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
            if (name.rfind ("WebKitWebProces", 0) == 0 && parentOf (pid) == parent)
                found = pid;
        }
        ::closedir (dir);
    }
    return found;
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
        EXPECT_TRUE (pumpUntil ([&] { return h.view == nullptr; })) << "from a page event";
    }
    {
        Harness h;
        ASSERT_TRUE (h.waitForPage());
        h.view->evaluateJavascript ("1", [&h] (const juce::var&, bool) { h.window->clearContentComponent(); h.view.reset(); });
        EXPECT_TRUE (pumpUntil ([&] { return h.view == nullptr; })) << "from an evaluation result";
    }
    {
        Harness h;
        ASSERT_TRUE (h.waitForPage());
        h.view->onStatusChange = [&h] (WebView::Status) { h.window->clearContentComponent(); h.view.reset(); };
        ::kill (h.view->getProcessId(), SIGKILL);
        EXPECT_TRUE (pumpUntil ([&] { return h.view == nullptr; })) << "from the status change";
    }
    EXPECT_TRUE (pumpUntil ([] { return leftoverProcesses() == 0; }, 10000));
}

TEST (WebViewEndToEnd, OpeningAndClosingLeavesNoProcessBehind)
{
    for (int i = 0; i < 20; ++i)
    {
        Harness h;
        // Close at different stages: mostly after the view came up, sometimes while starting.
        if (i % 4 != 3)
        {
            ASSERT_TRUE (pumpUntil ([&] { return h.view->getStatus() == WebView::Status::running; })) << "round " << i;
        }
    }

    EXPECT_TRUE (pumpUntil ([] { return leftoverProcesses() == 0; }, 10000)) << leftoverProcesses() << " left";
}

//==============================================================================
// The web-view process on its own, driven over its socket like the editor would.
struct HostProcess
{
    explicit HostProcess (const std::vector<std::string>& args = { LW_WEBVIEW_EXE, "--fd", "3", "--parent", std::to_string (::getpid()) })
    {
        int fds[2];
        EXPECT_EQ (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        fd = fds[0];

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], 3);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        EXPECT_EQ (::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[1]);
    }

    ~HostProcess()
    {
        if (fd >= 0)
            ::close (fd);
        if (pid > 0 && ! exited)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    void send (lw::webview::FrameType type, std::uint32_t id, std::string_view payload)
    {
        lw::webview::sendAll (fd, lw::webview::encodeFrame (type, id, payload));
    }

    void configure (const std::vector<std::string_view>& fields)
    {
        send (lw::webview::FrameType::configure, 0, lw::webview::packFields (fields));
    }

    // Waits for the next frame from the process (false at EOF or after ms).
    bool receive (lw::webview::Frame& frame, int ms = 10000)
    {
        timeval tv { ms / 1000, (ms % 1000) * 1000 };
        ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof (tv));
        char buffer[4096];
        while (pending.empty())
        {
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0 || ! reader.feed (buffer, static_cast<std::size_t> (n), pending))
                return false;
        }
        frame = pending.front();
        pending.erase (pending.begin());
        return true;
    }

    // True once the process has ended within ms.
    bool endsWithin (int ms)
    {
        const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
        while (juce::Time::getMillisecondCounter() < until)
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
                return exited = true;
            juce::Thread::sleep (10);
        }
        return false;
    }

    int fd = -1;
    pid_t pid = 0;
    bool exited = false;
    lw::webview::FrameReader reader { lw::webview::Direction::toEditor };
    std::vector<lw::webview::Frame> pending;
};

TEST (WebViewHostProcess, EndsWhenTheEditorGoesQuitsOrTalksNonsense)
{
    using lw::webview::FrameType;
    const std::string_view goodConfig[] = { "", "#050506", "1", "{}", "1" };
    auto ready = [&] (HostProcess& host) {
        host.configure ({ goodConfig[0], goodConfig[1], goodConfig[2], goodConfig[3], goodConfig[4] });
        lw::webview::Frame frame;
        return host.receive (frame) && frame.type == FrameType::ready;
    };

    struct Case { const char* what; std::function<void (HostProcess&)> act; };
    const Case cases[] = {
        { "socket closed before configuring", [] (HostProcess& h) { ::close (h.fd); h.fd = -1; } },
        { "socket closed while running",      [&] (HostProcess& h) { ASSERT_TRUE (ready (h)); ::close (h.fd); h.fd = -1; } },
        { "asked to quit",                    [&] (HostProcess& h) { ASSERT_TRUE (ready (h)); h.send (FrameType::quit, 0, {}); } },
        { "garbage bytes",                    [] (HostProcess& h) { lw::webview::sendAll (h.fd, "\xff\xff\xff\xff\x01garbage!"); } },
        { "an editor-bound frame type",       [] (HostProcess& h) { h.send (FrameType::ready, 0, "1"); } },
        { "configuration with fields missing", [] (HostProcess& h) { h.configure ({ "", "#000000" }); } },
        { "configured twice",                 [&] (HostProcess& h) { ASSERT_TRUE (ready (h)); ready (h); } },
    };

    for (auto& c : cases)
    {
        HostProcess host;
        c.act (host);
        EXPECT_TRUE (host.endsWithin (5000)) << c.what;
    }

    // The editor's process dies without closing anything: the kernel's parent-death signal
    // ends the web-view process (a shell stands in for the editor and exits).
    const auto pidFile = juce::File::createTempFile (".pid");
    {
        HostProcess shell ({ "/bin/sh", "-c", "\"$0\" --fd 3 --parent $$ & echo $! > \"$1\"; sleep 1",
                             LW_WEBVIEW_EXE, pidFile.getFullPathName().toStdString() });
        EXPECT_TRUE (shell.endsWithin (5000));
        const int child = pidFile.loadFileAsString().trim().getIntValue();
        ASSERT_GT (child, 0);
        EXPECT_TRUE (pumpUntil ([&] { return parentOf (child) <= 0 || parentOf (child) == -1; }, 5000))
            << "web-view process " << child << " outlived its parent";
    }
    pidFile.deleteFile();
}

} // namespace

void createWindowManagerAtoms();   // WindowManagerAtoms.cpp

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    createWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
