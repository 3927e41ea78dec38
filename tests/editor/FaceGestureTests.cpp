// Edits the page sends without a gesture of its own (wheel, keys, double-click, switches) reach
// the host inside begin/end all the same: the bridge opens the gesture and closes it once the
// moves have stopped for a moment. Seen here as the host sees it, in order.

#include "FaceBridgeFixture.h"
#include "LwFaceBridge.h"
#include "LwShellProcessor.h"

#include <gtest/gtest.h>

namespace
{
    lw::ShellDescriptor gestureDescriptor()
    {
        using S = lw::SettingInfo;
        lw::ShellDescriptor d;
        d.editorWidth = 900;
        d.editorHeight = 560;
        d.params.push_back (S::numberRow ("decay", "decay", 0.2f, 20.0f, 2.2f, "", S::unset));
        d.params.push_back (S::numberRow ("size", "size", 0.0f, 100.0f, 55.0f, "", S::unset));
        d.params.push_back (S::toggleRow ("bypass", "bypass"));
        d.engineFactory = [] { return std::make_unique<lw::test::SilentEngine>(); };
        return d;
    }

    // The host's view, in order: "b0" a gesture begins on parameter 0, "v0" a value, "e0" it ends.
    struct HostLog final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { add ("v", i); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { add ("b", i); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { add ("e", i); }
        void add (const char* what, int i) { text << (text.isEmpty() ? "" : " ") << what << i; }

        juce::String text;
    };

    class FaceGestureTest : public lw::test::FaceBridgeFixture<HostLog>
    {
    protected:
        FaceGestureTest() : FaceBridgeFixture (&gestureDescriptor) { page (R"({"t":"ready"})"); }
    };

    juce::String set (const char* id, double v)
    {
        return juce::String ("{\"t\":\"set\",\"id\":\"") + id + "\",\"v\":" + juce::String (v) + "}";
    }
}

TEST_F (FaceGestureTest, BareMovesAreBracketedAndDragsKeepTheirOwn)
{
    struct Case { const char* what; std::vector<juce::String> events; const char* host; };
    const Case cases[] = {
        { "one wheel step", { set ("decay", 3) }, "b0 v0 e0" },
        { "a burst of key moves is one gesture", { set ("size", 10), set ("size", 11), set ("size", 12) },
          "b1 v1 v1 v1 e1" },
        { "two knobs in one burst, one gesture each", { set ("size", 20), set ("decay", 4), set ("size", 21) },
          "b1 v1 b0 v0 v1 e1 e0" },
        { "the power button", { R"({"t":"set","id":"bypass","v":true})" }, "b2 v2 e2" },
        { "a typed edit brings its own gesture", { R"({"t":"grab","id":"size","v":true})", set ("size", 30),
                                                   R"({"t":"grab","id":"size","v":false})" }, "b1 v1 e1" },
        { "a drag right after a wheel step", { set ("size", 40), R"({"t":"grab","id":"size","v":true})",
                                               set ("size", 41), R"({"t":"grab","id":"size","v":false})" },
          "b1 v1 e1 b1 v1 e1" },
        { "a bare move inside another knob's drag", { R"({"t":"grab","id":"size","v":true})", set ("decay", 5),
                                                      R"({"t":"grab","id":"size","v":false})" }, "b1 b0 v0 e1 e0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        host.text.clear();
        for (const auto& e : c.events)
            page (e);
        bridge.endQuietGestures();   // what the timer does once the moves stop
        EXPECT_EQ (host.text, juce::String (c.host));
        EXPECT_TRUE (bridge.wrappedGestures().isEmpty());
        EXPECT_TRUE (bridge.openGestures().isEmpty());
    }
}

TEST_F (FaceGestureTest, TheGestureClosesByItselfOnceTheMovesStop)
{
    page (set ("decay", 3));
    EXPECT_EQ (host.text, juce::String ("b0 v0"));
    EXPECT_EQ (bridge.wrappedGestures().joinIntoString (","), juce::String ("decay"));

    // The bridge's timer, on the message loop: wait for it (generously), never a fixed sleep.
    for (int i = 0; i < 1000 && ! bridge.wrappedGestures().isEmpty(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_EQ (host.text, juce::String ("b0 v0 e0"));
}

TEST_F (FaceGestureTest, ClosingTheEditorEndsWrappedAndPageGestures)
{
    page (set ("decay", 3));
    page (R"({"t":"grab","id":"size","v":true})");
    bridge.endOpenGestures();
    EXPECT_EQ (host.text, juce::String ("b0 v0 b1 e0 e1"));

    // Nothing is left for the timer or a destructor to end twice.
    bridge.endQuietGestures();
    EXPECT_EQ (host.text, juce::String ("b0 v0 b1 e0 e1"));
}
