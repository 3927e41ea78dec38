// The face bridge driven the way the page drives it: "lw" payloads parsed from the page's JSON
// text into a processor, and the snapshots it sends back, with no web view in between.

#include "FaceBridgeFixture.h"
#include "HostGestures.h"
#include "LwFaceBridge.h"
#include "LwShellProcessor.h"
#include "PlainValues.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    // An engine that passes audio through and remembers what the bridge hands it.
    struct RecordingEngine final : lw::test::SilentEngine
    {
        void report (juce::DynamicObject& out) override
        {
            out.setProperty ("type", "meter");
            out.setProperty ("rt", 2.5);
        }
        void message (const juce::var& msg) override { messages.push_back (msg); }

        std::vector<juce::var> messages;
    };

    lw::ShellDescriptor testDescriptor()
    {
        using S = lw::SettingInfo;
        lw::ShellDescriptor d;
        d.editorWidth = 900;
        d.editorHeight = 560;
        d.params.push_back (S::numberRow ("decay", "decay", 0.1f, 20.0f, 2.5f, "", S::unset));
        d.params.push_back (S::numberRow ("size", "size", 0.0f, 100.0f, 50.0f, "", S::unset));
        d.params.push_back (S::numberRow ("mix", "mix", 0.0f, 100.0f, 30.0f, "", S::unset));
        d.params.push_back (S::toggleRow ("bypass", "bypass"));
        d.params.push_back (S::choiceRow ("mode", "mode", { "one", "two", "three" }, 1.0f));
        d.engineFactory = [] { return std::make_unique<RecordingEngine>(); };
        return d;
    }

    // Counts the host-facing traffic: value changes and gesture brackets per parameter.
    struct HostRecorder final : lw::test::GestureCounter
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }

        std::map<int, int> changes;
    };

    class FaceBridgeTest : public lw::test::FaceBridgeFixture<HostRecorder>
    {
    protected:
        FaceBridgeTest() : FaceBridgeFixture (&testDescriptor)
        {
            fit = 1.2;
            clip = 0.8;
        }

        float value (const char* id)          { return lw::test::plain (processor, id); }
        RecordingEngine& engine()             { return static_cast<RecordingEngine&> (*processor.engine); }

        // Everything the page could have changed, to show that an event changed nothing.
        juce::String everything()
        {
            juce::String s;
            for (auto v : processor.snapshotValues())
                s << v << ",";
            s << "|" << processor.getUiText() << "|" << (int) engine().messages.size()
              << "|" << (int) sent.size() << "|" << (int) resizes.size() << "|" << (int) host.changes.size()
              << "|" << (int) host.begins.size() << "|" << (int) host.ends.size()
              << "|" << bridge.openGestures().joinIntoString (",") << "|" << (int) bridge.isPageReady();
            return s;
        }
    };
}

TEST_F (FaceBridgeTest, MalformedEventsChangeNothing)
{
    page (R"({"t":"ready"})");
    page (R"({"t":"grab","id":"mix","v":true})");

    const juce::String longId = "decay" + juce::String::repeatedString ("x", 65);
    const juce::String malformed[] = {
        "5", R"("set")", "[1,2]", "null", "{}",
        R"({"t":"jump","id":"decay","v":1})",
        R"({"t":"SET","id":"decay","v":1})",
        R"({"t":"set","id":"decay","v":"50"})",        // a string is no number
        R"({"t":"set","id":"decay"})",
        R"({"t":"set","id":"decay","v":null})",
        R"({"t":"set","id":"decay","v":[1]})",
        R"({"t":"set","id":"decay","v":1e999})",        // not finite
        R"({"t":"set","id":"decay","v":{"x":1}})",
        R"({"t":"set","v":3})",                        // no id
        R"({"t":"set","id":"Decay","v":3})",            // ids match with case
        R"({"t":"set","id":"nothing","v":3})",
        R"({"t":"set","id":")" + longId + R"(","v":3})",
        R"({"t":"grab","id":"size","v":1})",            // a number is no boolean
        R"({"t":"grab","id":"size","v":"true"})",
        R"({"t":"grab","id":"nothing","v":true})",
        R"({"t":"grab","id":"size","v":false})",        // no gesture open for it
        R"({"t":"ui","v":5})",
        R"({"t":"ui","v":true})",
        R"({"t":"ui"})",
        R"({"t":"zoom","v":true})",
        R"({"t":"zoom","v":"1.5"})",
        R"({"t":"zoom"})",
        R"({"t":5,"v":1})",
    };

    const auto before = everything();
    for (const auto& json : malformed)
    {
        page (json);
        EXPECT_EQ (everything(), before) << json;
    }
}

