#pragma once

// Renders through the reverb the way the plug-in runs it, and measures the result.

#include "LwEngine.h"
#include "LwShellProcessor.h"
#include "reverb/MurrEngine.h"

#include <memory>
#include <vector>

namespace murr::test
{

/** The edition's five values, at their defaults. */
struct Edition
{
    float decay = 2.2f, size = 55.0f, damping = 40.0f, mix = 30.0f, bypass = 0.0f;
    std::vector<float> values() const { return { decay, size, damping, mix, bypass }; }
};

/** The reverb's fifteen settings at their defaults. */
std::vector<float> fullDefaults();

struct Stereo
{
    std::vector<float> left, right;
};

/** Sound prepared at a rate and driven block by block: either the whole plug-in (the shell
    processor with the edition's descriptor, its five host parameters set as a host sets them)
    or the reverb engine alone with its fifteen settings. */
class Rig
{
public:
    enum class Path { edition, full };

    explicit Rig (double fs, int blockSize = 256, Path path = Path::edition);
    ~Rig();

    /** Processes the input (mono, fed to both sides) with these values; returns the output. */
    Stereo run (const std::vector<float>& input, const std::vector<float>& values);

    /** An impulse followed by silence, seconds long in all. */
    Stereo impulse (double seconds, const std::vector<float>& values);

    lw::Engine& engine() { return *eng; }
    murr::Engine& reverb() { return *rev; }
    lw::ShellProcessor* plugin() { return proc.get(); }
    double rate() const { return fs; }

private:
    void setParameters (const std::vector<float>& values);

    double fs;
    int block;
    std::unique_ptr<lw::ShellProcessor> proc;
    std::unique_ptr<lw::Engine> own;
    lw::Engine* eng = nullptr;
    murr::Engine* rev = nullptr;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

std::vector<float> silence (double seconds, double fs);
std::vector<float> sine (double seconds, double fs, double hz, double level);
std::vector<float> noise (double seconds, double fs, double level, unsigned seed = 1);
std::vector<float> join (std::vector<float> a, const std::vector<float>& b);

/** Reverse (Schroeder) integration of a band around centre Hz: the seconds the curve takes to
    fall 60 dB, fitted between -5 and -35 dB. */
double bandDecay (const std::vector<float>& x, double fs, double centre, double q);

double peakOf (const std::vector<float>& x, size_t from = 0, size_t to = (size_t) -1);
double rmsOf (const std::vector<float>& x, size_t from, size_t to);
bool allFinite (const std::vector<float>& x);

/** The largest sample-to-sample step between from and to. */
double largestStep (const std::vector<float>& x, size_t from = 1, size_t to = (size_t) -1);

} // namespace murr::test
