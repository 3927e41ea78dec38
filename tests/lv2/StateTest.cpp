// Saved state through LV2's state interface, driven by a host: it carries the same saved-state
// block as the VST3 module, so a state saved by either format restores in the other.

#include "Lv2Fixture.h"

#include <LwShellDescriptor.h>

using namespace lw::lv2;
using namespace lw::lv2::test;

namespace
{
    const std::map<std::string, float> chosen { { "decay", 7.5f }, { "size", 81.0f }, { "damping", 12.5f },
                                                 { "mix", 64.0f }, { "bypass", 1.0f } };
    const std::map<std::string, float> defaults { { "decay", 2.2f }, { "size", 55.0f }, { "damping", 40.0f },
                                                   { "mix", 30.0f }, { "bypass", 0.0f } };

    void runBlock (Plugin& p, uint32_t n = 256)
    {
        std::vector<float> l (n), r (n), ol (n), orr (n);
        const float* in[2] = { l.data(), r.data() };
        float* out[2] = { ol.data(), orr.data() };
        p.run (in, out, n);
    }

    void expectValues (const std::map<std::string, float>& got, const std::map<std::string, float>& want)
    {
        ASSERT_EQ (got.size(), want.size());
        for (const auto& [id, v] : want)
            EXPECT_NEAR (got.at (id), v, 1.0e-4f) << id;
    }

    std::unique_ptr<Plugin> lv2WithChosenValues()
    {
        auto p = makeLv2();
        if (p == nullptr)
            return nullptr;
        for (const auto& [id, v] : chosen)
            p->setParameter (id, v);
        runBlock (*p);
        return p;
    }

    // The module lists its parameters in the descriptor's order.
    juce::AudioProcessorParameter* vst3Param (juce::AudioPluginInstance& p, const std::string& id)
    {
        const auto rows = lw::makeShellDescriptor().params;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == juce::String (id))
                return p.getParameters()[(int) i];
        return nullptr;
    }

    // The VST3 host's own state holds the module's block as its component state.
    std::optional<juce::MemoryBlock> componentBlock (const juce::MemoryBlock& hostState)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
            return std::nullopt;
        juce::MemoryBlock block;
        if (! block.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
            return std::nullopt;
        return block;
    }

    juce::MemoryBlock hostStateWith (const juce::MemoryBlock& block)
    {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (xml, out);
        return out;
    }
}

TEST (Lv2State, SavedValuesComeBackInAFreshInstance)
{
    auto first = lv2WithChosenValues();
    ASSERT_NE (first, nullptr);
    const auto saved = first->save();
    ASSERT_TRUE (saved);

    // One property: the saved-state block, as portable plain data.
    ASSERT_EQ (saved->size(), 1u);
    EXPECT_EQ ((*saved)[0].type, ns::atom + "String");
    const auto block = blockOf (*saved);
    ASSERT_TRUE (block);
    expectValues (paramsIn (*block), chosen);

    auto fresh = makeLv2();
    ASSERT_NE (fresh, nullptr);
    expectValues (paramsIn (*blockOf (*fresh->save())), defaults);

    EXPECT_EQ (fresh->restore (*saved), 0);
    runBlock (*fresh);

    // The restored values hold while the host leaves its ports as they were, and the next
    // save carries them.
    runBlock (*fresh);
    expectValues (paramsIn (*blockOf (*fresh->save())), chosen);
}

