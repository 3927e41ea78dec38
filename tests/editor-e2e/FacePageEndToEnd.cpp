// Murr's face inside the real editor: the page served from the embedded resources shows the
// project's values rather than its own defaults, and a knob dragged on the page moves the host
// parameter inside one gesture. This file shares its executable, and with it the JUCE session,
// the throw-away home and the web-view host set up in EditorEndToEnd.cpp.

#include "HostGestures.h"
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

namespace
{

using lw::test::plain;
using lw::test::pumpUntil;
using lw::test::screenshot;
using lw::test::setPlain;

using Window = lw::test::TestWindow;

// The script's result as text; empty when it failed or never answered.
juce::String evaluate (lw::WebView& view, const juce::String& script)
{
    const auto [result, ok] = lw::test::evaluateAndWait (view, script, 5000);
    return ok ? result.toString() : juce::String();
}

// Where an element of the page sits on the virtual display: its box in the page, in screen pixels.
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

// A real pointer on the virtual display: moved to a point, then clicked with a button (4 is one
// notch of the wheel up).
void pointer (juce::Point<int> at, int button)
{
    const auto command = "xdotool mousemove " + juce::String (at.x) + " " + juce::String (at.y)
                         + " sleep 0.2 click " + juce::String (button);
    EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
}

// The processor's editor in a window of its own on the virtual display, closed again however
// the test ends.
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

    // Whether the page said ready in time.
    bool pageReady() { return editor != nullptr && pumpUntil ([&] { return editor->getBridge().isPageReady(); }); }

    void close()
    {
        window.clearContentComponent();
        editor.reset();
    }

    std::unique_ptr<lw::ShellEditor> editor;
    Window window;
};

} // namespace

TEST (FacePageEndToEnd, ShowsTheProjectAndMovesTheHost)
{
    lw::ShellProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setPlain (processor, "decay", 12.4f);
    setPlain (processor, "size", 10.0f);
    setPlain (processor, "damping", 90.0f);
    setPlain (processor, "mix", 100.0f);
    setPlain (processor, "bypass", 1.0f);
    lw::test::GestureCounter host;
    processor.addListener (&host);

    ShownEditor opened (processor);
    auto& editor = opened.editor;
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (opened.pageReady()) << "the page never said ready";
    auto& view = *editor->getWebView();

    // The knobs, the power button and the fonts, all from the embedded files.
    const juce::String shown = R"js(
        Array.from (document.querySelectorAll (".kestKnob"), k => k.getAttribute ("aria-valuetext"))
            .concat ([document.getElementById ("kestPower").textContent,
                      Array.from (document.fonts).filter (f => f.status === "loaded").length])
            .join ("|"))js";
    const juce::String expected = "12 s|10 %|90 %|100 %|Off|4";
    EXPECT_TRUE (pumpUntil ([&] { return evaluate (view, shown) == expected; })) << evaluate (view, shown);
    screenshot ("face-in-editor.png", 300);

    // Drag SIZE 36 pixels up; the face turns window pixels into its own at its present scale.
    const auto z = evaluate (view, "window.LWHost.scale ()").getDoubleValue();
    ASSERT_GT (z, 0.1);
    const auto moved = evaluate (view, R"js(
        (function () {
            const k = document.querySelector ('.kestKnob[aria-label="Size"]');
            const r = k.getBoundingClientRect ();
            const x = r.left + r.width / 2, y = r.top + r.height / 2;
            const at = (type, dy) => k.dispatchEvent (new PointerEvent (type,
                { pointerId: 7, isPrimary: true, button: 0, clientX: x, clientY: y - dy, bubbles: true }));
            at ("pointerdown", 0); at ("pointermove", 18); at ("pointermove", 36); at ("pointerup", 36);
            return window.MurrKest.page.kit.v.size;
        }) ())js").getDoubleValue();
    const auto want = 10.0 + 100.0 * 36.0 / z / 180.0;
    EXPECT_NEAR (moved, want, 1e-6);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (plain (processor, "size") - want) < 1e-3; }))
        << plain (processor, "size") << " vs " << want;

    const auto size = processor.paramIndex ("size");
    EXPECT_TRUE (pumpUntil ([&] { return host.ends[size] == 1; }));
    EXPECT_EQ (host.begins[size], 1);
    EXPECT_EQ (host.ends[size], 1);
    EXPECT_NEAR (plain (processor, "decay"), 12.4f, 1e-4f) << "the project's other values were left alone";
    EXPECT_EQ (plain (processor, "bypass"), 1.0f);

    opened.close();
    processor.removeListener (&host);
}