TEST_F (FaceBridgeTest, SetLimitsToTheRangeAndTellsTheHost)
{
    struct Case { const char* json; const char* id; float expected; };
    const Case cases[] = {
        { R"({"t":"set","id":"decay","v":50})",      "decay", 20.0f },   // above the range: its maximum
        { R"({"t":"set","id":"decay","v":-3})",      "decay", 0.1f },
        { R"({"t":"set","id":"decay","v":4.25})",    "decay", 4.25f },
        { R"({"t":"set","id":"decay","v":1e300})",   "decay", 20.0f },
        { R"({"t":"set","id":"decay","v":true})",    "decay", 1.0f },    // a boolean is 1 or 0
        { R"({"t":"set","id":"size","v":12345678901234})", "size", 100.0f },  // a 64-bit integer
        { R"({"t":"set","id":"mix","v":false})",     "mix",   0.0f },
        { R"({"t":"set","id":"bypass","v":true})",   "bypass", 1.0f },
        { R"({"t":"set","id":"mode","v":2})",        "mode",  2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto index = processor.paramIndex (c.id);
        const auto told = host.changes[index];
        page (c.json);
        EXPECT_NEAR (value (c.id), c.expected, 1e-4f);
        EXPECT_EQ (host.changes[index], told + 1);
    }

    // Bare moves in one burst share one gesture per parameter, ended once the moves stop.
    EXPECT_EQ (host.begins, (std::map<int, int> { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 } }));
    EXPECT_TRUE (host.ends.empty());
    bridge.endQuietGestures();
    EXPECT_EQ (host.ends, host.begins);
    EXPECT_TRUE (sent.empty());
}

TEST_F (FaceBridgeTest, IdsAreCutTo64Characters)
{
    // A parameter whose id is exactly 64 characters is reached through a longer id.
    auto descriptor = [] {
        auto d = testDescriptor();
        d.params[1].id = juce::String::repeatedString ("s", 64);
        return d;
    };
    lw::ShellProcessor p (descriptor);
    lw::FaceBridge b (p, {});

    b.handleEvent (juce::JSON::parse (R"({"t":"set","id":")" + juce::String::repeatedString ("s", 70) + R"(","v":75})"));
    EXPECT_FLOAT_EQ (p.snapshotValues()[1], 75.0f);
}

TEST_F (FaceBridgeTest, GrabsBracketOneGestureEach)
{
    const auto size = processor.paramIndex ("size");
    const auto mix = processor.paramIndex ("mix");

    page (R"({"t":"grab","id":"size","v":true})");
    page (R"({"t":"grab","id":"size","v":true})");
    EXPECT_EQ (host.begins[size], 1);
    page (R"({"t":"grab","id":"size","v":false})");
    page (R"({"t":"grab","id":"size","v":false})");
    EXPECT_EQ (host.ends[size], 1);

    // Left open by the page: the editor's close ends it, once.
    page (R"({"t":"grab","id":"mix","v":true})");
    EXPECT_EQ (bridge.openGestures(), juce::StringArray ("mix"));
    bridge.endOpenGestures();
    bridge.endOpenGestures();
    EXPECT_EQ (host.begins[mix], 1);
    EXPECT_EQ (host.ends[mix], 1);
    EXPECT_TRUE (bridge.openGestures().isEmpty());
}

TEST_F (FaceBridgeTest, UiTextAndEngineMessages)
{
    const auto revision = processor.uiRevision.load();
    page (R"({"t":"ui","v":")" + juce::String::repeatedString ("u", 9000) + R"("})");
    EXPECT_EQ (processor.getUiText(), juce::String::repeatedString ("u", 8000));
    EXPECT_EQ (processor.uiRevision.load(), revision);   // not echoed back
    page (R"({"t":"ui","v":""})");
    EXPECT_EQ (processor.getUiText(), "");

    page (R"({"t":"msg","v":{"kind":"clear","data":[1,2]}})");
    page (R"({"t":"msg"})");
    ASSERT_EQ (engine().messages.size(), 2u);
    EXPECT_EQ (engine().messages[0]["kind"].toString(), "clear");
    EXPECT_EQ (engine().messages[0]["data"].size(), 2);
    EXPECT_TRUE (engine().messages[1].isVoid());
    EXPECT_TRUE (sent.empty());
}

TEST_F (FaceBridgeTest, ZoomIsLimitedByRangeAndFit)
{
    struct Case { const char* json; double fitScale; int w, h; };
    const Case cases[] = {
        { R"({"t":"zoom","v":1.5})",  1.2, 1080, 672 },
        { R"({"t":"zoom","v":1.5})",  2.0, 1350, 840 },
        { R"({"t":"zoom","v":10})",   3.0, 2700, 1680 },   // limited to 4, then to the fit
        { R"({"t":"zoom","v":10})",   1.2, 1080, 672 },
        { R"({"t":"zoom","v":0.1})",  1.2, 450, 280 },     // never below 0.5
        { R"({"t":"zoom","v":1})",    1.6, 900, 560 },
        { R"({"t":"zoom","v":0.75})", 1.6, 675, 420 },
        { R"({"t":"zoom","v":2})",    2.5, 1800, 1120 },   // the menu's largest entry
        { R"({"t":"zoom","v":2})",    1.658, 1492, 928 },  // as large as the display allows
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.json) + " fit " + juce::String (c.fitScale));
        fit = c.fitScale;
        resizes.clear();
        page (c.json);
        ASSERT_EQ (resizes.size(), 1u);
        EXPECT_EQ (resizes[0], juce::Point<int> (c.w, c.h));
    }

    // A fit that is not a number sizes nothing.
    fit = std::numeric_limits<double>::quiet_NaN();
    resizes.clear();
    page (R"({"t":"zoom","v":1})");
    EXPECT_TRUE (resizes.empty());
}

