#pragma once

// Renders through the edition's engine the way the plug-in runs it, and measures the result.

#include "LwEngine.h"

#include <memory>
#include <vector>

namespace murr::test
{

/** The edition's five values, at their defaults. */
struct Edition
{
    float decay = 2.2f, size = 55.0f, tone = 40.0f, mix = 30.0f, bypass = 0.0f;
};

struct Stereo
{
    std::vector<float> left, right;
};

/** The edition's engine, prepared and driven block by block. */
class Rig
{
public:
    Rig (double fs, int blockSize = 256);
    ~Rig();

    /** Processes the input (mono, fed to both sides) and returns the output. */
    Stereo run (const std::vector<float>& input, const Edition& values);

    /** An impulse followed by silence, seconds long in all. */
    Stereo impulse (double seconds, const Edition& values);

    lw::Engine& engine() { return *eng; }
    double rate() const { return fs; }

private:
    double fs;
    int block;
    std::unique_ptr<lw::Engine> eng;
};

/** Reverse (Schroeder) integration of a band around centre Hz; returns the time in seconds the
    curve takes to fall 60 dB, fitted between -5 and -35 dB. */
double bandDecay (const std::vector<float>& x, double fs, double centre, double q);

double peakOf (const std::vector<float>& x, size_t from = 0, size_t to = (size_t) -1);
double rmsOf (const std::vector<float>& x, size_t from, size_t to);

/** The largest sample-to-sample step. */
double largestStep (const std::vector<float>& x, size_t from = 1, size_t to = (size_t) -1);

} // namespace murr::test