TEST (Lv2State, DamagedStateChangesNothing)
{
    auto p = lv2WithChosenValues();
    ASSERT_NE (p, nullptr);
    const auto before = *blockOf (*p->save());

    const auto key = pluginUri + ":StateString";
    auto wrap = [&] (std::string type, std::string text, bool withNul = true) {
        StateProperty prop { key, std::move (type), {}, 1 | 2 };
        prop.value.assign (text.begin(), text.end());
        if (withNul)
            prop.value.push_back (0);
        return State { prop };
    };
    auto blockText = [] (const void* data, size_t size) { return juce::MemoryBlock (data, size).toBase64Encoding().toStdString(); };

    const char* wrongRoot = "<?xml version=\"1.0\"?><OTHER><PARAM id=\"mix\" value=\"1\"/></OTHER>";
    juce::MemoryBlock wrongTag;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (wrongRoot), wrongTag);
    auto truncated = before;
    truncated.setSize (before.getSize() / 2);
    const unsigned char zeroLength[] = { 'V', 'C', '2', '!', 0, 0, 0, 0, 0, 0, 0, 0 };

    struct Case { const char* what; State state; };
    const Case cases[] = {
        { "no property at all", {} },
        { "another key", State { StateProperty { pluginUri + ":Other", ns::atom + "String", { 'x', 0 }, 3 } } },
        { "the wrong type", wrap (ns::atom + "Int", "1234") },
        { "an empty text", wrap (ns::atom + "String", "") },
        { "text that is no encoding", wrap (ns::atom + "String", "this is not a state at all") },
        { "text without its end", wrap (ns::atom + "String", blockText (before.getData(), before.getSize()), false) },
        { "a block cut in half", wrap (ns::atom + "String", blockText (truncated.getData(), truncated.getSize())) },
        { "a length of zero", wrap (ns::atom + "String", blockText (zeroLength, sizeof (zeroLength))) },
        { "another root element", wrap (ns::atom + "String", wrongTag.toBase64Encoding().toStdString()) },
        // A length prefix the text cannot hold would otherwise be allocated as claimed.
        { "a length of 4 GB", wrap (ns::atom + "String", "4294967295.VMjLgDP") },
        { "a length past any number", wrap (ns::atom + "String", "99999999999999999999.VMjLgDP") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p->restore (c.state);
        runBlock (*p);
        const auto after = blockOf (*p->save());
        ASSERT_TRUE (after);
        EXPECT_EQ (paramsIn (*after), paramsIn (before));
        EXPECT_EQ (*after, before);
    }
}

TEST (Lv2State, Vst3StateRestoresInLv2AndTheReverse)
{
    // VST3 -> LV2: the module's component state is the block an LV2 host would keep.
    {
        auto vst3 = makeVst3 (48000.0, 256);
        ASSERT_NE (vst3, nullptr);
        for (const auto& [id, v] : chosen)
        {
            auto* param = vst3Param (*vst3, id);
            ASSERT_NE (param, nullptr) << id;
            param->setValueNotifyingHost (param->getValueForText (juce::String (v)));
        }
        juce::MemoryBlock hostState;
        vst3->getStateInformation (hostState);
        const auto block = componentBlock (hostState);
        ASSERT_TRUE (block);
        expectValues (paramsIn (*block), chosen);

        auto lv2 = makeLv2();
        ASSERT_NE (lv2, nullptr);
        EXPECT_EQ (lv2->restore (stateWith (*block)), 0);
        runBlock (*lv2);
        expectValues (paramsIn (*blockOf (*lv2->save())), chosen);
    }

    // LV2 -> VST3.
    {
        auto lv2 = lv2WithChosenValues();
        ASSERT_NE (lv2, nullptr);
        const auto block = blockOf (*lv2->save());
        ASSERT_TRUE (block);

        auto vst3 = makeVst3 (48000.0, 256);
        ASSERT_NE (vst3, nullptr);
        vst3->setStateInformation (hostStateWith (*block).getData(), (int) hostStateWith (*block).getSize());
        for (const auto& [id, v] : chosen)
        {
            auto* param = vst3Param (*vst3, id);
            ASSERT_NE (param, nullptr) << id;
            EXPECT_NEAR (param->getValue(), param->getValueForText (juce::String (v)), 1.0e-5f) << id;
        }

        juce::MemoryBlock hostState;
        vst3->getStateInformation (hostState);
        expectValues (paramsIn (*componentBlock (hostState)), chosen);
    }
}
