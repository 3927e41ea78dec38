// The face's window handling in the real editor, driven with a real pointer on the virtual
// display: a fine drag that Shift joins halfway, the size menu after the window was resized by
// hand, the kit's own tooltip, and the face at each size of the menu (screenshots to look at).
// This file shares its executable, and with it the JUCE session, the throw-away home and the
// web-view host set up in EditorEndToEnd.cpp.

#include "LwShellEditor.h"
#include "LwShellProcessor.h"
#include "MessageLoop.h"
#include "PageScript.h"
#include "PlainValues.h"
#include "Screenshot.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace xwindows
{
struct Rect { unsigned long id; int x, y, w, h; };
std::vector<Rect> viewableDescendants (unsigned long window);
int viewableTopLevels();
}

namespace
{

using lw::test::plain;
using lw::test::pumpFor;
using lw::test::pumpUntil;
using lw::test::screenshot;
using lw::test::setPlain;

juce::String evaluate (lw::WebView& view, const juce::String& script)
{
    const auto [result, ok] = lw::test::evaluateAndWait (view, script, 5000);
    return ok ? result.toString() : juce::String();
}

// An element's box on the virtual display, in screen pixels.
juce::Rectangle<int> onScreen (lw::WebView& view, juce::Component& editor, const juce::String& selector)
{
    const auto box = evaluate (view, "(function () { const r = document.querySelector ('" + selector + "')"
                                     ".getBoundingClientRect (); return [r.left, r.top, r.width, r.height]"
                                     ".map (Math.round).join (','); }) ()");
    juce::StringArray n;
    n.addTokens (box, ",", {});
    if (n.size() != 4)
        return {};
    return juce::Rectangle<int> (n[0].getIntValue(), n[1].getIntValue(), n[2].getIntValue(), n[3].getIntValue())
        + editor.getScreenPosition();
}

void xdotool (const juce::String& args)
{
    const auto command = "xdotool " + args;
    EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
}

struct ShownEditor
{
    explicit ShownEditor (lw::ShellProcessor& processor)
        : editor (dynamic_cast<lw::ShellEditor*> (processor.createEditorIfNeeded()))
    {
        if (editor == nullptr)
            return;
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (10, 10);
        window.setVisible (true);
    }
    ~ShownEditor() { close(); }

    // The page ready, its fonts in and its first snapshot handled.
    bool started()
    {
        return editor != nullptr && pumpUntil ([&] { return editor->getBridge().isPageReady(); })
               && pumpUntil ([&] { return evaluate (view(), "document.fonts.status + window.LWHost.started") == "loadedtrue"; });
    }

    lw::WebView& view() { return *editor->getWebView(); }

    // What the size menu's button shows, and its accessible name.
    juce::String sizeShown()
    {
        return evaluate (view(), "(function () { const b = document.getElementById ('winSizeBtn');"
                                 " return b.textContent + '|' + b.getAttribute ('aria-label'); }) ()");
    }

    // Picks an entry of the size menu with the real pointer.
    void pick (const juce::String& entry)
    {
        xdotool ("mousemove --sync " + point (onScreen (view(), *editor, "#winSizeBtn").getCentre()) + " click 1");
        const bool shown = pumpUntil ([&] { return evaluate (view(), "String (document.getElementById ('winSizeList').hidden)") == "false"; });
        if (! shown)
            screenshot ("size-menu-missed.png");
        ASSERT_TRUE (shown) << onScreen (view(), *editor, "#winSizeBtn").toString() << " " << editor->getScreenBounds().toString();
        const auto index = evaluate (view(), "[...document.querySelectorAll ('#winSizeList li')].findIndex (li => li.textContent === '"
                                                 + entry + "')");
        ASSERT_GE (index.getIntValue(), 0) << entry;
        xdotool ("mousemove --sync " + point (onScreen (view(), *editor, "#winSizeList-" + index).getCentre()) + " click 1");
    }

    // Resizes the window from outside, as a user dragging its corner does.
    void resizeByHand (int w, int h)
    {
        // The window's own frame (title bar and borders) around the editor.
        const auto frameW = window.getWidth() - editor->getWidth();
        const auto frameH = window.getHeight() - editor->getHeight();
        xdotool ("windowsize --sync " + juce::String ((juce::int64) (juce::pointer_sized_int) window.getWindowHandle())
                 + " " + juce::String (w + frameW) + " " + juce::String (h + frameH));
        pumpFor (500);   // the web view's own window follows the editor's a moment later
    }

    static juce::String point (juce::Point<int> p) { return juce::String (p.x) + " " + juce::String (p.y); }

