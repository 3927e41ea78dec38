#include "LwKestEngine.h"

namespace lw
{

KestEngine::KestEngine (SettingMap m, std::unique_ptr<Engine> e)
    : map (std::move (m)), inner (std::move (e)),
      audioScratch (map.base.size(), 0.0f), upkeepScratch (map.base.size(), 0.0f)
{
}

KestEngine::~KestEngine()
{
    inner.reset();
}

void KestEngine::prepare (double sampleRate, int maxBlock, int channels)
{
    inner->prepare (sampleRate, maxBlock, channels);
}

void KestEngine::process (juce::AudioBuffer<float>& block, const float* settings, const HostInfo& host)
{
    map.apply (settings, audioScratch.data());
    inner->process (block, audioScratch.data(), host);
}

double KestEngine::tailSeconds (const float* settings)
{
    // Rare and never on the audio thread: a temporary array is fine here.
    std::vector<float> full (map.base.size(), 0.0f);
    map.apply (settings, full.data());
    return inner->tailSeconds (full.data());
}

int KestEngine::latency() const
{
    return inner->latency();
}

int KestEngine::latencyFor (const float* settings)
{
    std::vector<float> full (map.base.size(), 0.0f);
    map.apply (settings, full.data());
    return inner->latencyFor (full.data());
}

void KestEngine::update (const float* settings)
{
    map.apply (settings, upkeepScratch.data());
    inner->update (upkeepScratch.data());
}

void KestEngine::report (juce::DynamicObject& out) { inner->report (out); }
void KestEngine::setSideChain (const float* left, const float* right) { inner->setSideChain (left, right); }
void KestEngine::message (const juce::var& msg) { inner->message (msg); }
juce::String KestEngine::saveState() { return inner->saveState(); }
void KestEngine::loadState (const juce::String& text) { inner->loadState (text); }

} // namespace lw
