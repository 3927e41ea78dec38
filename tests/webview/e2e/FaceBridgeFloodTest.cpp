// The real editor and face: page messages a broken or hostile page can post through the
// bridge, end to end. Nested past the parser's stack, far too large, and floods of window
// sizes, parameter moves and gestures: the host lives, its message thread keeps turning,
// memory stays bounded, and the editor answers normally afterwards.

#include "WebViewHarness.h"

#include "LwShellEditor.h"
#include "LwShellProcessor.h"
#include "PlainValues.h"
#include "TempFolder.h"

#include <iostream>

namespace
{

using namespace lw::webview::e2e;

using lw::test::residentMegabytes;

struct FaceSession
{
    struct Window : lw::test::TestWindow
    {
        Window() : TestWindow ("face") {}
    };

    FaceSession()
    {
        // The editor keeps a web view profile under the home folder: a throw-away one.
        oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        home = juce::File (lw::test::makeTempFolder ("lw-flood-home"));
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("LW_WEBVIEW_HOST", LW_WEBVIEW_EXE, 1);

        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<lw::ShellEditor*> (processor.createEditorIfNeeded()));
        window = std::make_unique<Window>();
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
    }

    ~FaceSession()
    {
        window.reset();
        editor.reset();
        // Closed, the editor leaves its process for the next editor, which no test here opens.
        lw::WebView::endKeptProcess();
        ::unsetenv ("LW_WEBVIEW_HOST");
        ::setenv ("HOME", oldHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    // Runs script in the page and waits for it, keeping the longest turn of the message loop.
    juce::var run (const juce::String& script)
    {
        bool done = false;
        juce::var result;
        editor->getWebView()->evaluateJavascript (script, [&] (const juce::var& r, bool) { result = r; done = true; });
        watch ([&] { return done; });
        return result;
    }

    template <typename Pred>
    bool watch (Pred pred, int ms = 20000)
    {
        return lw::test::pumpWatching (pred, ms, longestTurn, {}, [this] { memoryPeak = std::max (memoryPeak, residentMegabytes()); });
    }

    float plain (const char* id) { return lw::test::plain (processor, id); }

    juce::String oldHome;
    juce::File home;
    lw::ShellProcessor processor;
    std::unique_ptr<lw::ShellEditor> editor;
    std::unique_ptr<Window> window;
    double longestTurn = 0.0, memoryPeak = 0.0;
};

TEST (FaceBridgeFlood, HostilePageMessagesLeaveTheEditorUsable)
{
    FaceSession s;
    ASSERT_TRUE (s.watch ([&] { return s.editor->getBridge().isPageReady(); }));
    const auto memoryAtStart = residentMegabytes();
    s.longestTurn = 0.0;

    struct Case { const char* what; const char* script; };
    const Case cases[] = {
        { "nested 100 000 deep", "window.__JUCE__.postMessage ('{\"eventId\":\"lw\",\"payload\":' + '['.repeat (100000) + ']'.repeat (100000) + '}')" },
        { "objects nested 100 000 deep", "window.__JUCE__.postMessage ('{\"eventId\":\"lw\",\"payload\":' + '{\"t\":'.repeat (100000) + '1' + '}'.repeat (100000) + '}')" },
        { "a 20 MB message", "window.__JUCE__.postMessage ('{\"eventId\":\"lw\",\"payload\":{\"t\":\"ui\",\"v\":\"' + 'x'.repeat (20 << 20) + '\"}}')" },
        { "2000 window sizes", "for (let i = 0; i < 2000; ++i) window.__JUCE__.backend.emitEvent ('lw', { t: 'zoom', v: i % 2 ? 1.1 : 0.9 });"
                               "window.__JUCE__.backend.emitEvent ('lw', { t: 'zoom', v: 0.75 })" },
        { "20 000 moves of one knob", "for (let i = 0; i < 20000; ++i) window.__JUCE__.backend.emitEvent ('lw', { t: 'set', id: 'decay', v: 1 + (i % 100) / 10 });"
                                      "window.__JUCE__.backend.emitEvent ('lw', { t: 'set', id: 'decay', v: 3.5 })" },
        { "5000 gestures", "for (let i = 0; i < 5000; ++i) { window.__JUCE__.backend.emitEvent ('lw', { t: 'grab', id: 'size', v: true });"
                           "window.__JUCE__.backend.emitEvent ('lw', { t: 'set', id: 'size', v: i % 100 });"
                           "window.__JUCE__.backend.emitEvent ('lw', { t: 'grab', id: 'size', v: false }); }"
                           "window.__JUCE__.backend.emitEvent ('lw', { t: 'set', id: 'size', v: 42 })" },
    };

    for (auto& c : cases)
    {
        s.run (juce::String (c.script) + "; true");
        EXPECT_EQ (s.editor->getWebView()->getStatus(), lw::WebView::Status::running) << c.what;
    }

    // The last of each flood is what stands, once its events have all been handled.
    EXPECT_TRUE (s.watch ([&] { return s.editor->getWidth() == 675 && s.plain ("decay") == 3.5f && s.plain ("size") == 42.0f; }))
        << s.editor->getWidth() << " " << s.plain ("decay") << " " << s.plain ("size");
    EXPECT_TRUE (s.editor->getBridge().openGestures().isEmpty());

    // And the editor answers as before: a move from the page lands, the page gets snapshots.
    s.run ("window.__JUCE__.backend.emitEvent ('lw', { t: 'set', id: 'mix', v: 12 }); true");
    EXPECT_TRUE (s.watch ([&] { return s.plain ("mix") == 12.0f; }));
    s.run ("window.lwSnapshots = 0; window.__JUCE__.backend.addEventListener ('lwState', () => ++window.lwSnapshots); true");
    EXPECT_TRUE (s.watch ([&] { return static_cast<int> (s.run ("window.lwSnapshots")) >= 3; }));

    std::cout << "[figure] hostile page messages: longest turn of the message loop " << s.longestTurn
              << " ms, memory grew " << juce::roundToInt (s.memoryPeak - memoryAtStart) << " MB at most\n";
    EXPECT_LT (s.longestTurn, 1000.0);   // 100 ms is the aim
    EXPECT_LT (s.memoryPeak - memoryAtStart, 400.0);
}

} // namespace
