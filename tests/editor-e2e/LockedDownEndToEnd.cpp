// The editor behaving as a plug-in rather than a web page, with the real web-view process under
// a virtual display: the page cannot leave the product or open windows, a right-click opens no
// browser menu, the embedded window follows the editor wherever it moves, and an editor that
// does not show draws nothing and picks up at once when it shows again. This file shares its
// executable, the JUCE session and the throw-away home with EditorEndToEnd.cpp.

#include "HostGestures.h"
#include "LwShellEditor.h"
#include "LwShellProcessor.h"
#include "MessageLoop.h"
#include "PageScript.h"
#include "RunCommand.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace xwindows
{
    struct Rect { unsigned long id; int x, y, w, h; };
    std::vector<Rect> viewableDescendants (unsigned long window);
    int viewableTopLevels();
}

namespace
{

using lw::test::pumpUntil;
using lw::test::pumpFor;

using Window = lw::test::TestWindow;

// A host's window whose content holds the editor at an offset, as the standalone holds it
// below its notice bar.
struct Holder final : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkred); }
};

struct Open
{
    explicit Open (lw::ShellProcessor& p, int offsetY = 0, juce::Point<int> at = { 10, 10 })
    {
        editor.reset (dynamic_cast<lw::ShellEditor*> (p.createEditorIfNeeded()));
        holder.setSize (editor->getWidth(), editor->getHeight() + offsetY);
        holder.addAndMakeVisible (*editor);
        editor->setTopLeftPosition (0, offsetY);
        window.setContentNonOwned (offsetY > 0 ? (juce::Component*) &holder : editor.get(), true);
        window.setTopLeftPosition (at);
        window.setVisible (true);
    }

    ~Open()
    {
        window.clearContentComponent();
        editor.reset();
    }

    lw::WebView& view() { return *editor->getWebView(); }

    bool ready() { return pumpUntil ([this] { return editor->getBridge().isPageReady(); }); }

    // The script's result; void when it failed or never answered.
    juce::var evaluate (const juce::String& script)
    {
        const auto [result, ok] = lw::test::evaluateAndWait (view(), script, 10000);
        return ok ? result : juce::var();
    }

    // The embedded X window that sits exactly over the web view, if there is one.
    bool embeddedWindowCoversView()
    {
        const auto want = view().getScreenBounds() * (float) juce::Desktop::getInstance().getGlobalScaleFactor();
        for (auto& r : xwindows::viewableDescendants ((unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle()))
            if (r.x == want.getX() && r.y == want.getY() && r.w == want.getWidth() && r.h == want.getHeight())
                return true;
        return false;
    }

    Holder holder;
    std::unique_ptr<lw::ShellEditor> editor;
    Window window;
};

constexpr auto run = lw::test::standardOutputOf;   // a desktop tool's answer

const juce::String productPage = "juce://juce.backend/";

} // namespace

