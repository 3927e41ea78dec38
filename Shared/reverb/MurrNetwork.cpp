#include "MurrNetwork.h"

#include "MurrLoopKernel.h"
#include "MurrSettings.h"
#include "LwClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The vector helpers below are always inlined, so no call ever passes a vector by value on a
// processor without the wide registers.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace murr
{

namespace
{

// The lines' modulation: the phases a golden angle (2 pi (1 - 1 / golden ratio)) apart, so no
// two lines move together; the rates a step apart from the slowest up, dealt out seven places
// at a time (7 and 16 have no common factor, so every rate is used once), so lines side by
// side never have rates side by side.
constexpr double goldenAngle = 2.399963;
constexpr double slowestRateHz = 0.31, rateStepHz = 0.083;
constexpr int rateDealStep = 7;

// The right side's reflections come a little later and a little more spread than the left's,
// so the two sides differ.
constexpr double rightTapStretch = 1.063, rightTapDelayMs = 0.37;

// The input all-passes' gain follows DIFFUSION, up to 0.72 at 100 %.
constexpr double allPassGainPerPercent = 0.0072;

// The loop lines' read positions swing by up to 0.3 ms (times the flavour's own depth and the
// MODULATION shape), which keeps the loop's resonances from standing still.
constexpr double loopSwingSeconds = 0.0003;

// Input all-pass lengths, ms: left six, then right six; four-pass flavours use the first four.
constexpr double allPassMs[2 * maxAllPasses] = { 4.77, 3.59, 12.73, 9.31, 6.67, 15.91,
                                                 5.03, 3.83, 11.89, 9.97, 7.13, 14.83 };

bool isPrime (long v)
{
    if (v < 2)
        return false;
    if (v % 2 == 0)
        return v == 2;
    for (long d = 3; d * d <= v; d += 2)
        if (v % d == 0)
            return false;
    return true;
}

long primeAtOrAbove (long v)
{
    v = std::max (v, 3L);
    while (! isPrime (v))
        ++v;
    return v;
}

// The nearest whole number, halves away from zero, as std::round gives it but without a call:
// v - trunc(v) is exact, and a value too large to have a fraction has none.
inline double nearest (double v)
{
    const double whole = std::trunc (v);
    return std::fabs (v - whole) >= 0.5 ? whole + std::copysign (1.0, v) : whole;
}

// Four samples side by side: the feed's taps are worked in runs of four lanes, the width every
// newer x86-64 level has, with the sums of a run held in registers.
constexpr int lanes = 4;

LW_INLINE lw::Doubles4 load4 (const double* p)
{
    lw::Doubles4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

LW_INLINE void store4 (double* p, const lw::Doubles4& v) { std::memcpy (p, &v, sizeof v); }

// Written element by element, this becomes one widening load; a conversion of a whole float
// vector is split into halves by the compiler.
LW_INLINE lw::Doubles4 widen4 (const float* p) { return lw::Doubles4 { p[0], p[1], p[2], p[3] }; }

// The whole-sample taps of one output side.
struct TapSet
{
    const float* x[maxTaps];
    int pos[maxTaps];        // ring position of the chunk's first read, before masking
    const float* at[maxTaps]; // the chunk's first read, when no tap's reads wrap the ring
    double g[maxTaps];
    int n = 0, mask = 0;
};

// Samples i to i + 4 runs - 1 of one side's reflections in a chunk where no tap's reads wrap
// the ring: straight reads, no positions to mask.
template <int runs>
LW_INLINE void sumStraightTaps (const TapSet& taps, int i, double* out)
{
    lw::Doubles4 sum[(size_t) runs] {};
    for (int t = 0; t < taps.n; ++t)
    {
        const float* x = taps.at[t] + i;
        const double g = taps.g[t];
        for (int b = 0; b < runs; ++b)
            sum[b] += g * widen4 (x + b * lanes);
    }
    for (int b = 0; b < runs; ++b)
        store4 (out + i + b * lanes, sum[b]);
}

// Samples i to i + 4 runs - 1 of one side's reflections, each the sum of g x over the taps in
// tap order. The runs go along together so that several sums are in flight while each waits
// for its previous tap.
template <int runs>
LW_INLINE void sumTaps (const TapSet& taps, int i, double* out)
{
    lw::Doubles4 sum[(size_t) runs] {};
    for (int t = 0; t < taps.n; ++t)
    {
        const int r = (taps.pos[t] + i) & taps.mask;
        const float* x = taps.x[t];
        const double g = taps.g[t];
        if (r + runs * lanes <= taps.mask + 1)
        {
            for (int b = 0; b < runs; ++b)
                sum[b] += g * widen4 (x + r + b * lanes);
        }
        else
        {
            // A read that wraps the ring is gathered in place: a call here would make every
            // sum live in memory. The empty asm keeps the compiler from sharing the first
            // element's load with the straight path, which would split that path's loads.
            int from = r;
            asm ("" : "+r" (from));
            for (int b = 0; b < runs; ++b)
            {
                lw::Doubles4 v;
                for (int k = 0; k < lanes; ++k)
                    v[k] = x[(from + b * lanes + k) & taps.mask];
                sum[b] += g * v;
            }
        }
    }
    for (int b = 0; b < runs; ++b)
        store4 (out + i + b * lanes, sum[b]);
}

// Linear read between samples, towards the older one.
inline double readBetween (const float* x, int mask, int w, double pos)
{
    const double whole = std::floor (pos);
    const double f = pos - whole;
    const int p = (int) whole;
    const double a = x[(w - p) & mask];
    const double b = x[(w - p - 1) & mask];
    return a + f * (b - a);
}
// left^2 + right^2 over the chunk, in four partial sums: only its rounding depends on the
// order, and it is only compared with 0 and reported.
LW_INLINE double inputEnergy (const double* inL, const double* inR, int n)
{
    lw::Doubles4 sum {};
    int i = 0;
    for (; i + lanes <= n; i += lanes)
    {
        const lw::Doubles4 l = load4 (inL + i), r = load4 (inR + i);
        sum += l * l + r * r;
    }
    double e = 0.0;
    for (int k = 0; k < lanes; ++k)
        e += sum[k];
    for (; i < n; ++i)
        e += inL[i] * inL[i] + inR[i] * inR[i];
    return e;
}
} // namespace

int ringSize (double bound)
{
    int size = 256;
    while (size < bound)
        size *= 2;
    return size;
}

void PreDelay::prepare (double fs)
{
    const int size = ringSize (0.5 * fs + 64.0);
    ringL.assign ((size_t) size, 0.0f);
    ringR.assign ((size_t) size, 0.0f);
    mask = size - 1;
    w = chunkStart = 0;
    pdC = lateC = lateTarget = feedPos = 0.0;
}

void PreDelay::reset()
{
    std::fill (ringL.begin(), ringL.end(), 0.0f);
    std::fill (ringR.begin(), ringR.end(), 0.0f);
}

void Reflections::prepare()
{
    for (int side = 0; side < 2; ++side)
        for (int t = 0; t < maxTaps; ++t)
        {
            target[side][t] = now[side][t] = start[side][t] = end[side][t] = 0.0;
            gain[side][t] = 0.0;
            source[side][t] = side;
        }
    nT = 0;
}

void Reflections::takeUp (const Flavour& f)
{
    nT = std::min (maxTaps, f.numTaps);
    for (int t = 0; t < nT; ++t)
    {
        const Tap& tap = f.er[(size_t) t];
        const double angle = (tap.pan + 1.0) * pi / 4.0;
        gain[0][t] = tap.gain * f.erGain * std::cos (angle);
        gain[1][t] = tap.gain * f.erGain * std::sin (angle);
        source[0][t] = tap.opposite == 1 ? 1 : 0;
        source[1][t] = tap.opposite == 1 ? 0 : 1;
    }
}

void Diffuser::prepare (double fs)
{
    // Regions of one memory sit a cache line further apart than their power-of-two size, so
    // that the same position in every region does not fall into the same cache set.
    region = ringSize (0.024 * fs + 8.0);
    mask = region - 1;
    stride = region + regionPad;
    apb.assign ((size_t) (stride * 2 * maxAllPasses), 0.0f);
    w = 0;
    gq = 0.0;
}

void Diffuser::reset() { std::fill (apb.begin(), apb.end(), 0.0f); }

void Diffuser::takeUp (const Flavour& f, double fs)
{
    apN = std::clamp (f.apN, 0, maxAllPasses);
    for (int i = 0; i < 2 * maxAllPasses; ++i)
        length[i] = std::min (mask, std::max (1, (int) nearest (allPassMs[i] * f.apScale * fs / 1000.0)));
}

// The plain blocks: one sample at a time, written for reading. The tuned forms further down
// (feedBody, diffuseBody) do the same steps in another order of work, and a test holds them to
// these.

double PreDelay::process (const double* inL, const double* inR, int from, int count, double* feedL, double* feedR)
{
    // The input first: every read below lies at or behind the sample written at its step.
    double energy = 0.0;
    chunkStart = w;
    for (int i = 0; i < count; ++i)
    {
        ringL[(size_t) ((w + i) & mask)] = (float) inL[i];
        ringR[(size_t) ((w + i) & mask)] = (float) inR[i];
        energy += inL[i] * inL[i] + inR[i] * inR[i];
    }

    // The feed's delay moves in a straight line over the step, to where it is at its end.
    // A delay that stands still is a whole number of samples, read as it is.
    for (int i = 0; i < count; ++i)
    {
        ig += igStep;
        const double delay = feedStart + feedStep * (from + i + 1);
        feedL[from + i] = readBetween (ringL.data(), mask, chunkStart + i, delay) * ig;
        feedR[from + i] = readBetween (ringR.data(), mask, chunkStart + i, delay) * ig;
    }
    w = (w + count) & mask;
    return energy;
}

void Reflections::process (const PreDelay& pre, int from, int count, double* reflL, double* reflR)
{
    const float* src[2] = { pre.ringL.data(), pre.ringR.data() };
    double* out[2] = { reflL, reflR };
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < count; ++i)
        {
            double sum = 0.0;
            for (int t = 0; t < nT; ++t)
            {
                const double delay = start[side][t] + step[side][t] * (from + i + 1);
                sum += gain[side][t] * readBetween (src[source[side][t]], pre.mask, pre.chunkStart + i, delay);
            }
            out[side][from + i] = sum;
        }
}

void Diffuser::process (double* feedL, double* feedR, int from, int count)
{
    for (int side = 0; side < 2; ++side)
    {
        double* x = (side == 0 ? feedL : feedR) + from;
        for (int s = 0; s < apN; ++s)
        {
            const int index = side * maxAllPasses + s;
            float* ring = apb.data() + (size_t) index * (size_t) stride;
            for (int i = 0; i < count; ++i)
            {
                const double g = gs[from + i];
                // y = x(n - L) - g x(n) out; x(n) + g y into the ring, where tiny values
                // become zero, so a dying feed never slows the processor.
                const double y = ring[(w + i - length[index]) & mask] - g * x[i];
                const double v = x[i] + g * y;
                ring[(w + i) & mask] = std::fabs (v) > 1e-20 ? (float) v : 0.0f;
                x[i] = y;
            }
        }
    }
    w = (w + count) & mask;
}

void Network::start (double sampleRate)
{
    fs = sampleRate;
    pre.prepare (fs);
    diffuser.prepare (fs);

    lineRegion = ringSize (0.2 * fs + 64.0);
    lineMask = lineRegion - 1;
    lineStride = lineRegion + Diffuser::regionPad;
    buf.assign ((size_t) lineStride * numLines, 0.0f);
    lineW = 0;

    for (int j = 0; j < numLines; ++j)
    {
        ln.ph[j] = j * goldenAngle;
        ln.rate[j] = slowestRateHz + rateStepHz * ((rateDealStep * j) % numLines);
        // Left feed to the even lines, right to the odd ones, signs by bit 1.
        const double s = (j & 2) ? -0.25 : 0.25;
        ln.bL[j] = (j % 2 == 0) ? s : 0.0;
        ln.bR[j] = (j % 2 == 1) ? s : 0.0;
        ln.Lt[j] = ln.Lc[j] = ln.Dc[j] = ln.De[j] = ln.dD[j] = ln.apz[j] = 0.0;
    }
    ln.shareRt = -1.0; // the rate may differ: work the per-chunk values out afresh
    ln.turnFor = 0;
    sh.start();

    early.prepare();
    depth = 0.0;
    loopEnergy = 0.0;
}

void Network::takeUp (const Flavour& f)
{
    diffuser.takeUp (f, fs);
    early.takeUp (f);
}

void Network::lengths (double sizePercent, const Flavour& f)
{
    const double sc = scale (sizePercent) * fs / 1000.0;
    // Every line a different prime, rising, at least two samples apart.
    long prev = 1;
    for (int j = 0; j < numLines; ++j)
    {
        const long candidate = std::max ((long) nearest (f.lines[(size_t) j] * sc), prev + 2);
        prev = primeAtOrAbove (candidate);
        ln.Lt[j] = (double) prev;
    }
    for (int t = 0; t < early.nT; ++t)
    {
        const double ms = f.er[(size_t) t].ms;
        early.target[0][t] = nearest (ms * sc);
        early.target[1][t] = nearest ((ms * rightTapStretch + rightTapDelayMs) * sc);
    }
    pre.lateTarget = nearest (f.late * sc);
}

void Network::clear (bool keepInput)
{
    if (! keepInput)
        pre.reset();
    diffuser.reset();
    std::fill (buf.begin(), buf.end(), 0.0f);
    for (int j = 0; j < numLines; ++j)
        ln.apz[j] = 0.0;
    sh.clearMemories();
    loopEnergy = 0.0;
    parts = Parts::undecided; // writes still due from before the clear are not made
}

struct Network::Versions
{
    LW_CLONES static void planFeed (Network& net, const ChunkPace& pace, double predelayMs, double ig0, double igStep)
    {
        net.planFeedBody (pace, predelayMs, ig0, igStep);
    }

    LW_CLONES static double feed (Network& net, const double* inL, const double* inR, int from, int count)
    {
        return net.feedBody (inL, inR, from, count);
    }

    LW_CLONES static void planDiffuse (Network& net, const ChunkPace& pace, double diffusionPercent)
    {
        net.planDiffuseBody (pace, diffusionPercent);
    }

    LW_CLONES static void diffuse (Network& net, int from, int count)
    {
        net.diffuseBody (from, count);
    }
};

void Network::planFeed (const ChunkPace& pace, double predelayMs, double ig0, double igStep)
{
    Versions::planFeed (*this, pace, predelayMs, ig0, igStep);
}

double Network::feed (const double* inL, const double* inR, int from, int count)
{
    if (tuned)
        return Versions::feed (*this, inL, inR, from, count);
    const double energy = pre.process (inL, inR, from, count, feedL, feedR);
    early.process (pre, from, count, reflL, reflR);
    return energy;
}

void Network::planDiffuse (const ChunkPace& pace, double diffusionPercent)
{
    Versions::planDiffuse (*this, pace, diffusionPercent);
}

void Network::diffuse (int from, int count)
{
    if (tuned)
        Versions::diffuse (*this, from, count);
    else
        diffuser.process (feedL, feedR, from, count);
}

// The step's pre-delay, late time and tap times: each slews once per step, and the reads move
// in a straight line from where the last step left them.
LW_INLINE void Network::planFeedBody (const ChunkPace& pace, double predelayMs, double ig0, double igStep)
{
    const int n = pace.n;
    const double perSample = 1.0 / n;
    pre.pdC = slew (pre.pdC, nearest (predelayMs * fs / 1000.0), pace.kS, pace.least, pace.most);
    pre.lateC = slew (pre.lateC, pre.lateTarget, pace.kS, pace.least, pace.most);
    pre.feedEnd = pre.pdC + pre.lateC;
    pre.feedStart = pace.snap ? pre.feedEnd : pre.feedPos;
    pre.feedStep = (pre.feedEnd - pre.feedStart) * perSample;
    pre.feedPos = pre.feedEnd;
    pre.ig = ig0;
    pre.igStep = igStep;
    moving = pre.feedStep != 0.0;

    for (int side = 0; side < 2; ++side)
        for (int t = 0; t < early.nT; ++t)
        {
            early.now[side][t] = slew (early.now[side][t], early.target[side][t], pace.kS, pace.least, pace.most);
            early.end[side][t] = pre.pdC + early.now[side][t];
            if (pace.snap)
                early.start[side][t] = early.end[side][t];
            early.step[side][t] = (early.end[side][t] - early.start[side][t]) * perSample;
            early.whole[side][t] = (int) nearest (early.end[side][t]);
            moving = moving || early.end[side][t] != early.start[side][t];
        }
    pre.feedWhole = (int) nearest (pre.feedEnd);
}

LW_INLINE double Network::feedBody (const double* inL, const double* inR, int from, int n)
{
    const float* src[2] = { pre.ringL.data(), pre.ringR.data() };
    double* const outL = feedL + from;
    double* const outR = feedR + from;
    double energy = 0.0;
    double ig = pre.ig;
    const double igStep = pre.igStep;
    int w = pre.w;
    pre.chunkStart = w;
    if (! moving)
    {
        // Nothing moves: whole-sample reads. Every read lies at or behind the sample written at
        // the same step, so the piece's input is written first, in runs that do not wrap.
        for (int i = 0; i < n;)
        {
            const int r = (w + i) & pre.mask;
            const int run = std::min (n - i, pre.mask + 1 - r);
            float* l = pre.ringL.data() + r;
            float* rr = pre.ringR.data() + r;
            for (int k = 0; k < run; ++k)
            {
                l[k] = (float) inL[i + k];
                rr[k] = (float) inR[i + k];
            }
            i += run;
        }
        energy = inputEnergy (inL, inR, n);

        const int fp = pre.feedWhole;
        if (igStep == 0.0)
        {
            for (int i = 0; i < n;)
            {
                const int r = (w + i - fp) & pre.mask;
                const int run = std::min (n - i, pre.mask + 1 - r);
                const float* l = pre.ringL.data() + r;
                const float* rr = pre.ringR.data() + r;
                for (int k = 0; k < run; ++k)
                {
                    outL[i + k] = l[k] * ig;
                    outR[i + k] = rr[k] * ig;
                }
                i += run;
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                ig += igStep;
                const int r = (w + i - fp) & pre.mask;
                outL[i] = pre.ringL[(size_t) r] * ig;
                outR[i] = pre.ringR[(size_t) r] * ig;
            }
        }

        // Each side's reflections: all of its taps are summed in registers and stored once.
        double* refl[2] = { reflL + from, reflR + from };
        for (int side = 0; side < 2; ++side)
        {
            TapSet taps;
            taps.n = early.nT;
            taps.mask = pre.mask;
            bool straight = true;
            for (int t = 0; t < early.nT; ++t)
            {
                taps.x[t] = src[early.source[side][t]];
                taps.pos[t] = w - early.whole[side][t];
                taps.g[t] = early.gain[side][t];
                const int r = taps.pos[t] & pre.mask;
                taps.at[t] = taps.x[t] + r;
                straight = straight && r + n <= pre.mask + 1;
            }
            double* out = refl[side];
            int i = 0;
            if (straight)
            {
                for (; i + 8 * lanes <= n; i += 8 * lanes)
                    sumStraightTaps<8> (taps, i, out);
                for (; i + lanes <= n; i += lanes)
                    sumStraightTaps<1> (taps, i, out);
            }
            for (; i + 8 * lanes <= n; i += 8 * lanes)
                sumTaps<8> (taps, i, out);
            for (; i + lanes <= n; i += lanes)
                sumTaps<1> (taps, i, out);
            for (; i < n; ++i)
            {
                double sum = 0.0;
                for (int t = 0; t < early.nT; ++t)
                    sum += taps.g[t] * taps.x[t][(taps.pos[t] + i) & pre.mask];
                out[i] = sum;
            }
        }
        w = (w + n) & pre.mask;
    }
    else
    {
        energy = inputEnergy (inL, inR, n);
        double* const rfL = reflL + from;
        double* const rfR = reflR + from;
        for (int i = 0; i < n; ++i)
        {
            pre.ringL[(size_t) w] = (float) inL[i];
            pre.ringR[(size_t) w] = (float) inR[i];
            ig += igStep;
            const int at = from + i + 1; // the sample's place in the step, counted from 1
            const double fpos = pre.feedStart + pre.feedStep * at;
            outL[i] = readBetween (pre.ringL.data(), pre.mask, w, fpos) * ig;
            outR[i] = readBetween (pre.ringR.data(), pre.mask, w, fpos) * ig;
            double l = 0.0, r = 0.0;
            for (int t = 0; t < early.nT; ++t)
            {
                l += early.gain[0][t] * readBetween (src[early.source[0][t]], pre.mask, w, early.start[0][t] + early.step[0][t] * at);
                r += early.gain[1][t] * readBetween (src[early.source[1][t]], pre.mask, w, early.start[1][t] + early.step[1][t] * at);
            }
            rfL[i] = l;
            rfR[i] = r;
            w = (w + 1) & pre.mask;
        }
    }
    pre.ig = ig;
    pre.w = w;
    return energy;
}

// The all-passes' gain over the step, one step before each sample.
LW_INLINE void Network::planDiffuseBody (const ChunkPace& pace, double diffusionPercent)
{
    const int n = pace.n;
    const double gTarget = allPassGainPerPercent * diffusionPercent;
    const Glide allPassGain = Glide::towards (diffuser.gq, gTarget, pace);
    const double g0 = allPassGain.start, gStep = (allPassGain.end - allPassGain.start) / n;
    double ramp = g0;
    if (gStep == 0.0)
        std::fill (diffuser.gs, diffuser.gs + n, g0); // what the ramp gives, without its chain of additions
    else
        for (int i = 0; i < n; ++i)
            diffuser.gs[i] = ramp += gStep;
}

LW_INLINE void Network::diffuseBody (int from, int n)
{
    const double* const gs = diffuser.gs + from;
    for (int side = 0; side < 2; ++side)
    {
        double* x = (side == 0 ? feedL : feedR) + from;
        for (int s = 0; s < diffuser.apN; ++s)
        {
            const int index = side * maxAllPasses + s;
            float* m = diffuser.apb.data() + (size_t) index * (size_t) diffuser.stride;
            const int len = diffuser.length[index];
            // Worked in runs that neither wrap the ring nor reach samples written in the same
            // run (a run is never longer than the all-pass), so each run has no recursion.
            for (int i = 0; i < n;)
            {
                const int wr = (diffuser.w + i) & diffuser.mask, rd = (diffuser.w + i - len) & diffuser.mask;
                const int run = std::min ({ n - i, len, diffuser.region - wr, diffuser.region - rd });
                float* out = m + wr;
                const float* in = m + rd;
                double* xs = x + i;
                #pragma GCC ivdep
                for (int k = 0; k < run; ++k)
                {
                    const double g = gs[i + k];
                    const double y = in[k] - g * xs[k];
                    const double v = xs[k] + g * y;
                    const float keep = std::fabs (v) > 1e-20 ? 1.0f : 0.0f;
                    out[k] = (float) v * keep;
                    xs[k] = y;
                }
                i += run;
            }
        }
    }
    diffuser.w = (diffuser.w + n) & diffuser.mask;
}

double Network::planLoop (const ChunkPace& pace, double rt, double hr, double bass, bool hold,
                          double modShape, const Flavour& f, const DecayPlan& pl)
{
    const int n = pace.n;
    const double depthTarget = hold ? 0.0 : f.loopMod * loopSwingSeconds * fs * modShape;
    Glide::towards (depth, depthTarget, pace);

    // The phases' sines: turned on by one chunk's step, afresh when the chunk length changes
    // and every so often (each turn rounds a little).
    constexpr int turnsBetweenFreshSines = 32;
    const double phaseStep = twoPi * n / fs;
    const bool fresh = n != ln.turnFor || ln.turnsLeft <= 0;
    if (n != ln.turnFor)
    {
        for (int j = 0; j < numLines; ++j)
        {
            ln.sinTurn[j] = std::sin (ln.rate[j] * phaseStep);
            ln.cosTurn[j] = std::cos (ln.rate[j] * phaseStep);
        }
        ln.turnFor = n;
    }
    ln.turnsLeft = fresh ? turnsBetweenFreshSines : ln.turnsLeft - 1;
    if (rt != ln.shareRt)
    {
        for (int j = 0; j < numLines; ++j)
            ln.shareFor[j] = -1.0;
        ln.shareRt = rt;
    }

    // Each line holds energy in proportion to its length and gives q of it up per trip; an
    // output hears one line's worth in numLines of it. Summed over all trips: the energy out per unit put in.
    double sumN = 0.0, sumT = 0.0;
    for (int j = 0; j < numLines; ++j)
    {
        ln.Lc[j] = slew (ln.Lc[j], ln.Lt[j], pace.kS, pace.least, pace.most);
        if (ln.Lc[j] != ln.shareFor[j])
        {
            const double q = std::exp (-2.0 * ln1000 * ln.Lc[j] / (fs * rt));
            ln.share[j] = ln.Lc[j] * q / (1.0 - q) / numLines;
            ln.shareFor[j] = ln.Lc[j];
        }
        sumN += ln.share[j];
        sumT += ln.Lc[j];
        ln.ph[j] += ln.rate[j] * phaseStep;
        if (ln.ph[j] > twoPi)
            ln.ph[j] -= twoPi;
        if (fresh)
        {
            ln.sinPh[j] = std::sin (ln.ph[j]);
            ln.cosPh[j] = std::cos (ln.ph[j]);
        }
        else
        {
            const double s = ln.sinPh[j], c = ln.cosPh[j];
            ln.sinPh[j] = s * ln.cosTurn[j] + c * ln.sinTurn[j];
            ln.cosPh[j] = c * ln.cosTurn[j] - s * ln.sinTurn[j];
        }
        ln.De[j] = depth > 0.0 ? ln.Lc[j] + depth * ln.sinPh[j] : ln.Lc[j];
        if (pace.snap)
            ln.Dc[j] = ln.De[j];
        ln.dD[j] = (ln.De[j] - ln.Dc[j]) / n;
    }
    sh.update (ln.Lc, fs, rt, hr, bass, hold, pl, pace.k20, pace.snap, n);
    loopEnergy = 0.0;
    stepLength = n;
    parts = Parts::undecided;
    return sumN / sumT;
}

double Network::loop (int from, int count)
{
    LoopKernelIo io { buf.data(), lineStride, lineMask, lineW, feedL + from, feedR + from, tailL + from, tailR + from, count, &scratch };
    double energy = 0.0;
    if (! tuned)
    {
        // The plain form steps the reads and the shelves' numbers one sample at a time and
        // leaves them where the piece stopped, so the next piece carries on from there.
        energy = runLoopPlain (ln, sh, io);
    }
    else if (parts == Parts::undecided && from == 0 && count == stepLength)
    {
        energy = runLoopKernel (ln, sh, io); // the whole step in one go
    }
    else
    {
        // The step comes in pieces. Where the lines are longer than the step, everything but the
        // writes is done for the whole step with its first piece (none of it needs the step's
        // feed), and the writes wait for the step's end (endStep), where they run in one go
        // as a whole step's do: no read of this step reaches what they write, and by then the
        // step's feed is all there. Otherwise each piece runs sample by sample, carrying on
        // where the last one stopped. Either way the step gives what it gives whole.
        if (parts == Parts::undecided)
        {
            stepIo = LoopKernelIo { buf.data(), lineStride, lineMask, lineW, feedL, feedR, tailL, tailR, stepLength, &scratch };
            parts = partsFit (ln, stepLength) ? Parts::readsDone : Parts::bySample;
            if (parts == Parts::readsDone)
                energy = runLoopReads (ln, sh, stepIo);
        }
        if (parts != Parts::readsDone)
            energy = runLoopBySample (ln, sh, io);
    }
    loopEnergy += energy;
    lineW = (lineW + count) & lineMask;
    return energy;
}

void Network::endStep()
{
    if (parts == Parts::readsDone)
        runLoopWrites (ln, stepIo, 0, stepLength);
    parts = Parts::undecided;
    for (int j = 0; j < numLines; ++j)
    {
        ln.Dc[j] = ln.De[j];
        ln.apz[j] = flushed (ln.apz[j]);
    }
    sh.endChunk();
    for (int side = 0; side < 2; ++side)
        for (int t = 0; t < early.nT; ++t)
            early.start[side][t] = early.end[side][t];
}

} // namespace murr
