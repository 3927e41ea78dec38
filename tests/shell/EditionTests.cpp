// The edition's own descriptor and the processor made on it, as the wrappers create it.

#include "KestEngineFactory.h"
#include "LwShellProcessor.h"
#include "ProcessorFixture.h"
#include "reverb/MurrSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

TEST (EditionDescriptor, RowsIdentityAndResources)
{
    const auto d = lw::makeShellDescriptor();
    EXPECT_EQ (d.editorWidth, 900);
    EXPECT_EQ (d.editorHeight, 560);
    EXPECT_EQ (d.bypassId, "bypass");
    EXPECT_TRUE (d.engineHandlesBypass);
    EXPECT_FALSE (d.sideChain || d.wantsMidi || d.isInstrument || d.isMidiEffect);
    EXPECT_TRUE ((bool) d.engineFactory);

    struct Row { const char* id; const char* name; int kind; float min, max, def; const char* unit; int style; };
    const Row rows[] = {
        { "decay", "Decay", lw::SettingInfo::number, 0.2f, 20.0f, 2.2f, "s", lw::SettingInfo::time },
        { "size", "Size", lw::SettingInfo::number, 0.0f, 100.0f, 55.0f, "%", lw::SettingInfo::plain },
        { "damping", "Tone", lw::SettingInfo::number, 0.0f, 100.0f, 40.0f, "%", lw::SettingInfo::plain },
        { "mix", "Mix", lw::SettingInfo::number, 0.0f, 100.0f, 30.0f, "%", lw::SettingInfo::plain },
        { "bypass", "Bypass", lw::SettingInfo::toggle, 0.0f, 1.0f, 0.0f, "", lw::SettingInfo::unset },
    };
    ASSERT_EQ (d.params.size(), std::size (rows));
    for (size_t i = 0; i < d.params.size(); ++i)
    {
        const auto& p = d.params[i];
        const auto& r = rows[i];
        EXPECT_EQ (p.id, r.id);
        EXPECT_EQ (p.name, r.name);
        EXPECT_EQ (p.kind, r.kind) << r.id;
        EXPECT_EQ (p.min, r.min) << r.id;
        EXPECT_EQ (p.max, r.max) << r.id;
        EXPECT_EQ (p.def, r.def) << r.id;
        EXPECT_EQ (p.unit, r.unit) << r.id;
        EXPECT_EQ (p.style, r.style) << r.id;
        EXPECT_TRUE (p.options.isEmpty()) << r.id;
    }

    // The embedded files, with the page among them.
    ASSERT_NE (d.resources.names, nullptr);
    ASSERT_NE (d.resources.getResource, nullptr);
    ASSERT_NE (d.resources.sourceFileName, nullptr);
    ASSERT_GT (d.resources.count, 0);
    bool page = false;
    for (int i = 0; i < d.resources.count; ++i)
        page = page || juce::String (d.resources.sourceFileName (d.resources.names[i])) == "index.html";
    EXPECT_TRUE (page);

    // Every call makes its own engine.
    auto a = d.engineFactory();
    auto b = d.engineFactory();
    EXPECT_NE (a, nullptr);
    EXPECT_NE (a.get(), b.get());
}

TEST (EditionProcessor, AsTheWrappersMakeIt)
{
    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    auto* p = dynamic_cast<lw::ShellProcessor*> (made.get());
    ASSERT_NE (p, nullptr);

    EXPECT_EQ (p->getName(), "Fenwild Murr Kest");
    EXPECT_EQ (p->getProgramName (0), "Default");
    EXPECT_FALSE (p->acceptsMidi() || p->producesMidi() || p->isMidiEffect());
    EXPECT_EQ (p->getBypassParameter(), p->parameters.getParameter ("bypass"));
    EXPECT_EQ (p->getParameters().size(), 5);
    EXPECT_EQ (p->getBusCount (true), 1);
    EXPECT_EQ (p->getBusCount (false), 1);

    // The tail follows DECAY before any prepare.
    const auto atDefault = p->getTailLengthSeconds();
    lw::test::setPlain (*p, "decay", 12.0f);
    EXPECT_GT (atDefault, 0.0);
    EXPECT_GT (p->getTailLengthSeconds(), atDefault * 2.0);
}

TEST (EditionProcessor, FreshStateListsParametersByIdAndScaleOnlyOnceSet)
{
    lw::ShellProcessor p;
    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);

    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
        ids.add (child->getStringAttribute ("id"));
    EXPECT_EQ (ids, juce::StringArray ({ "bypass", "damping", "decay", "mix", "size" }));
    EXPECT_FALSE (xml->hasAttribute ("winScale"));
    EXPECT_EQ (xml->getStringAttribute ("ui"), "");

    // The editor resized to 1350 pixels wide stores 1350 / 900.
    p.winScale = 1350.0 / p.descriptor.editorWidth;
    p.getStateInformation (block);
    xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    EXPECT_EQ (xml->getDoubleAttribute ("winScale"), 1.5);

    lw::ShellProcessor restored;
    lw::test::setPlain (p, "size", 80.0f);
    p.setUiText ("{\"k\":1}");
    p.getStateInformation (block);
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_NEAR (lw::test::plain (restored, "size"), 80.0f, 1.0e-4f);
    EXPECT_EQ (restored.getUiText(), "{\"k\":1}");
    EXPECT_EQ (restored.winScale.load(), 1.5);
    EXPECT_EQ (restored.uiRevision.load(), 1);
}

