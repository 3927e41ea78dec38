// What a host's session and its controls do to the plug-in: states saved by earlier builds,
// which of a restored state and the host's ports wins, what a port's odd values do, the event
// input under hostile sequences, and factory presets as LV2 presets.

#include "JuceEnvironment.h"
#include "Lv2Fixture.h"

#include <LwLv2Turtle.h>
#include <LwShellDescriptor.h>

#include <cmath>
#include <cstring>
#include <limits>

LW_JUCE_TEST_ENVIRONMENT;

using namespace lw::lv2;
using namespace lw::lv2::test;

namespace
{
    const std::string fixtures = LW_LV2_FIXTURES;

    void runBlock (Plugin& p, uint32_t n = 256)
    {
        std::vector<float> l (n), r (n), ol (n), orr (n);
        const float* in[2] = { l.data(), r.data() };
        float* out[2] = { ol.data(), orr.data() };
        p.run (in, out, n);
    }

    struct Bytes
    {
        std::vector<uint8_t> b;
        template <typename T> void put (T v) { const auto* c = reinterpret_cast<const uint8_t*> (&v); b.insert (b.end(), c, c + sizeof v); }
    };

    std::map<std::string, float> valuesOf (Plugin& p) { return paramsIn (*blockOf (*p.save())); }

    void expectValues (const std::map<std::string, float>& got, const std::map<std::string, float>& want)
    {
        ASSERT_EQ (got.size(), want.size());
        for (const auto& [id, v] : want)
            EXPECT_NEAR (got.at (id), v, 1.0e-4f) << id;
    }

    /** The plug-in's state in a saved preset folder (manifest.ttl and the file it points to), as
        a host hands it back. */
    State stateIn (const std::string& folder)
    {
        const auto m = Model::readBundle (folder);
        const auto key = pluginUri + ":StateString";
        for (const auto& preset : m.subjects (ns::rdf + "type", ns::pset + "Preset"))
            if (const auto node = m.object (preset, ns::state + "state"))
                if (const auto text = m.object (*node, key))
                {
                    const auto value = literal (*text);
                    StateProperty p { key, ns::atom + "String", { value.begin(), value.end() }, 3 };
                    p.value.push_back (0);
                    return { p };
                }
        return {};
    }

    /** The port values a saved preset holds, by symbol. */
    std::map<std::string, float> portsIn (const std::string& folder)
    {
        std::map<std::string, float> out;
        const auto m = Model::readBundle (folder);
        for (const auto& preset : m.subjects (ns::rdf + "type", ns::pset + "Preset"))
            for (const auto& port : m.objects (preset, ns::lv2 + "port"))
                if (const auto symbol = m.object (port, ns::lv2 + "symbol"))
                    if (const auto value = m.object (port, ns::pset + "value"))
                        out[literal (*symbol)] = std::stof (literal (*value));
        return out;
    }
}

