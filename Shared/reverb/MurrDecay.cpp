#include "MurrDecay.h"

#include "MurrNumbers.h"
#include "MurrSmoothing.h"

#include "LwClones.h"

#include <algorithm>
#include <cmath>

namespace murr
{

namespace
{
constexpr double maxTripLoss = -14.0; // nepers, about 121.6 dB
constexpr double slowestDecaySeconds = 60.0;

double tan2 (double f, double fs)
{
    const double t = std::tan (pi * std::min (f, 0.49 * fs) / fs);
    return t * t;
}

// One section's gain (as a logarithm) at the frequency with x4 = tan^4, corner t4 = tan^4.
double highShelfLn (double ln, double t4, double x4)
{
    const double g = std::exp (ln);
    return 0.5 * std::log ((g * g * x4 + g * t4) / (x4 + g * t4));
}

double lowShelfLn (double ln, double t4, double x4)
{
    const double g = std::exp (ln);
    return 0.5 * std::log ((x4 + g * t4) / (x4 + t4 / g));
}
} // namespace

DecayPlan decayPlan (const Flavour& f, double fs)
{
    DecayPlan p;
    p.tH2 = tan2 (f.fHi, fs);
    p.tL2 = tan2 (f.fLo, fs);
    p.tH = std::sqrt (p.tH2);
    p.tL = std::sqrt (p.tL2);
    p.x1 = tan2 (1000.0, fs);
    p.xa = tan2 (150.0, fs);
    p.xb = tan2 (400.0, fs);
    p.xc = tan2 (2000.0, fs);
    p.xT = tan2 (std::min (20000.0, 0.45 * fs), fs);
    p.xB = tan2 (20.0, fs);
    p.xN = tan2 (0.49 * fs, fs);
    p.sT = p.xT * p.xT / (p.xT * p.xT + p.tH2 * p.tH2);
    p.sB = p.tL2 * p.tL2 / (p.xB * p.xB + p.tL2 * p.tL2);
    return p;
}

double lnAt (const LogGains& m, const DecayPlan& pl, double x2)
{
    const double x4 = x2 * x2;
    return m.m0 + highSections * highShelfLn (m.m1, pl.tH2 * pl.tH2, x4)
                + lowSections * lowShelfLn (m.m2, pl.tL2 * pl.tL2, x4);
}

LogGains solveLogGains (double L, double fs, double rt, double hr, double bass, const DecayPlan& pl, bool hold)
{
    LogGains m;
    if (hold)
        return m; // lossless: the tail is held

    // What one trip must leave, as a logarithm, for a 1-second decay.
    const double e = -ln1000 * L / fs;
    const double w1 = std::max (maxTripLoss, e / rt);
    const double wT = std::max (maxTripLoss, e / (rt * hr));
    const double wB = std::max (maxTripLoss, e / (rt * bass));

    m.m0 = w1;
    m.m1 = (wT - w1) / highSections;
    m.m2 = (wB - w1) / lowSections;
    // The shelves overlap a little, so a few rounds of correcting each end in turn settle it.
    // A step never assumes that a shelf shows less than half its depth at its end of the band:
    // at low sample rates the high corner lies above the top, and full steps would then swing
    // between the limits and could end on a boost that makes the loop grow.
    const double showsT = std::max (pl.sT, 0.5), showsB = std::max (pl.sB, 0.5);
    for (int pass = 0; pass < 8; ++pass)
    {
        m.m1 = std::clamp (m.m1 + (wT - lnAt (m, pl, pl.xT)) / (highSections * showsT), -6.0, 2.0);
        m.m2 = std::clamp (m.m2 + (wB - lnAt (m, pl, pl.xB)) / (lowSections * showsB), -8.0, 4.0);
        m.m0 += w1 - lnAt (m, pl, pl.x1);
    }

    // Nowhere may the loop decay slower than slowestDecaySeconds, so no inexactness can make
    // it grow; the check reaches up to just below half the sample rate, above the top of the
    // band.
    double worst = lnAt (m, pl, pl.xB);
    for (double x : { pl.xa, pl.xb, pl.x1, pl.xc, pl.xT, pl.xN })
        worst = std::max (worst, lnAt (m, pl, x));
    if (worst > e / slowestDecaySeconds)
        m.m0 -= worst - e / slowestDecaySeconds;
    return m;
}

void Shelves::start()
{
    for (int k = 0; k < numCoefs; ++k)
        for (int j = 0; j < numLines; ++j)
        {
            const double v = (k == hb0 || k == lb0) ? 1.0 : 0.0;
            now[k][j] = target[k][j] = v;
            step[k][j] = 0.0;
        }
    for (int j = 0; j < numLines; ++j)
    {
        amounts[j] = {};
        solvedFor[j] = -1.0;
    }
    lastRt = lastHr = lastBass = -1.0;
    lastHold = false;
    moving = false;
    atTarget = false;
    clearMemories();
}

void Shelves::clearMemories()
{
    for (int j = 0; j < numLines; ++j)
    {
        for (int s = 0; s < highSections; ++s)
            hz0[s][j] = hz1[s][j] = 0.0;
        for (int s = 0; s < lowSections; ++s)
            lz0[s][j] = lz1[s][j] = 0.0;
    }
}

namespace
{
// Built for each processor level, so the flush runs on the widest vectors the processor has
// (it only copies and compares: every level gives the same numbers).
struct ShelvesEnd
{
    LW_CLONES static void run (Shelves& s)
    {
        // The many small steps leave no drift: every number lands exactly on its chunk-end value.
        if (s.moving)
            for (int k = 0; k < Shelves::numCoefs; ++k)
                for (int j = 0; j < numLines; ++j)
                    s.now[k][j] = s.end[k][j];
        // Every memory flushed in one run over the arrays, which the compiler does on whole vectors.
        for (auto* memories : { &s.hz0[0][0], &s.hz1[0][0] })
            for (int k = 0; k < highSections * numLines; ++k)
                memories[k] = flushed (memories[k]);
        for (auto* memories : { &s.lz0[0][0], &s.lz1[0][0] })
            for (int k = 0; k < lowSections * numLines; ++k)
                memories[k] = flushed (memories[k]);
    }
};
} // namespace

void Shelves::endChunk()
{
    ShelvesEnd::run (*this);
}

void Shelves::update (const double* lengths, double fs, double rt, double hr, double bass, bool hold,
                      const DecayPlan& pl, double k20, bool snap, int n)
{
    const bool settingsMoved = rt != lastRt || hr != lastHr || bass != lastBass || hold != lastHold;
    bool solved = false;
    for (int j = 0; j < numLines; ++j)
    {
        if (! settingsMoved && lengths[j] == solvedFor[j])
            continue;
        solved = true;
        const LogGains m = solveLogGains (lengths[j], fs, rt, hr, bass, pl, hold);
        amounts[j] = m;
        solvedFor[j] = lengths[j];

        // Bilinear-transform shelves whose magnitudes are exactly the section sizes solved for.
        const double a = std::exp (0.5 * m.m1);
        const double sq = std::sqrt (2.0 * a) * pl.tH;
        const double t2 = pl.tH2;
        const double dH = 1.0 / (1.0 + sq + a * t2);
        target[hb0][j] = a * (a + sq + t2) * dH;
        target[hb1][j] = 2.0 * a * (t2 - a) * dH;
        target[hb2][j] = a * (a - sq + t2) * dH;
        target[ha1][j] = 2.0 * (a * t2 - 1.0) * dH;
        target[ha2][j] = (1.0 - sq + a * t2) * dH;

        const double b = std::exp (0.5 * m.m2);
        const double sl = std::sqrt (2.0 * b) * pl.tL;
        const double u2 = pl.tL2;
        const double dL = 1.0 / (b + sl + u2);
        target[lb0][j] = b * (1.0 + sl + b * u2) * dL;
        target[lb1][j] = 2.0 * b * (b * u2 - 1.0) * dL;
        target[lb2][j] = b * (1.0 - sl + b * u2) * dL;
        target[la1][j] = 2.0 * (u2 - b) * dL;
        target[la2][j] = (b - sl + u2) * dL;

        target[gain][j] = std::exp (m.m0);
    }
    lastRt = rt;
    lastHr = hr;
    lastBass = bass;
    lastHold = hold;

    // Nothing solved and every number already on its target: nothing moves in this chunk.
    if (! solved && atTarget)
    {
        moving = false;
        return;
    }

    // A jump in a loop gain would circulate for the whole decay, so every number glides.
    moving = false;
    atTarget = true;
    const double perSample = 1.0 / n;
    for (int k = 0; k < numCoefs; ++k)
        for (int j = 0; j < numLines; ++j)
        {
            if (snap)
                now[k][j] = target[k][j];
            end[k][j] = glide (now[k][j], target[k][j], k20);
            step[k][j] = (end[k][j] - now[k][j]) * perSample;
            moving = moving || step[k][j] != 0.0;
            atTarget = atTarget && end[k][j] == target[k][j];
        }
}

} // namespace murr
