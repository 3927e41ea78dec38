// Values a host should never send: not a number or infinite, through the built module's VST3
// parameters and through a saved state, and a session that starts with BYPASS on.

#include "MessageLoop.h"
#include "Vst3Module.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
const juce::File bundle { LW_VST3_BUNDLE };

void runBlocks (juce::AudioPluginInstance& p, int count)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int k = 0; k < count; ++k)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}

// The plug-in's own state document, out of the framework's VST3 state (which carries it in
// base64 under IComponent).
std::unique_ptr<juce::XmlElement> pluginState (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    const auto outer = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (outer == nullptr || outer->getChildByName ("IComponent") == nullptr)
        return nullptr;
    juce::MemoryBlock inner;
    inner.fromBase64Encoding (outer->getChildByName ("IComponent")->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
}

void restorePluginState (juce::AudioPluginInstance& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    auto outer = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (outer, nullptr);
    juce::MemoryBlock inner;
    juce::AudioProcessor::copyXmlToBinary (xml, inner);
    outer->getChildByName ("IComponent")->deleteAllTextElements();
    outer->getChildByName ("IComponent")->addTextElement (inner.toBase64Encoding());
    juce::MemoryBlock back;
    juce::AudioProcessor::copyXmlToBinary (*outer, back);
    p.setStateInformation (back.getData(), (int) back.getSize());
}

juce::String stateText (juce::AudioPluginInstance& p)
{
    const auto xml = pluginState (p);
    return xml != nullptr ? xml->toString() : juce::String ("no state");
}

TEST (HostValues, NotANumberKeepsTheValueInfinityGoesToTheEnd)
{
    auto p = lw::test::loadModule (bundle, 48000.0, 256);
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 256);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case { float bad; bool keeps; float end; };
    const Case cases[] = { { nan, true, 0.0f }, { inf, false, 1.0f }, { -inf, false, 0.0f } };
    auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 5);
    for (int i = 0; i < params.size(); ++i)
        for (const auto& c : cases)
        {
            const float before = i == 4 ? 1.0f : 0.25f; // the switch on, the numbers a quarter up
            params[i]->setValueNotifyingHost (before);
            runBlocks (*p, 2);
            params[i]->setValueNotifyingHost (c.bad);
            runBlocks (*p, 2);
            // The plug-in tells the host the value it kept from its message thread.
            lw::test::pumpUntil ([&] { return std::isfinite (params[i]->getValue()); }, 2000);
            const float now = params[i]->getValue();
            const auto where = ::testing::Message() << params[i]->getName (32) << " set to " << c.bad;
            ASSERT_TRUE (std::isfinite (now)) << where;
            EXPECT_NEAR (now, c.keeps ? before : c.end, 1e-6) << where;
            const auto text = stateText (*p).toLowerCase();
            EXPECT_TRUE (text.contains ("lwplugin")) << text;
            EXPECT_FALSE (text.contains ("nan") || text.contains ("inf")) << where << ": " << text;
        }

    // A state whose values are not numbers, or beyond any range, leaves finite values.
    auto xml = pluginState (*p);
    ASSERT_NE (xml, nullptr);
    ASSERT_TRUE (xml->hasTagName ("LWPLUGIN")) << xml->toString();
    int n = 0;
    std::function<void (juce::XmlElement&)> spoil = [&] (juce::XmlElement& e) {
        if (e.hasTagName ("PARAM"))
            e.setAttribute ("value", (n++ % 2) == 0 ? "nan" : "1e39");
        for (auto* child : e.getChildIterator())
            spoil (*child);
    };
    spoil (*xml);
    EXPECT_EQ (n, 5) << xml->toString();
    restorePluginState (*p, *xml);
    runBlocks (*p, 2);
    lw::test::pumpUntil ([] { return false; }, 200); // the host hears what the state set
    for (int i = 0; i < params.size(); ++i)
        EXPECT_TRUE (std::isfinite (params[i]->getValue())) << params[i]->getName (32);
    const auto text = stateText (*p).toLowerCase();
    EXPECT_FALSE (text.contains ("nan") || text.contains ("inf")) << text;
    p->releaseResources();
}

TEST (HostValues, SessionLoadedWithBypassOnPassesNothingUnlimited)
{
    // Prepared with BYPASS on: the engine does its own bypass, with its input held to +-64, and
    // the shell adds no crossfade of its own from the untouched input.
    auto p = lw::test::loadModule (bundle, 48000.0, 256);
    ASSERT_NE (p, nullptr);
    p->getParameters()[4]->setValueNotifyingHost (1.0f);
    runBlocks (*p, 1);
    p->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    float largest = 0.0f;
    for (int k = 0; k < 8; ++k) // 40 ms, twice the shell's crossfade
    {
        buffer.clear();
        if (k == 0)
            buffer.setSample (0, 3, 1.0e30f);
        p->processBlock (buffer, midi);
        largest = std::max ({ largest, buffer.getMagnitude (0, 0, 256), buffer.getMagnitude (1, 0, 256) });
    }
    EXPECT_LE (largest, 64.0f);
    EXPECT_GT (largest, 1.0f); // the held input does come through, bypassed
    p->releaseResources();
}

} // namespace