TEST (Lv2Session, StatesSavedByEarlierBuildsLoadWithTheirValues)
{
    struct Case { const char* folder; std::map<std::string, float> values; };
    const Case cases[] = {
        // Ardour 7.3's session, with the plug-in of version 0.2.0 as it was first shipped.
        { "ardour-7.3", { { "decay", 4.0f }, { "size", 55.0f }, { "damping", 60.0f }, { "mix", 0.0f }, { "bypass", 0.0f } } },
        // Saved by the build before parameters became ports.
        { "current-0.2.0", { { "decay", 7.5f }, { "size", 30.0f }, { "damping", 70.0f }, { "mix", 45.0f }, { "bypass", 1.0f } } },
        // A preset jalv 1.6.6 saved after a drag on the face: port values and the state.
        { "jalv-1.6.6", { { "decay", 10.21149445f }, { "size", 55.0f }, { "damping", 40.0f }, { "mix", 30.0f }, { "bypass", 0.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        const auto state = stateIn (fixtures + "/" + c.folder);
        ASSERT_EQ (state.size(), 1u);
        auto p = makeLv2();
        ASSERT_NE (p, nullptr);
        // As a host restores: the ports the preset holds (the older ones hold none, so the
        // host's ports stay at their defaults), then the state; the values hold through the runs.
        for (const auto& [symbol, value] : portsIn (fixtures + "/" + c.folder))
            p->setParameter (symbol, value);
        EXPECT_EQ (p->restore (state), 0);
        for (int i = 0; i < 3; ++i)
            runBlock (*p);
        expectValues (valuesOf (*p), c.values);

        // The first port the host moves takes over that one value.
        p->setParameter ("size", 80.0f);
        runBlock (*p);
        auto moved = c.values;
        moved["size"] = 80.0f;
        expectValues (valuesOf (*p), moved);
    }
}

TEST (Lv2Session, PortValuesNanKeepsInfinitiesAndStrayValuesGoToTheEnds)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { const char* id; float port, want; };
    const Case cases[] = {
        { "decay", 6.0f, 6.0f },     { "decay", NAN, 6.0f },     { "decay", inf, 20.0f },
        { "decay", -inf, 0.2f },     { "decay", 0.0f, 0.2f },    { "size", 250.0f, 100.0f },
        { "mix", -1.0f, 0.0f },      { "bypass", 0.7f, 1.0f },   { "bypass", 0.2f, 0.0f },
        { "bypass", NAN, 0.0f },
    };
    auto p = makeLv2();
    ASSERT_NE (p, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " at " + std::to_string (c.port));
        p->setParameter (c.id, c.port);
        runBlock (*p);
        EXPECT_NEAR (valuesOf (*p).at (c.id), c.want, 1.0e-4f);
    }
}

TEST (Lv2Session, HostileEventSequencesAreSkippedWhole)
{
    auto p = makeLv2();
    ASSERT_NE (p, nullptr);
    const auto seqType = p->urid (ns::atom + "Sequence");
    const auto objType = p->urid (ns::atom + "Object");
    const auto position = p->urid ("http://lv2plug.in/ns/ext/time#Position");
    const auto bpm = p->urid ("http://lv2plug.in/ns/ext/time#beatsPerMinute");
    const auto floatType = p->urid (ns::atom + "Float");

    // A sequence as bytes: its header claims `claimed` bytes of body; then the events given.
    auto sequence = [&] (uint32_t claimed, const std::vector<uint8_t>& events) {
        Bytes s;
        s.put (claimed); s.put (seqType); s.put (uint32_t (0)); s.put (uint32_t (0));
        s.b.insert (s.b.end(), events.begin(), events.end());
        return s.b;
    };
    // One event: a time:Position object of `objSize` bytes whose tempo property claims
    // `propSize` bytes of value.
    auto positionEvent = [&] (uint32_t objSize, uint32_t propSize) {
        Bytes e;
        e.put (int64_t (0)); e.put (objSize); e.put (objType);
        e.put (uint32_t (0)); e.put (position); // object body: id, otype
        e.put (bpm); e.put (uint32_t (0)); e.put (propSize); e.put (floatType); e.put (140.0f); e.put (uint32_t (0));
        return e.b;
    };
    const auto good = positionEvent (32, 4);

    struct Case { const char* what; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        { "a valid position", sequence (8 + (uint32_t) good.size(), good) },
        { "a body of 0xfffffff0 bytes", sequence (8 + (uint32_t) good.size(), positionEvent (0xfffffff0u, 4)) },
        { "a body running past the sequence", sequence (8 + (uint32_t) good.size(), positionEvent (64, 4)) },
        { "a sequence claiming more than its buffer", sequence (0xfffffff0u, good) },
        { "a property claiming past its object", sequence (8 + (uint32_t) good.size(), positionEvent (32, 0xfffffff0u)) },
        { "a property one byte too long", sequence (8 + (uint32_t) good.size(), positionEvent (32, 9)) },
        { "a sequence shorter than its header", sequence (4, {}) },
        { "an event cut in its header", sequence (8 + 10, good) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p->sendRawEvents (c.bytes);
        runBlock (*p);
        EXPECT_NEAR (valuesOf (*p).at ("decay"), 2.2f, 1.0e-4f);
    }
}

TEST (Lv2Session, FactoryPresetsBecomeLv2PresetsWithPortValues)
{
    // A descriptor of an edition with presets and an options row.
    lw::ShellDescriptor d;
    d.params = { lw::SettingInfo::numberRow ("predelay", "Pre-delay", 0.0f, 200.0f, 20.0f, "ms", 0),
                 lw::SettingInfo::choiceRow ("flavour", "Flavour", { "Room", "Hall", "Plate" }, 1.0f),
                 lw::SettingInfo::numberRow ("lowcut", "Low cut", 20.0f, 2000.0f, 100.0f, "Hz", 0),
                 lw::SettingInfo::toggleRow ("bypass", "Bypass") };
    d.factoryPresets = { { "Vocal Plate", "Plate", { { "predelay", 30.0f }, { "flavour", 2.0f } } },
                         { "Small \"Room\"", "Room", { { "lowcut", 5000.0f } } } };
    const BundleInfo info { "urn:test:edition", "libTest.so", "Test", "Larkwend", "1.2.3", "ReverbPlugin" };

    const auto presets = presetsOf (d);
    ASSERT_EQ (presets.size(), 2u);
    const auto dsp = pluginTurtle (d, info);
    const auto text = presetsTurtle (d, info, presets);
    const auto manifest = manifestTurtle (info, presets);

    // The options row is an enumeration with its names; the frequency row travels logarithmically.
    EXPECT_TRUE (dsp.contains ("lv2:symbol \"flavour\""));
    EXPECT_TRUE (dsp.contains ("lv2:portProperty lv2:integer , lv2:enumeration"));
    EXPECT_TRUE (dsp.contains ("lv2:scalePoint [ rdfs:label \"Plate\" ; rdf:value 2.0 ]"));
    EXPECT_TRUE (dsp.contains ("lv2:maximum 2.0"));
    EXPECT_TRUE (dsp.contains ("units:unit units:hz"));
    // Each preset: its name, its bank, and the values it lists (a value out of range at its end).
    EXPECT_TRUE (manifest.contains ("<urn:test:edition:preset:vocal-plate>"));
    EXPECT_TRUE (text.contains ("rdfs:label \"Vocal Plate\""));
    EXPECT_TRUE (text.contains ("rdfs:label \"Small \\\"Room\\\"\""));
    EXPECT_TRUE (text.contains ("[ lv2:symbol \"predelay\" ; pset:value 30.0 ]"));
    EXPECT_TRUE (text.contains ("[ lv2:symbol \"flavour\" ; pset:value 2.0 ]"));
    EXPECT_TRUE (text.contains ("[ lv2:symbol \"lowcut\" ; pset:value 2000.0 ]"));
    EXPECT_FALSE (text.contains ("\"bypass\""));

    // What lilv reads back from it: written out as a bundle, read through sordi.
    const auto dir = juce::File::createTempFile ("lv2-presets");
    ASSERT_TRUE (dir.createDirectory());
    dir.getChildFile ("manifest.ttl").replaceWithText (manifest);
    dir.getChildFile ("dsp.ttl").replaceWithText (dsp);
    dir.getChildFile ("ui.ttl").replaceWithText (uiTurtle (info));
    dir.getChildFile ("presets.ttl").replaceWithText (text);
    const auto m = Model::readBundle (dir.getFullPathName().toStdString());
    dir.deleteRecursively();
    ASSERT_GT (m.size(), 0u) << m.error;
    const auto preset = "urn:test:edition:preset:vocal-plate";
    EXPECT_TRUE (m.has (preset, ns::rdf + "type", ns::pset + "Preset"));
    EXPECT_EQ (m.objects (preset, ns::lv2 + "port").size(), 2u);
    EXPECT_EQ (literal (m.object (m.object (preset, ns::pset + "bank").value_or (""), ns::rdfs + "label").value_or ("")), "Plate");
}

TEST (Lv2Session, TheSmallEditionCarriesNoPresets)
{
    EXPECT_TRUE (presetsOf (lw::makeShellDescriptor()).empty());
    EXPECT_FALSE (juce::File (juce::String (bundle)).getChildFile ("presets.ttl").exists());
}