TEST (LockedDownEditor, PageCannotLeaveTheProductOrOpenWindows)
{
    lw::ShellProcessor processor;
    Open open (processor);
    ASSERT_TRUE (open.ready());
    open.evaluate ("window.__stay = 'here'; true");

    struct Attempt { const char* what; const char* script; };
    const Attempt attempts[] = {
        { "location to the web",   "location = 'https://example.invalid/'; true" },
        { "a file",                "location.href = 'file:///etc/hostname'; true" },
        { "a new window",          "String (window.open ('https://example.invalid/', '_blank'))" },
        { "a link clicked",        "var a = document.createElement ('a'); a.href = 'https://example.invalid/'; document.body.appendChild (a); a.click(); true" },
        { "a form sent",           "var f = document.createElement ('form'); f.action = 'https://example.invalid/'; document.body.appendChild (f); f.submit(); true" },
        { "a data page",           "location = 'data:text/html,<p>gone</p>'; true" },
        { "a frame elsewhere",     "var i = document.createElement ('iframe'); i.src = 'https://example.invalid/'; document.body.appendChild (i); true" },
    };

    const int windowsBefore = xwindows::viewableTopLevels();
    for (const auto& a : attempts)
        EXPECT_FALSE (open.evaluate (a.script).isVoid()) << a.what << ": the script did not run";
    EXPECT_EQ (open.evaluate ("String (window.open ('juce://juce.backend/'))").toString(), "null") << "window.open gave a window";

    // A navigation the view allows, to the product's own page, comes after every refused one:
    // once its fresh page has said "ready", the refused ones would long have happened.
    open.evaluate ("window.__JUCE__.backend.emitEvent ('lw', { t: 'ready' }); true");
    pumpFor (1000);
    EXPECT_EQ (open.evaluate ("location.href").toString(), productPage);
    EXPECT_EQ (open.evaluate ("window.__stay").toString(), "here") << "the page was replaced";
    EXPECT_EQ (open.evaluate ("typeof window.__JUCE__.backend.emitEvent").toString(), "function");
    EXPECT_EQ (xwindows::viewableTopLevels(), windowsBefore) << "a window was opened";

    // The bridge still carries the face's moves.
    open.evaluate ("window.__JUCE__.backend.emitEvent ('lw', { t: 'set', id: 'mix', v: 77 }); true");
    EXPECT_TRUE (pumpUntil ([&] { return processor.parameters.getRawParameterValue ("mix")->load() == 77.0f; }));

    // The product's own page may load again: it answers "ready" anew.
    open.evaluate ("location.reload(); true");
    EXPECT_TRUE (pumpUntil ([&] { return open.evaluate ("window.__stay").isVoid()
                                      && open.evaluate ("location.href").toString() == productPage; }));
    EXPECT_EQ (open.view().getStatus(), lw::WebView::Status::running);
}

TEST (LockedDownEditor, RightClickOpensNoBrowserMenu)
{
    lw::ShellProcessor processor;
    Open open (processor);
    ASSERT_TRUE (open.ready());
    open.evaluate ("window.__menus = 0; document.addEventListener ('contextmenu', function () { window.__menus++; }); true");

    const int windowsBefore = xwindows::viewableTopLevels();
    int clicks = 0;
    for (auto where : { juce::Point<float> (0.5f, 0.3f), juce::Point<float> (0.35f, 0.8f) })   // the scene, a knob's row
    {
        // On a loaded display server a click can be lost before it reaches the page; it is sent
        // again only then, so a click that did arrive is never doubled.
        const auto at = open.view().getScreenBounds().getRelativePoint (where.x, where.y);
        ++clicks;
        bool arrived = false;
        for (int attempt = 0; attempt < 3 && ! arrived; ++attempt)
        {
            run ({ "xdotool", "mousemove", juce::String (at.x), juce::String (at.y), "click", "3" });
            arrived = pumpUntil ([&] { return (int) open.evaluate ("window.__menus") >= clicks; }, 3000);
        }
        ASSERT_TRUE (arrived) << "right-click " << clicks << " never reached the page";

        // A menu would be a pop-up window of its own, shown right after the click.
        pumpFor (700);
        EXPECT_EQ (xwindows::viewableTopLevels(), windowsBefore) << "a menu window opened after right-click " << clicks;
    }
    run ({ "xdotool", "key", "Escape" });
}

TEST (LockedDownEditor, EmbeddedWindowFollowsTheEditorMovedWithoutResizing)
{
    lw::ShellProcessor processor;
    Open open (processor, 30);
    ASSERT_TRUE (open.ready());
    ASSERT_TRUE (pumpUntil ([&] { return open.embeddedWindowCoversView(); })) << "the web view is not where the editor is";

    // The notice above the editor goes and comes back: the editor moves, its size stays.
    for (int y : { 0, 30, 12 })
    {
        open.editor->setTopLeftPosition (0, y);
        EXPECT_TRUE (pumpUntil ([&] { return open.embeddedWindowCoversView(); }, 5000)) << "editor moved to y " << y;
    }

    // A parent hidden and shown again puts it back where the editor is.
    open.holder.setVisible (false);
    pumpFor (300);
    open.holder.setVisible (true);
    EXPECT_TRUE (pumpUntil ([&] { return open.embeddedWindowCoversView(); }, 5000));
}

