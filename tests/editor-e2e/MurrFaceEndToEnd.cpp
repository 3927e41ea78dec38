// Fenwild Murr's face inside the real editor: a flavour chosen on the page reaches the host
// inside one gesture on FLAVOUR, a factory preset chosen from the preset bar reaches it as the
// program change and the preset's values, and the face shows whole at every window size the
// display takes (screenshots for a person to look at). This file shares its executable, and with
// it the JUCE session, the throw-away home and the web-view host, with EditorEndToEnd.cpp.

#include "HostGestures.h"
#include "LwShellEditor.h"
#include "LwShellProcessor.h"
#include "MessageLoop.h"
#include "MurrEdition.h"
#include "PageScript.h"
#include "PlainValues.h"
#include "Screenshot.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

using lw::test::plain;
using lw::test::pumpUntil;
using lw::test::screenshot;

juce::String run (lw::WebView& view, const juce::String& script)
{
    const auto [result, ok] = lw::test::evaluateAndWait (view, script, 5000);
    return ok ? result.toString() : juce::String();
}

// What the host hears: gestures per parameter, and program changes.
struct Host : lw::test::GestureCounter
{
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override { programChanges += d.programChanged ? 1 : 0; }
    int programChanges = 0;
};

struct ShownMurr
{
    explicit ShownMurr (lw::ShellProcessor& processor)
        : editor (dynamic_cast<lw::ShellEditor*> (processor.createEditorIfNeeded()))
    {
        if (editor == nullptr)
            return;
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
    }
    ~ShownMurr()
    {
        window.clearContentComponent();
        editor.reset();
    }
    bool ready()
    {
        return editor != nullptr && pumpUntil ([&] { return editor->getBridge().isPageReady(); })
               && pumpUntil ([&] { return run (*editor->getWebView(), "document.fonts.status + window.LWHost.started") == "loadedtrue"; });
    }

    std::unique_ptr<lw::ShellEditor> editor;
    lw::test::TestWindow window { "Fenwild Murr" };
};

} // namespace

TEST (MurrFaceEndToEnd, FlavourIsOneGestureAndAPresetIsAProgramChange)
{
    lw::ShellProcessor processor (&lw::makeMurrDescriptor);
    processor.prepareToPlay (48000.0, 512);
    Host host;
    processor.addListener (&host);

    ShownMurr opened (processor);
    ASSERT_NE (opened.editor, nullptr);
    ASSERT_TRUE (opened.ready()) << "the page never said ready";
    auto& view = *opened.editor->getWebView();
    EXPECT_EQ (opened.editor->getWidth(), 1000);
    EXPECT_EQ (opened.editor->getHeight(), 640);

    const auto flavour = processor.paramIndex ("flavour");
    ASSERT_GE (flavour, 0);
    EXPECT_EQ (run (view, "document.getElementById ('flavourPlate').click (); String (window.MurrFace.page.kit.v.flavour)"), "4");
    EXPECT_TRUE (pumpUntil ([&] { return host.ends[flavour] == 1 && plain (processor, "flavour") == 4.0f; }))
        << plain (processor, "flavour");
    EXPECT_EQ (host.begins[flavour], 1);

    // A factory preset from the list: the plug-in loads it, the host hears the program change,
    // and the page shows the preset as current, unchanged.
    const auto presets = lw::makeMurrDescriptor().factoryPresets;
    ASSERT_GT (presets.size(), 2u);
    const auto* chosen = &presets[2];
    const auto programsBefore = host.programChanges;
    run (view, "document.getElementById ('presetName').click (); Array.from (document.querySelectorAll ('#presetList [role=option]'))"
               ".find (li => li.querySelector ('span').textContent === " + juce::JSON::toString (chosen->name) + ").click (); true");
    EXPECT_TRUE (pumpUntil ([&] { return processor.getCurrentProgram() == 2; })) << processor.getCurrentProgram();
    EXPECT_GT (host.programChanges, programsBefore) << "the host was not told of the program change";
    for (const auto& v : chosen->values)
        EXPECT_NEAR (plain (processor, v.id), v.value, 1e-3f * std::max (1.0f, std::abs (v.value))) << v.id;
    EXPECT_TRUE (pumpUntil ([&] { return run (view, "document.getElementById ('presetName').getAttribute ('aria-label')") == "Preset: " + chosen->name; }))
        << run (view, "document.getElementById ('presetName').getAttribute ('aria-label')");
    // A knob moved away from the preset: the plug-in marks it changed and the page shows the mark.
    run (view, "window.MurrFace.page.kit.set ('decay', 9); true");
    EXPECT_TRUE (pumpUntil ([&] { return run (view, "document.getElementById ('presetName').getAttribute ('aria-label')") == "Preset: " + chosen->name + ", changed"; }))
        << run (view, "document.getElementById ('presetName').getAttribute ('aria-label')");
    screenshot ("murr-face-preset.png", 400);

    processor.removeListener (&host);
}

TEST (MurrFaceEndToEnd, EverySizeThatFitsShowsTheWholeFace)
{
    lw::ShellProcessor processor (&lw::makeMurrDescriptor);
    processor.prepareToPlay (48000.0, 512);
    ShownMurr opened (processor);
    ASSERT_TRUE (opened.ready()) << "the page never said ready";
    auto& view = *opened.editor->getWebView();

    const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    int shown = 0, lastWidth = 0;
    for (const auto* size : { "0.75", "1", "1.5", "2" })
    {
        const auto s = juce::String (size).getDoubleValue();
        const auto fits = 1000 * s <= display.getWidth() && 640 * s <= display.getHeight();
        if (! fits)
            continue;
        const auto inMenu = run (view, juce::String ("(function () { const m = document.getElementById ('winSize');"
                                 " if (![...m.options].some (o => o.value === '") + size + "')) return 'no';"
                                 " m.value = '" + size + "'; m.dispatchEvent (new Event ('change')); return 'yes'; }) ()");
        if (inMenu != "yes")
            continue;
        ++shown;
        // The shell keeps the window on the display (its fit, with room for a title bar): a size
        // the display cannot take whole comes out smaller, never larger.
        pumpUntil ([&] { return std::abs (opened.editor->getWidth() - 1000 * s) <= 1; }, 3000);
        const auto width = opened.editor->getWidth();
        EXPECT_LE (width, juce::roundToInt (1000 * s)) << size;
        EXPECT_GE (width, lastWidth) << size << ": a larger size gave a smaller window";
        lastWidth = width;
        pumpUntil ([&] { return std::abs (run (view, "window.LWHost.scale ()").getDoubleValue() * 1000 - width) < 2; });
        // Every control inside the window the page has.
        const auto outside = run (view, R"js(
            (function () {
                const bad = [];
                document.querySelectorAll ('.kestKnob, .kestSwitch, .murrFlavour, .murrPresetRow .kestBtn, #presetName, .kestRight .kestBtn').forEach (el => {
                    if (!el.getClientRects ().length) return;
                    const r = el.getBoundingClientRect ();
                    if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) bad.push (el.id || el.textContent);
                });
                return bad.join (',');
            }) ())js");
        EXPECT_EQ (outside, "") << size;
        screenshot (("murr-face-" + juce::String (juce::roundToInt (s * 100)) + ".png").toRawUTF8(), 600);
    }
    EXPECT_GE (shown, 3) << "the menu offered too few of the sizes";
}