    void close()
    {
        window.clearContentComponent();
        editor.reset();
    }

    std::unique_ptr<lw::ShellEditor> editor;
    lw::test::TestWindow window;
};

} // namespace

TEST (FaceWindowEndToEnd, ShiftJoiningADragCarriesTheValueOn)
{
    lw::ShellProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    ShownEditor opened (processor);
    ASSERT_NE (opened.editor, nullptr);
    ASSERT_TRUE (opened.started());
    auto& view = opened.view();
    ASSERT_NEAR (evaluate (view, "window.LWHost.scale ()").getDoubleValue(), 1.0, 1e-6);

    const auto tone = [&] { return evaluate (view, "window.MurrKest.page.kit.v.damping").getDoubleValue(); };
    const auto knob = onScreen (view, *opened.editor, ".kestKnob[aria-label=Tone] svg").getCentre();
    int y = knob.y;
    auto to = [&] (int dy) { y -= dy; xdotool ("mousemove --sync " + juce::String (knob.x) + " " + juce::String (y)); pumpFor (60); };

    xdotool ("mousemove --sync " + ShownEditor::point (knob) + " mousedown 1");
    for (int i = 0; i < 9; ++i)
        to (10);
    EXPECT_NEAR (tone(), 90.0, 1e-6) << "90 px of 180 from 40 %";

    // Shift joins: one more pixel moves the value by a fine step from where it is.
    xdotool ("keydown shift");
    to (1);
    EXPECT_NEAR (tone(), 90.0 + 100.0 / 700.0, 1e-6) << "no jump when Shift is pressed";
    to (7);
    EXPECT_NEAR (tone(), 90.0 + 800.0 / 700.0, 1e-6);
    // And lets go: coarse again, from where it is.
    xdotool ("keyup shift");
    const auto before = tone();
    to (-18);
    EXPECT_NEAR (tone(), before - 10.0, 1e-6) << "no jump when Shift is let go";
    xdotool ("mouseup 1");
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (plain (processor, "damping") - (float) tone()) < 1e-3f; }));
}

TEST (FaceWindowEndToEnd, TheSizeMenuSaysWhatTheWindowIsAndEveryChoiceResizesIt)
{
    lw::ShellProcessor processor;
    ShownEditor opened (processor);
    ASSERT_NE (opened.editor, nullptr);
    ASSERT_TRUE (opened.started());
    auto& editor = *opened.editor;
    const auto size = [&] { return juce::Point<int> (editor.getWidth(), editor.getHeight()); };

    EXPECT_EQ (opened.sizeShown(), "100 %|Window size: 100 %");
    EXPECT_EQ (evaluate (opened.view(), "[...document.querySelectorAll ('#winSizeList li')].map (li => li.textContent).join ()"),
               "75 %,90 %,100 %,110 %,125 %,150 %,175 %,200 %") << "75 to 200 %, and no Fit in the plug-in";

    // Resized by hand to twice the design: the menu follows; "100 %" then brings it back.
    opened.resizeByHand (1800, 1120);
    ASSERT_TRUE (pumpUntil ([&] { return size() == juce::Point<int> (1800, 1120); })) << size().toString();
    EXPECT_TRUE (pumpUntil ([&] { return opened.sizeShown() == "200 %|Window size: 200 %"; })) << opened.sizeShown();
    opened.pick ("100 %");
    EXPECT_TRUE (pumpUntil ([&] { return size() == juce::Point<int> (900, 560); })) << size().toString();
    EXPECT_TRUE (pumpUntil ([&] { return opened.sizeShown() == "100 %|Window size: 100 %"; })) << opened.sizeShown();

    // A size that is no entry reads as its own percentage; the entry shown then is asked again.
    opened.resizeByHand (1233, 767);
    ASSERT_TRUE (pumpUntil ([&] { return size().x == 1233; })) << size().toString();
    EXPECT_TRUE (pumpUntil ([&] { return opened.sizeShown() == "137 %|Window size: 137 %"; })) << opened.sizeShown();
    opened.pick ("150 %");
    EXPECT_TRUE (pumpUntil ([&] { return size() == juce::Point<int> (1350, 840); })) << size().toString();
    opened.resizeByHand (1100, 684);
    ASSERT_TRUE (pumpUntil ([&] { return size().x == 1100; }));
    opened.pick ("150 %");
    EXPECT_TRUE (pumpUntil ([&] { return size() == juce::Point<int> (1350, 840); })) << "the same entry again: " << size().toString();

    // More than the display allows: the window grows as far as it may and the menu says so.
    const auto fit = editor.fitScale();
    opened.pick ("200 %");
    const auto most = juce::Point<int> (juce::roundToInt (900 * std::min (fit, 2.0)), juce::roundToInt (560 * std::min (fit, 2.0)));
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (size().x - most.x) <= 1; })) << size().toString() << " fit " << fit;
    const auto want = juce::String (juce::roundToInt (100.0 * editor.getWidth() / 900.0)) + " %";
    EXPECT_TRUE (pumpUntil ([&] { return opened.sizeShown().startsWith (want + "|"); })) << opened.sizeShown() << " vs " << want;
    EXPECT_NEAR (processor.winScale.load(), editor.getWidth() / 900.0, 1e-9) << "the project keeps the size it shows";
}

