#pragma once

// The fixed interface between the shell processor and whatever effect it hosts.
// The shell hands every block and the current plain parameter values to one
// lw::Engine; it never knows which effect that is.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace lw
{

/** One entry of a settings description: a setting of an engine or a parameter of an edition.
    An ordered list of these is a settings description; an entry's position is its index. */
struct SettingInfo
{
    enum Kind : int { number = 0, choice = 1, toggle = 2 }; // "choice": the list itself is `options`
    enum Style : int { unset = 0, plain = 1, frequency = 2, time = 3, level = 4 };

    juce::String id;
    juce::String name;
    int kind = number;
    float min = 0.0f;
    float max = 1.0f;
    float def = 0.0f;
    juce::StringArray options;
    juce::String unit;
    int style = unset;

    /** The style actually used for knob travel and value text. */
    int resolvedStyle() const;

    /** Rows of each kind, the fields in the order above, for the tables of settings and
        parameters. A choice runs from 0 to its last option. */
    static SettingInfo numberRow (const char* id, const char* name, float min, float max, float def,
                                  const char* unit, int style);
    static SettingInfo toggleRow (const char* id, const char* name);
    static SettingInfo choiceRow (const char* id, const char* name, const juce::StringArray& options, float def);
};

/** What the song is doing at the first sample of a block. */
struct HostInfo
{
    double bpm = 120.0;
    bool hasBpm = false;
    bool playing = false;
    bool hasPosition = false;
    double ppq = 0.0;
    int barBeats = 4;
    int beatUnit = 4;
};

/** The effect behind the shell. Settings arrays are read-only, one float per entry of the
    engine's settings description, owned by the caller and valid for the call only. */
class Engine
{
public:
    virtual ~Engine() = default;

    virtual void prepare (double sampleRate, int maxBlock, int channels) = 0;
    virtual void process (juce::AudioBuffer<float>& block, const float* settings, const HostInfo& host) = 0;
    virtual double tailSeconds (const float* settings) = 0;
    virtual int latency() const = 0;
    virtual int latencyFor (const float* settings) = 0;
    virtual void update (const float* settings) = 0;
    virtual void report (juce::DynamicObject& out) = 0;
    virtual void setSideChain (const float* left, const float* right) = 0;
    virtual void message (const juce::var& msg) = 0;
    virtual juce::String saveState() = 0;
    virtual void processMidi (juce::MidiBuffer&, int /*numSamples*/, const float* /*settings*/, const HostInfo&) {}
    virtual void loadState (const juce::String& text) = 0;
};

using EngineFactory = std::function<std::unique_ptr<Engine>()>;

} // namespace lw
