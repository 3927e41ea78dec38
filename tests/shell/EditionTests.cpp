// The edition's own descriptor and the processor made on it, as the wrappers create it.

#include "LwShellProcessor.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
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
