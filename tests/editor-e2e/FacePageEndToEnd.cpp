// Murr's face inside the real editor: the page served from the embedded resources shows the
// project's values rather than its own defaults, and a knob dragged on the page moves the host
// parameter inside one gesture. This file shares its executable, and with it the JUCE session,
// the throw-away home and the web-view host set up in EditorEndToEnd.cpp.

#include "LwShellEditor.h"
#include "LwShellProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

namespace
{

template <typename Pred>
bool pumpUntil (Pred pred, int ms = 20000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! pred())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

struct Gestures final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { ++begins[i]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ++ends[i]; }
    std::map<int, int> begins, ends;
};

struct Window final : juce::DocumentWindow
{
    Window() : juce::DocumentWindow ("Fenwild Murr Kest", juce::Colours::black, 0) {}
    void closeButtonPressed() override {}
};

void setPlain (lw::ShellProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

float plain (lw::ShellProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// The script's result as text; empty when it failed or never answered.
juce::String evaluate (lw::WebView& view, const juce::String& script)
{
    bool done = false;
    juce::String result;
    view.evaluateJavascript (script, [&] (const juce::var& r, bool ok) {
        result = ok ? r.toString() : juce::String();
        done = true;
    });
    pumpUntil ([&] { return done; }, 5000);
    return result;
}

// The whole virtual display, for a person to look at (build/screenshots/).
void screenshot (const char* name)
{
    const auto file = juce::File (LW_BINARY_DIR).getChildFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    const auto command = "import -window root '" + file.getFullPathName() + "'";
    EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
}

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
    Gestures host;
    processor.addListener (&host);

    std::unique_ptr<lw::ShellEditor> editor (dynamic_cast<lw::ShellEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    Window window;
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (10, 10);
    window.setVisible (true);
    auto& view = *editor->getWebView();
    ASSERT_TRUE (pumpUntil ([&] { return editor->getBridge().isPageReady(); })) << "the page never said ready";

    // The knobs, the power button and the fonts, all from the embedded files.
    const juce::String shown = R"js(
        Array.from (document.querySelectorAll (".kestKnob"), k => k.getAttribute ("aria-valuetext"))
            .concat ([document.getElementById ("kestPower").textContent,
                      Array.from (document.fonts).filter (f => f.status === "loaded").length])
            .join ("|"))js";
    const juce::String expected = "12 s|10 %|90 %|100 %|Off|4";
    EXPECT_TRUE (pumpUntil ([&] { return evaluate (view, shown) == expected; })) << evaluate (view, shown);
    screenshot ("face-in-editor.png");

    // Drag SIZE 36 pixels up; the face turns window pixels into its own at its present scale.
    const auto z = evaluate (view, "parseFloat (getComputedStyle (document.getElementById ('app')).zoom)").getDoubleValue();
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

    window.clearContentComponent();
    editor.reset();
    processor.removeListener (&host);
}

TEST (FacePageEndToEnd, ReadoutShowsDecayMovedWhileTheReverbSleeps)
{
    lw::ShellProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    setPlain (processor, "decay", 3.0f);

    std::unique_ptr<lw::ShellEditor> editor (dynamic_cast<lw::ShellEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    Window window;
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (10, 10);
    window.setVisible (true);
    auto& view = *editor->getWebView();
    ASSERT_TRUE (pumpUntil ([&] { return editor->getBridge().isPageReady(); })) << "the page never said ready";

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

    window.clearContentComponent();
    editor.reset();
}