// What WebKitGTK does differently from Chromium: the size menu's list is the page's own dark one
// (a select's list would open as a white system popup), and edits that are no drag still reach
// the host inside a gesture.
TEST (FacePageEndToEnd, SizeMenuTypedValueAndWheelInTheRealWebView)
{
    lw::ShellProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    lw::test::GestureCounter host;
    processor.addListener (&host);

    ShownEditor opened (processor);
    auto& editor = opened.editor;
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (opened.pageReady()) << "the page never said ready";
    auto& view = *editor->getWebView();
    ASSERT_TRUE (pumpUntil ([&] { return evaluate (view, "document.fonts.status + window.LWHost.started") == "loadedtrue"; }));

    // The menu, opened by a real click: the page's list shows, on the dark of the kit.
    const auto button = onScreen (view, *editor, "#winSizeBtn");
    ASSERT_FALSE (button.isEmpty());
    pointer (button.getCentre(), 1);
    ASSERT_TRUE (pumpUntil ([&] { return evaluate (view, "String (document.getElementById ('winSizeList').hidden)") == "false"; }));
    const auto list = onScreen (view, *editor, "#winSizeList");
    ASSERT_GT (list.getHeight(), 100) << "seven entries";
    screenshot ("size-menu-in-editor.png", 300);
    const auto shot = juce::ImageFileFormat::loadFrom (juce::File (LW_BINARY_DIR).getChildFile ("screenshots")
                                                           .getChildFile ("size-menu-in-editor.png"));
    ASSERT_TRUE (shot.isValid());
    int dark = 0, white = 0, all = 0;
    for (int y = list.getY() + 2; y < list.getBottom() - 2; ++y)
        for (int x = list.getX() + 2; x < list.getRight() - 2; ++x)
        {
            const auto c = shot.getPixelAt (x, y);
            const auto lum = (c.getRed() + c.getGreen() + c.getBlue()) / 3;
            dark += lum < 50 ? 1 : 0;
            white += lum > 235 ? 1 : 0;
            ++all;
        }
    EXPECT_GT (dark, all * 7 / 10) << dark << " of " << all << " pixels dark";
    EXPECT_LT (white, all / 50) << white << " of " << all << " pixels white";

    // A click outside closes it, choosing nothing.
    pointer (onScreen (view, *editor, "#scene").getCentre(), 1);
    ASSERT_TRUE (pumpUntil ([&] { return evaluate (view, "String (document.getElementById ('winSizeList').hidden)") == "true"; }));
    EXPECT_EQ (evaluate (view, "document.getElementById ('winSize').value"), "1");

    // A typed value: one gesture around one move.
    const auto size = processor.paramIndex ("size");
    const auto typed = evaluate (view, R"js(
        (function () {
            document.querySelector ('.kestKnob[aria-label="Size"] b').click ();
            const f = document.querySelector ('.kestKnob[aria-label="Size"] input');
            f.value = '70 %';
            f.dispatchEvent (new KeyboardEvent ('keydown', { key: 'Enter', bubbles: true }));
            return String (!document.querySelector ('.kestKnob input') && window.MurrKest.page.kit.v.size);
        }) ())js");
    EXPECT_EQ (typed, "70");
    EXPECT_TRUE (pumpUntil ([&] { return host.ends[size] == 1 && std::abs (plain (processor, "size") - 70.0f) < 1e-3f; }))
        << plain (processor, "size");
    EXPECT_EQ (host.begins[size], 1);

    // A real wheel notch over MIX: one step of the travel, inside a gesture of its own that the
    // bridge closes once the wheel has stopped.
    const auto mix = processor.paramIndex ("mix");
    // (WebKitGTK reports a notch as 67 pixels, and 120 in the legacy field.)
    pointer (onScreen (view, *editor, ".kestKnob[aria-label=Mix] svg").getCentre(), 4);
    EXPECT_TRUE (pumpUntil ([&] { return host.ends[mix] == 1; })) << "the wheel's gesture never closed";
    EXPECT_EQ (host.begins[mix], 1);
    EXPECT_NEAR (plain (processor, "mix"), 31.0f, 1e-3f) << "one notch, one step";

    opened.close();
    processor.removeListener (&host);
}

TEST (FacePageEndToEnd, ReadoutShowsDecayMovedWhileTheReverbSleeps)
{
    lw::ShellProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setPlain (processor, "decay", 3.0f);

    ShownEditor opened (processor);
    auto& editor = opened.editor;
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (opened.pageReady()) << "the page never said ready";
    auto& view = *editor->getWebView();

    // The host keeps calling with the transport stopped: blocks go on, sound or silence.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (5);
    const auto play = [&] (int blocks, bool sound) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, sound ? 0.3f * (random.nextFloat() - 0.5f) : 0.0f);
            processor.processBlock (buffer, midi);
        }
    };
    const auto readout = [&] { return evaluate (view, "window.MurrKest.page.readout()"); };
    const auto playing = [&] (bool sound, std::function<bool()> until) {
        return pumpUntil ([&] { play (20, sound); return until(); }, 30000);
    };

    EXPECT_TRUE (playing (true, [&] { return readout() == juce::String::fromUTF8 ("Hall  \xc2\xb7  3.0 s"); })) << readout();
    ASSERT_TRUE (playing (false, [&] { return evaluate (view, "window.MurrKest.page.live.rt") == "0"; }))
        << "the reverb's report never said it sleeps";

    setPlain (processor, "decay", 20.0f);
    EXPECT_TRUE (playing (false, [&] { return readout() == juce::String::fromUTF8 ("Hall  \xc2\xb7  20 s"); }))
        << "asleep, the face shows " << readout() << " for a DECAY of 20 s";

    opened.close();
}
