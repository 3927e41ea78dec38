#pragma once

// The edition's engine: shows the shell an lw::Engine with the edition's few settings and runs
// a full engine behind it, every setting the edition does not show held where the map puts it.

#include "LwEngine.h"
#include "LwSettingMap.h"

#include <memory>
#include <vector>

namespace lw
{

class KestEngine : public Engine
{
public:
    KestEngine (SettingMap map, std::unique_ptr<Engine> inner);
    ~KestEngine() override;

    void prepare (double sampleRate, int maxBlock, int channels) override;
    void process (juce::AudioBuffer<float>& block, const float* settings, const HostInfo& host) override;
    double tailSeconds (const float* settings) override;
    int latency() const override;
    int latencyFor (const float* settings) override;
    void update (const float* settings) override;
    void report (juce::DynamicObject& out) override;
    void setSideChain (const float* left, const float* right) override;
    void message (const juce::var& msg) override;
    juce::String saveState() override;
    void processMidi (juce::MidiBuffer&, int, const float*, const HostInfo&) override {}
    void loadState (const juce::String& text) override;

    Engine& innerEngine() noexcept { return *inner; }

private:
    SettingMap map;
    std::unique_ptr<Engine> inner;
    // The audio thread and the message thread each map into their own array.
    std::vector<float> audioScratch, upkeepScratch;
};

} // namespace lw