TEST (FaceWindowEndToEnd, TheKitsTooltipStaysInsideTheFaceAndNoOtherWindowOpens)
{
    lw::ShellProcessor processor;
    ShownEditor opened (processor);
    ASSERT_NE (opened.editor, nullptr);
    ASSERT_TRUE (opened.started());
    auto& view = opened.view();
    xdotool ("mousemove --sync 1500 900");
    pumpFor (300);
    const auto windowsBefore = xwindows::viewableTopLevels();

    const auto tipShown = [&] { return evaluate (view, "String (!document.getElementById ('kestTip').hidden)") == "true"; };
    for (const auto* target : { "#winSizeBtn", "#kestPower" })
    {
        SCOPED_TRACE (target);
        xdotool ("mousemove --sync " + ShownEditor::point (onScreen (view, *opened.editor, target).getCentre()));
        ASSERT_TRUE (pumpUntil ([&] { return tipShown(); }, 4000)) << "the kit's tooltip never showed";
        const auto tip = onScreen (view, *opened.editor, "#kestTip");
        EXPECT_TRUE (opened.editor->getScreenBounds().contains (tip)) << tip.toString();
        screenshot (juce::String (juce::String ("tooltip-") + (target + 1) + "-in-editor.png").toRawUTF8(), 400);
        EXPECT_EQ (xwindows::viewableTopLevels(), windowsBefore) << "a window of its own opened over the face";
        xdotool ("mousemove --sync 1500 900");
        EXPECT_TRUE (pumpUntil ([&] { return ! tipShown(); }, 2000));
    }
}

// The face at each size of the menu, for a person to look at: the display's size decides how far
// up the list it goes (a display of at least 2046 x 1303 shows 200 %).
TEST (FaceWindowEndToEnd, ScreenshotsAtEachSize)
{
    for (const double scale : { 0.75, 1.0, 1.5, 2.0 })
    {
        lw::ShellProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.winScale = scale;
        setPlain (processor, "decay", 4.0f);
        ShownEditor opened (processor);
        ASSERT_NE (opened.editor, nullptr);
        ASSERT_TRUE (opened.started());
        const auto got = std::min (scale, opened.editor->fitScale());
        EXPECT_EQ (opened.editor->getWidth(), juce::roundToInt (900 * got));
        const auto name = "face-" + juce::String (juce::roundToInt (scale * 100)) + "-in-editor.png";
        screenshot (name.toRawUTF8(), 600);
        // The size the menu shows is the window's.
        EXPECT_TRUE (opened.sizeShown().startsWith (juce::String (juce::roundToInt (100.0 * opened.editor->getWidth() / 900.0)) + " %"))
            << opened.sizeShown();
    }
}