namespace
{
// The page's own tables, read from its scripts under node: the chassis's size, its knob rows and
// the web reverb's settings for two sets of the edition's values (the defaults, then values off them).
juce::var pageTables (const std::vector<float>& moved)
{
    const juce::String script (R"(
        const vm = require('vm'), fs = require('fs');
        const context = vm.createContext({ Math, JSON });
        context.window = context;
        process.argv.slice(1).forEach((file) => vm.runInContext(fs.readFileSync(file, 'utf8'), context));
        const kest = context.MurrKest;
        const defaults = {}, moved = {};
        const ids = ['decay', 'size', 'damping', 'mix', 'bypass'], values = [MOVED];
        ids.forEach((id, i) => { moved[id] = values[i]; });
        kest.PARAMS.forEach((p) => { defaults[p.id] = p.def; });
        defaults.bypass = 0;
        process.stdout.write(JSON.stringify({ chassis: context.LWKest.chassis, params: kest.PARAMS,
            states: [kest.reverbState(defaults), kest.reverbState(moved)] }));
    )");
    juce::StringArray values;
    for (auto v : moved)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.17g", (double) v); // the float exactly
        values.add (text);
    }
    juce::StringArray command;
    command.add ("node");
    command.add ("-e");
    command.add (script.replace ("MOVED", values.joinIntoString (",")));
    juce::ChildProcess node;
    // The page's scripts in the order it loads them.
    for (auto* file : { "/Shared/web/fenwild.js", "/Shared/web/lw-kest.js", "/editions/kest/web/murr-kest.js" })
        command.add (juce::String (LW_SOURCE_DIR) + file);
    if (! node.start (command, juce::ChildProcess::wantStdOut))
        return {};
    const auto out = node.readAllProcessOutput();
    return node.getExitCode() == 0 ? juce::JSON::parse (out) : juce::var();
}
} // namespace

// Drift between the C++ tables and the page's copies fails here: the descriptor's size against
// the page's chassis, its number rows against the page's PARAMS, and the setting map against the
// page's reverbState.
TEST (EditionTables, PageAgreesWithDescriptorAndSettingMap)
{
    const auto d = lw::makeShellDescriptor();
    const auto map = lw::makeKestSettingMap();
    const auto settings = murr::settings();

    // The edition's defaults, then each value moved to somewhere else in its range.
    std::vector<float> defaults, moved;
    for (const auto& row : d.params)
    {
        defaults.push_back (row.def);
        moved.push_back (row.kind == lw::SettingInfo::toggle ? 1.0f : row.min + 0.37f * (row.max - row.min));
    }

    const auto tables = pageTables (moved);
    if (tables.isVoid())
        GTEST_SKIP() << "node could not read the page's script";

    // The editor's design size is the chassis the page draws.
    EXPECT_EQ ((int) tables["chassis"]["width"], d.editorWidth);
    EXPECT_EQ ((int) tables["chassis"]["height"], d.editorHeight);

    // Every number row is a knob of the page, in order; the switch is the page's power button.
    const auto* params = tables["params"].getArray();
    ASSERT_NE (params, nullptr);
    int knobs = 0;
    for (const auto& row : d.params)
    {
        if (row.kind != lw::SettingInfo::number)
            continue;
        ASSERT_LT (knobs, params->size()) << row.id;
        const auto& knob = params->getReference (knobs++);
        EXPECT_EQ (knob["id"].toString(), row.id);
        EXPECT_EQ (knob["label"].toString(), row.name) << row.id;
        EXPECT_EQ ((float) (double) knob["min"], row.min) << row.id;
        EXPECT_EQ ((float) (double) knob["max"], row.max) << row.id;
        EXPECT_EQ ((float) (double) knob["def"], row.def) << row.id;
    }
    EXPECT_EQ (knobs, params->size());

    // Each of the reverb's settings as the page's web reverb takes it: DECAY in octaves of
    // seconds, the flavour by its name, switches as booleans, every other number as it is.
    const auto* states = tables["states"].getArray();
    ASSERT_TRUE (states != nullptr && states->size() == 2);
    for (int set = 0; set < 2; ++set)
    {
        std::vector<float> full (map.base.size());
        map.apply ((set == 0 ? defaults : moved).data(), full.data());
        const auto& state = states->getReference (set);
        ASSERT_NE (state.getDynamicObject(), nullptr);
        EXPECT_EQ (state.getDynamicObject()->getProperties().size(), (int) settings.size());
        for (size_t i = 0; i < settings.size(); ++i)
        {
            const auto& s = settings[i];
            const auto value = full[i];
            const auto& page = state[juce::Identifier (s.id)];
            const auto where = s.id + " in set " + juce::String (set);
            ASSERT_FALSE (page.isVoid()) << where;
            if (s.id == "decay")
                EXPECT_FLOAT_EQ ((float) std::exp2 ((double) page), value) << where;
            else if (s.kind == lw::SettingInfo::choice)
                EXPECT_EQ (page.toString(), s.options[murr::flavourIndex (value)].toLowerCase()) << where;
            else if (s.kind == lw::SettingInfo::toggle)
                EXPECT_EQ ((bool) page, murr::isOn (value)) << where;
            else
                EXPECT_EQ ((float) (double) page, value) << where;
        }
    }
}
