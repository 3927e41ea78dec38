/*
 * Records what the shell hands the engine and answers with the output the test chose. A side chain
 * is held by pointer only until the next process call, which copies it and lets it go, so it
 * serves a single block. Settings are copied by the count given at construction. The descriptor at
 * the end puts such an engine behind three simple rows.
 */
#include "TestEngines.h"

#include <algorithm>
#include <limits>

namespace lw::test
{

TestEngine::TestEngine (int settingsCount) : numSettings (settingsCount)
{
    // Reserved here so that the assigns in process fit the existing storage and allocate nothing
    // on the audio path.
    lastSettings.reserve ((size_t) numSettings);
    sideSeenL.reserve (maxRecorded);
    sideSeenR.reserve (maxRecorded);
    inputSeenL.reserve (maxRecorded);
    inputSeenR.reserve (maxRecorded);
}

void TestEngine::prepare (double sampleRate, int maxBlock, int channels)
{
    ++prepareCalls;
    preparedRate = sampleRate;
    preparedBlock = maxBlock;
    preparedChannels = channels;
}

void TestEngine::process (juce::AudioBuffer<float>& block, const float* settings, const HostInfo& host)
{
    ++processCalls;
    lastChannels = block.getNumChannels();
    lastSamples = block.getNumSamples();
    lastHost = host;

    // A block longer than maxRecorded is recorded only up to that length, while lastSamples keeps
    // its full length.
    const auto n = (size_t) std::min (lastSamples, maxRecorded);
    lastSettings.assign (settings, settings + numSettings);

    auto record = [n] (std::vector<float>& into, const float* from)
    {
        if (from == nullptr)
            into.clear();
        else
            into.assign (from, from + n);
    };

    // The block is input and output in one, so the input must be copied before the loop below
    // writes over it.
    record (inputSeenL, lastChannels > 0 ? block.getReadPointer (0) : nullptr);
    record (inputSeenR, lastChannels > 1 ? block.getReadPointer (1) : nullptr);

    sideWasNull = pendingSideL == nullptr && pendingSideR == nullptr;
    record (sideSeenL, pendingSideL);
    record (sideSeenR, pendingSideR);
    // Cleared after use: a block with no setSideChain call before it then reads as having none,
    // and no old pointer is followed.
    pendingSideL = pendingSideR = nullptr;

    for (int c = 0; c < lastChannels; ++c)
    {
        auto* d = block.getWritePointer (c);
        for (int i = 0; i < lastSamples; ++i)
        {
            switch (output)
            {
                case Output::passThrough: break;
                case Output::constant:    d[i] = constantValue; break;
                case Output::silence:     d[i] = 0.0f; break;
                case Output::nonFinite:
                    // Samples 0, 1 and 2 become NaN, plus and minus infinity, and sample 3 is NaN
                    // again.
                    d[i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                         : (i % 3 == 1) ? std::numeric_limits<float>::infinity()
                                        : -std::numeric_limits<float>::infinity();
                    break;
            }
        }
    }
}

double TestEngine::tailSeconds (const float* settings)
{
    return tailDecayIndex >= 0 ? settings[tailDecayIndex] : 0.0;
}

void TestEngine::setSideChain (const float* left, const float* right)
{
    pendingSideL = left;
    // A mono side chain, with no right channel, is seen on both sides.
    pendingSideR = right != nullptr ? right : left;
}

void TestEngine::processMidi (juce::MidiBuffer& midi, int, const float*, const HostInfo& host)
{
    ++midiCalls;
    lastHost = host;
    if (onMidi)
        onMidi (midi);
}

ShellDescriptor makeTestDescriptor()
{
    ShellDescriptor d;

    SettingInfo decay;
    decay.id = "decay"; decay.name = "Decay"; decay.min = 0.2f; decay.max = 20.0f; decay.def = 2.2f;
    decay.unit = "s"; decay.style = SettingInfo::time;

    SettingInfo mix;
    mix.id = "mix"; mix.name = "Mix"; mix.min = 0.0f; mix.max = 100.0f; mix.def = 30.0f; mix.unit = "%";

    SettingInfo bypass;
    bypass.id = "bypass"; bypass.name = "Bypass"; bypass.kind = SettingInfo::toggle;

    d.params = { decay, mix, bypass };
    // The engine's default count of three matches the three rows; process reads that many
    // settings, so a descriptor with fewer rows needs a factory that passes its own count.
    d.engineFactory = [] { return std::make_unique<TestEngine>(); };
    return d;
}

} // namespace lw::test