TEST (LockedDownEditor, HiddenEditorDrawsNothingAndShowsCurrentValuesAgain)
{
    lw::ShellProcessor processor;
    Open open (processor, 30);
    ASSERT_TRUE (open.ready());
    open.evaluate ("window.__frames = 0; (function tick () { window.__frames++; requestAnimationFrame (tick); })(); true");
    ASSERT_TRUE (pumpUntil ([&] { return (int) open.evaluate ("window.__frames") > 10; })) << "the page draws no frames";

    const auto decayText = [&] {
        return open.evaluate ("document.querySelector ('.kestKnob[aria-label=\"Decay\"]').getAttribute ('aria-valuetext')").toString();
    };

    struct Way { const char* what; std::function<void (bool)> show; };
    const Way ways[] = {
        { "the host unmapped the window", [&] (bool on) { open.window.getPeer()->setVisible (on); } },
        { "a parent component hidden",    [&] (bool on) { open.holder.setVisible (on); } },
    };

    float decay = 4.0f;
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.what);
        way.show (false);
        ASSERT_TRUE (pumpUntil ([&] { return open.evaluate ("document.visibilityState").toString() == "hidden"; }, 5000))
            << "the page was not told it does not show";

        // Hidden: no animation frame runs, and the host's move waits for the page to show.
        const auto frames = (int) open.evaluate ("window.__frames");
        auto* param = processor.parameters.getParameter ("decay");
        decay += 3.5f;
        param->setValueNotifyingHost (param->convertTo0to1 (decay));
        pumpFor (1000);
        EXPECT_LE ((int) open.evaluate ("window.__frames") - frames, 1) << "the hidden page kept drawing";

        way.show (true);
        EXPECT_TRUE (pumpUntil ([&] { return open.evaluate ("document.visibilityState").toString() == "visible"; }, 5000));
        const auto want = open.evaluate ("window.MurrKest.seconds (" + juce::String (decay) + ")").toString();
        EXPECT_TRUE (pumpUntil ([&] { return decayText() == want; }, 5000))
            << "the face shows " << decayText() << " for a DECAY of " << want;
        EXPECT_TRUE (pumpUntil ([&] { return (int) open.evaluate ("window.__frames") > frames + 10; }, 5000)) << "drawing did not resume";
        EXPECT_TRUE (pumpUntil ([&] { return open.embeddedWindowCoversView(); }, 5000));
    }
}

TEST (LockedDownEditor, EditorHiddenWithAGestureOpenThenClosedEndsIt)
{
    lw::ShellProcessor processor;
    lw::test::GestureCounter host;
    processor.addListener (&host);
    {
        Open open (processor);
        ASSERT_TRUE (open.ready());
        open.evaluate ("window.__JUCE__.backend.emitEvent ('lw', { t: 'grab', id: 'size', v: true }); true");
        const auto size = processor.paramIndex ("size");
        ASSERT_TRUE (pumpUntil ([&] { return host.begins[size] == 1; }));
        open.window.getPeer()->setVisible (false);
        pumpFor (500);
        EXPECT_EQ (host.ends[size], 0);
    }
    EXPECT_EQ (host.ends[processor.paramIndex ("size")], 1) << "closing the hidden editor left the gesture open";
    processor.removeListener (&host);
}

TEST (LockedDownEditor, GrownWindowStaysOnTheDisplay)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea.isEmpty() ? display->totalArea : display->userArea;

    lw::ShellProcessor processor;
    // Near the display's bottom right corner, so that 150 % grows off it.
    Open open (processor, 0, { area.getRight() - 950, area.getBottom() - 620 });
    ASSERT_TRUE (open.ready());
    const auto before = open.window.getBounds();

    open.evaluate ("window.__JUCE__.backend.emitEvent ('lw', { t: 'zoom', v: 1.5 }); true");
    ASSERT_TRUE (pumpUntil ([&] { return open.editor->getWidth() == 1350; }));
    const auto after = open.window.getBounds();
    EXPECT_TRUE (area.contains (after)) << after.toString() << " leaves " << area.toString();
    // Moved back by as little as needed: it touches the right and bottom edges.
    EXPECT_EQ (after.getRight(), area.getRight());
    EXPECT_EQ (after.getBottom(), area.getBottom());
    EXPECT_LT (after.getX(), before.getX());
}
