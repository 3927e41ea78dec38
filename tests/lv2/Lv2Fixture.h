#pragma once

// What the LV2 suites share: where the built bundles are, a plug-in made through the small
// host, the VST3 module through JUCE's hosting, and test signals.

#include "Lv2Host.h"
#include "Vst3Module.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lw::lv2::test
{

inline const std::string bundle = LW_LV2_BUNDLE;
inline const std::string pluginUri = LW_LV2_URI;
inline const juce::File vst3Bundle { LW_VST3_BUNDLE };

inline std::unique_ptr<Plugin> makeLv2 (double rate = 48000.0, int maxBlock = 512)
{
    auto p = std::make_unique<Plugin> (bundle, pluginUri, rate, maxBlock);
    EXPECT_TRUE (p->ok()) << p->error();
    return p->ok() ? std::move (p) : nullptr;
}

inline std::unique_ptr<juce::AudioPluginInstance> makeVst3 (double rate, int block)
{
    return lw::test::loadModule (vst3Bundle, rate, block);
}

/** Two channels of a signal, each n samples. */
struct Stereo
{
    std::vector<float> l, r;
    explicit Stereo (size_t n = 0) : l (n), r (n) {}
    size_t size() const { return l.size(); }
};

/** Noise with a few clicks in it, different on each side: wakes every part of the reverb. */
inline Stereo testSignal (size_t n, int seed = 7)
{
    Stereo s (n);
    juce::Random random (seed);
    for (size_t i = 0; i < n; ++i)
    {
        s.l[i] = (random.nextFloat() * 2.0f - 1.0f) * 0.2f;
        s.r[i] = (random.nextFloat() * 2.0f - 1.0f) * 0.2f;
        if (i % 9000 == 0)
            s.l[i] = 0.9f;
    }
    return s;
}

/** Runs the LV2 plug-in over the whole signal in blocks of the given sizes (cycled). */
inline Stereo runLv2 (Plugin& p, const Stereo& in, const std::vector<uint32_t>& blocks)
{
    Stereo out (in.size());
    size_t at = 0, b = 0;
    while (at < in.size())
    {
        const auto n = (uint32_t) std::min<size_t> (blocks[b++ % blocks.size()], in.size() - at);
        const float* i[2] = { in.l.data() + at, in.r.data() + at };
        float* o[2] = { out.l.data() + at, out.r.data() + at };
        p.run (i, o, n);
        at += n;
    }
    return out;
}

/** Runs a JUCE processor (the VST3 module or the linked-in one) in blocks of `block`. */
inline Stereo runJuce (juce::AudioProcessor& p, const Stereo& in, int block, int inputChannels = 2)
{
    Stereo out (in.size());
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (size_t at = 0; at < in.size(); at += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, in.size() - at);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        buffer.copyFrom (0, 0, in.l.data() + at, n);
        if (inputChannels > 1)
            buffer.copyFrom (1, 0, in.r.data() + at, n);
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.l.data() + at);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.r.data() + at);
    }
    return out;
}

/** Largest difference between two signals of the same length. */
inline float largestDifference (const Stereo& a, const Stereo& b)
{
    float d = a.size() == b.size() ? 0.0f : INFINITY;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        d = std::max ({ d, std::abs (a.l[i] - b.l[i]), std::abs (a.r[i] - b.r[i]) });
    return d;
}

inline bool allFinite (const Stereo& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (! std::isfinite (s.l[i]) || ! std::isfinite (s.r[i]))
            return false;
    return true;
}

inline double energy (const Stereo& s, size_t from = 0)
{
    double e = 0.0;
    for (size_t i = from; i < s.size(); ++i)
        e += (double) s.l[i] * s.l[i] + (double) s.r[i] * s.r[i];
    return e;
}

/** The saved-state block inside an LV2 state, as JUCE's client stores it. */
inline std::optional<juce::MemoryBlock> blockOf (const State& state)
{
    for (const auto& p : state)
        if (p.key == pluginUri + ":StateString")
        {
            juce::MemoryBlock block;
            if (! block.fromBase64Encoding (juce::String::fromUTF8 (p.value.data(), (int) strnlen (p.value.data(), p.value.size()))))
                return std::nullopt;
            return block;
        }
    return std::nullopt;
}

/** An LV2 state that carries the given saved-state block, as JUCE's client reads it. */
inline State stateWith (const juce::MemoryBlock& block)
{
    const auto text = block.toBase64Encoding();
    StateProperty p;
    p.key = pluginUri + ":StateString";
    p.type = ns::atom + "String";
    p.value.assign (text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8() + 1);
    p.flags = 1 | 2;
    return { p };
}

/** The parameters' plain values in a saved-state block, by id; empty when it holds none. */
inline std::map<std::string, float> paramsIn (const juce::MemoryBlock& block)
{
    std::map<std::string, float> values;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id").toStdString()] = (float) child->getDoubleAttribute ("value");
    return values;
}

} // namespace lw::lv2::test
