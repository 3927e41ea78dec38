#pragma once

// How fast the loop decays at each frequency. Every trip through a line passes three small
// high-shelf sections, two low-shelf sections and a gain; per line three amounts are solved
// so that the loop falls 60 dB in DECAY at 1 kHz, in DECAY x hfRatio at the top of the band
// and in DECAY x BASS at 20 Hz, whatever the line's length.

#include "MurrFlavours.h"

namespace murr
{

constexpr int highSections = 3;
constexpr int lowSections = 2;

/** Per flavour and sample rate: the squared prewarped frequencies the solver works with. */
struct DecayPlan
{
    double tH2 = 0.0, tL2 = 0.0;       // shelf corners
    double tH = 0.0, tL = 0.0;
    double x1 = 0.0, xa = 0.0, xb = 0.0, xc = 0.0; // 1 kHz, 150 Hz, 400 Hz, 2 kHz
    double xT = 0.0, xB = 0.0;         // top of the band, 20 Hz
    double xN = 0.0;                   // just below half the sample rate
    double sT = 1.0, sB = 1.0;         // how much of a section's depth shows at the top and bottom
};

/** A line's three amounts, natural logarithms: the gain, one high section at the top, one
    low section at the bottom. */
struct LogGains
{
    double m0 = 0.0, m1 = 0.0, m2 = 0.0;
};

DecayPlan decayPlan (const Flavour& f, double fs);

/** The amounts for a line of L samples. */
LogGains solveLogGains (double L, double fs, double rt, double hr, double bass, const DecayPlan& pl, bool hold);

/** Natural logarithm of a line's gain per trip at the frequency whose tan^2 is x2. */
double lnAt (const LogGains& m, const DecayPlan& pl, double x2);

/** The sixteen lines' shelves and gains, laid out line-innermost so that the per-sample work
    runs on several lines at once. */
struct Shelves
{
    enum Coef { hb0, hb1, hb2, ha1, ha2, lb0, lb1, lb2, la1, la2, gain, numCoefs };

    alignas(64) double now[numCoefs][numLines] {};
    alignas(64) double step[numCoefs][numLines] {};
    alignas(64) double end[numCoefs][numLines] {};
    alignas(64) double target[numCoefs][numLines] {}; // the numbers for the amounts solved last
    alignas(64) double hz0[highSections][numLines] {}, hz1[highSections][numLines] {};
    alignas(64) double lz0[lowSections][numLines] {}, lz1[lowSections][numLines] {};
    LogGains amounts[numLines] {};
    double solvedFor[numLines] {};
    double lastRt = -1.0, lastHr = -1.0, lastBass = -1.0;
    bool lastHold = false;
    bool moving = false;   // some number steps in the current chunk
    bool atTarget = false; // every number stands on the value its amounts give

    /** Shelves pass everything, gains 0, nothing solved yet. */
    void start();
    void clearMemories();
    /** After a chunk: numbers land exactly on their chunk-end values, memories are flushed. */
    void endChunk();

    /** Solves the lines whose length or whose settings moved, then sets every number's glide
        for this chunk of n samples. */
    void update (const double* lengths, double fs, double rt, double hr, double bass, bool hold,
                 const DecayPlan& pl, double k20, bool snap, int n);
};

} // namespace murr