namespace
{
    double luminance (juce::Colour c)
    {
        auto lin = [] (int v) { const auto x = v / 255.0; return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin (c.getRed()) + 0.7152 * lin (c.getGreen()) + 0.0722 * lin (c.getBlue());
    }

    // A text colour (r, g, b, alpha) drawn over a background pixel, against that pixel.
    double contrast (const juce::StringArray& rgba, juce::Colour bg)
    {
        const auto a = rgba[3].getDoubleValue();
        auto mix = [&] (int i, int b) { return juce::roundToInt (a * rgba[i].getDoubleValue() + (1.0 - a) * b); };
        const auto fg = juce::Colour ((juce::uint8) mix (0, bg.getRed()), (juce::uint8) mix (1, bg.getGreen()), (juce::uint8) mix (2, bg.getBlue()));
        const auto x = luminance (fg), y = luminance (bg);
        return (std::max (x, y) + 0.05) / (std::min (x, y) + 0.05);
    }
}

// In WebKitGTK, as the plug-in shows it: bypass dims the knobs and the power button keeps its
// name, a typed decimal comma reaches the host and a text without a number says what to type,
// and every text of the face stands at 4.5:1 against the pixels behind it.
TEST (FaceWindowEndToEnd, BypassTypedValuesAndContrastInTheRealWebView)
{
    lw::ShellProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    ShownEditor opened (processor);
    ASSERT_NE (opened.editor, nullptr);
    ASSERT_TRUE (opened.started());
    auto& view = opened.view();

    xdotool ("mousemove --sync " + ShownEditor::point (onScreen (view, *opened.editor, "#kestPower").getCentre()) + " click 1");
    EXPECT_TRUE (pumpUntil ([&] { return plain (processor, "bypass") == 1.0f; }));
    EXPECT_EQ (evaluate (view, "(function () { const p = document.getElementById ('kestPower');"
                               " return [p.getAttribute ('aria-label'), p.getAttribute ('aria-pressed'),"
                               " getComputedStyle (document.querySelector ('.kestKnob svg')).opacity].join () }) ()"),
               "Reverb,false,0.42");

    const auto type = [&] (const char* label, const char* text) {
        return evaluate (view, juce::String (R"js(
            (function () {
                const k = document.querySelector ('.kestKnob[aria-label="LABEL"]');
                k.querySelector ('b').click ();
                const f = k.querySelector ('input');
                f.value = 'TEXT';
                f.dispatchEvent (new KeyboardEvent ('keydown', { key: 'Enter', bubbles: true }));
                const n = k.querySelector ('.kestNote');
                return (k.querySelector ('input') ? 'open' : 'closed') + '|' + (n.classList.contains ('on') ? n.textContent : '');
            }) ())js").replace ("LABEL", label).replace ("TEXT", text));
    };
    EXPECT_EQ (type ("Decay", "1,5 s"), "closed|");
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (plain (processor, "decay") - 1.5f) < 1e-4f; })) << plain (processor, "decay");
    EXPECT_EQ (type ("Mix", "lots"), "open|type a number, e.g. 30 %");
    EXPECT_EQ (type ("Mix", "2k"), "closed|limited to 100 %");
    EXPECT_TRUE (pumpUntil ([&] { return plain (processor, "mix") == 100.0f; }));

    // Every text's box and colour, then the same face with the texts drawn transparent.
    const auto texts = evaluate (view, R"js(
        (function () {
            const out = [];
            const walker = document.createTreeWalker (document.body, NodeFilter.SHOW_TEXT);
            for (let n = walker.nextNode (); n; n = walker.nextNode ()) {
                const e = n.parentElement;
                if (! n.data.trim () || getComputedStyle (e).visibility !== 'visible'
                    || e.closest ('[hidden], .kestSr, .kestNative, option, select, script, style, .kestMark .lw, .kestName b')) continue;
                const r = document.createRange ();
                r.selectNodeContents (n);
                const b = r.getBoundingClientRect ();
                if (b.width < 1) continue;
                let a = 1;
                for (let x = e; x; x = x.parentElement) a *= parseFloat (getComputedStyle (x).opacity);
                const c = getComputedStyle (e).color.match (/[\d.]+/g).map (Number);
                out.push ([n.data.trim ().slice (0, 24), Math.floor (b.left), Math.floor (b.top), Math.ceil (b.width), Math.ceil (b.height),
                           c[0], c[1], c[2], (c.length > 3 ? c[3] : 1) * a].join ('|'));
            }
            const s = document.createElement ('style');
            s.id = 'noText';
            s.textContent = '*{color:transparent!important;-webkit-text-fill-color:transparent!important;text-shadow:none!important}';
            document.head.appendChild (s);
            return out.join ('\n');
        }) ())js");
    const auto shot = screenshot ("contrast-behind-texts-in-editor.png", 400);
    evaluate (view, "document.getElementById ('noText').remove (); 1");
    ASSERT_TRUE (shot.isValid());

    const auto origin = opened.editor->getScreenPosition();
    juce::StringArray lines, low;
    lines.addLines (texts);
    EXPECT_GT (lines.size(), 10);
    for (const auto& line : lines)
    {
        juce::StringArray f;
        f.addTokens (line, "|", {});
        ASSERT_EQ (f.size(), 9) << line;
        double worst = 1e9;
        for (int y = f[2].getIntValue(); y < f[2].getIntValue() + f[4].getIntValue(); ++y)
            for (int x = f[1].getIntValue(); x < f[1].getIntValue() + f[3].getIntValue(); ++x)
                worst = std::min (worst, contrast (juce::StringArray { f[5], f[6], f[7], f[8] }, shot.getPixelAt (origin.x + x, origin.y + y)));
        if (worst < 4.5)
            low.add (f[0] + ": " + juce::String (worst, 2));
    }
    EXPECT_TRUE (low.isEmpty()) << low.joinIntoString (", ").toStdString();
}