TEST_F (FaceBridgeTest, SnapshotsOnlyAfterReady)
{
    bridge.pushState (true);
    bridge.pushState (false);
    EXPECT_TRUE (sent.empty());

    page (R"({"t":"ready"})");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_TRUE (sent[0].hasProperty ("ui"));

    bridge.pushState (false);
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_FALSE (sent[1].hasProperty ("ui"));

    // A reloaded page says "ready" again and is answered like the first time.
    page (R"({"t":"ready"})");
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_TRUE (sent[2].hasProperty ("ui"));
}

TEST_F (FaceBridgeTest, SnapshotMembersOrderAndKinds)
{
    page (R"({"t":"set","id":"bypass","v":true})");
    page (R"({"t":"ui","v":"face text"})");
    processor.peak = 0.5f;
    processor.rms = 0.25f;
    processor.bpm = 96.0f;
    processor.playing = true;
    processor.ppq = 7.5;
    processor.hasPos = true;
    processor.winScale = 1.37;   // a window resized by hand
    processor.setRateAndBufferSizeDetails (44100.0, 256);

    page (R"({"t":"ready"})");
    bridge.pushState (false);
    ASSERT_EQ (sent.size(), 2u);

    auto names = [] (const juce::var& v)
    {
        juce::StringArray out;
        for (auto& prop : v.getDynamicObject()->getProperties())
            out.add (prop.name.toString());
        return out;
    };

    const auto& full = sent[0];
    EXPECT_EQ (names (full), juce::StringArray ({ "p", "x", "peak", "rms", "clip", "win", "bpm", "playing", "ppq",
                                                  "hasPos", "ui", "sr", "standalone" }));
    EXPECT_EQ (names (sent[1]), juce::StringArray ({ "p", "x", "peak", "rms", "clip", "win", "bpm", "playing", "ppq", "hasPos" }));

    // p: every parameter in list order, switches as booleans, options as whole numbers.
    const auto p = full["p"];
    EXPECT_EQ (names (p), juce::StringArray ({ "decay", "size", "mix", "bypass", "mode" }));
    EXPECT_TRUE (p["decay"].isDouble());
    EXPECT_DOUBLE_EQ ((double) p["decay"], 2.5);
    EXPECT_TRUE (p["bypass"].isBool());
    EXPECT_TRUE ((bool) p["bypass"]);
    EXPECT_TRUE (p["mode"].isInt());
    EXPECT_EQ ((int) p["mode"], 1);

    EXPECT_EQ (full["x"]["type"].toString(), "meter");
    EXPECT_DOUBLE_EQ ((double) full["x"]["rt"], 2.5);

    // The peak is taken: the next snapshot starts from 0.
    EXPECT_DOUBLE_EQ ((double) full["peak"], 0.5);
    EXPECT_DOUBLE_EQ ((double) sent[1]["peak"], 0.0);
    EXPECT_EQ (processor.peak.load(), 0.0f);

    EXPECT_DOUBLE_EQ ((double) full["rms"], 0.25);
    EXPECT_DOUBLE_EQ ((double) full["clip"], 0.8);
    EXPECT_DOUBLE_EQ ((double) full["win"], 1.37);
    EXPECT_DOUBLE_EQ ((double) full["bpm"], 96.0);
    EXPECT_TRUE (full["playing"].isBool() && (bool) full["playing"]);
    EXPECT_DOUBLE_EQ ((double) full["ppq"], 7.5);
    EXPECT_TRUE (full["hasPos"].isBool() && (bool) full["hasPos"]);
    EXPECT_TRUE (full["ui"].isString());
    EXPECT_EQ (full["ui"].toString(), "face text");
    EXPECT_DOUBLE_EQ ((double) full["sr"], 44100.0);
    EXPECT_TRUE (full["standalone"].isBool());
    EXPECT_FALSE ((bool) full["standalone"]);

    // What the page receives: one line of JSON that parses back to the same members.
    const auto text = juce::JSON::toString (full, true);
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_EQ (names (juce::JSON::parse (text)), names (full));
}

TEST_F (FaceBridgeTest, StandaloneWrapperSaysSo)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    lw::ShellProcessor standalone (&testDescriptor);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    std::vector<juce::var> out;
    lw::FaceBridge b (standalone, { [&] (const juce::var& s) { out.push_back (s); }, {}, {}, {} });
    b.handleEvent (juce::JSON::parse (R"({"t":"ready"})"));
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE ((bool) out[0]["standalone"]);
    EXPECT_DOUBLE_EQ ((double) out[0]["clip"], 1.0);
}
