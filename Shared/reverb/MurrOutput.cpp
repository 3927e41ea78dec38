#include "MurrOutput.h"

#include "LwClones.h"
#include "MurrNumbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace murr
{

namespace
{
// The plate's return wobble: its delay swings by up to 0.35 ms (times the flavour's own depth
// and the MODULATION shape) at 0.9 Hz, the right side 2.1 radians from the left, so the two
// sides never move together.
constexpr double wobbleSwingSeconds = 0.00035;
constexpr double wobbleRateHz = 0.9;
constexpr double wobbleRightPhase = 2.1;

Cut stepTowards (const Cut& from, const Cut& to, double perSample)
{
    return { (to.b0 - from.b0) * perSample, (to.b1 - from.b1) * perSample, (to.b2 - from.b2) * perSample,
             (to.a1 - from.a1) * perSample, (to.a2 - from.a2) * perSample };
}

// The all-pass read of the wobble line, as in the loop: N0 is the whole part below D - 0.5.
inline double readWobble (const float* line, int mask, int w, double D, double& mem)
{
    const int n0 = (int) (D - 0.5);
    const double d = D - n0;
    const int k = (w - n0) & mask;
    const double out = (1.0 - d) / (1.0 + d) * (line[k] - mem) + line[(k - 1) & mask];
    mem = out;
    return out;
}

// Both sides at once: lane 0 is the left, lane 1 the right.
typedef std::array<lw::Doubles2, 5> CutNumbers; // b0, b1, b2, a1, a2 for both sides

LW_INLINE CutNumbers bothSides (const Cut& c)
{
    return { { lw::Doubles2 {} + c.b0, lw::Doubles2 {} + c.b1, lw::Doubles2 {} + c.b2, lw::Doubles2 {} + c.a1, lw::Doubles2 {} + c.a2 } };
}

// The two cuts' memories for both sides, held in registers over a chunk.
struct CutMemories
{
    lw::Doubles2 lz0, lz1, hz0, hz1;

    LW_INLINE CutMemories (const double (&lowZ)[2][2], const double (&highZ)[2][2])
        : lz0 { lowZ[0][0], lowZ[1][0] }, lz1 { lowZ[0][1], lowZ[1][1] },
          hz0 { highZ[0][0], highZ[1][0] }, hz1 { highZ[0][1], highZ[1][1] }
    {
    }

    LW_INLINE void storeTo (double (&lowZ)[2][2], double (&highZ)[2][2]) const
    {
        lowZ[0][0] = lz0[0];
        lowZ[1][0] = lz0[1];
        lowZ[0][1] = lz1[0];
        lowZ[1][1] = lz1[1];
        highZ[0][0] = hz0[0];
        highZ[1][0] = hz0[1];
        highZ[0][1] = hz1[0];
        highZ[1][1] = hz1[1];
    }

    // Transposed direct form II; the high cut always runs, so that it is warm when it comes
    // into circuit, but replaces the signal only while it is in circuit.
    LW_INLINE lw::Doubles2 run (lw::Doubles2 x, const CutNumbers& lo, const CutNumbers& hi, bool useHigh)
    {
        const lw::Doubles2 yl = lo[0] * x + lz0;
        lz0 = lz1 + lo[1] * x - lo[3] * yl;
        lz1 = lo[2] * x - lo[4] * yl;
        const lw::Doubles2 yh = hi[0] * yl + hz0;
        hz0 = hz1 + hi[1] * yl - hi[3] * yh;
        hz1 = hi[2] * yl - hi[4] * yh;
        return useHigh ? yh : yl;
    }
};
} // namespace

Cut Cut::highPass (double f, double fs)
{
    const double w = twoPi * std::min (std::max (f, 5.0), 0.45 * fs) / fs;
    const double cs = std::cos (w), al = std::sin (w) / std::sqrt (2.0), a0 = 1.0 + al;
    Cut c;
    c.b0 = c.b2 = (1.0 + cs) / 2.0 / a0;
    c.b1 = -(1.0 + cs) / a0;
    c.a1 = -2.0 * cs / a0;
    c.a2 = (1.0 - al) / a0;
    return c;
}

Cut Cut::lowPass (double f, double fs)
{
    const double w = twoPi * std::min (std::max (f, 5.0), 0.45 * fs) / fs;
    const double cs = std::cos (w), al = std::sin (w) / std::sqrt (2.0), a0 = 1.0 + al;
    Cut c;
    c.b0 = c.b2 = (1.0 - cs) / 2.0 / a0;
    c.b1 = (1.0 - cs) / a0;
    c.a1 = -2.0 * cs / a0;
    c.a2 = (1.0 - al) / a0;
    return c;
}

void Wobble::prepare (double fs)
{
    const int size = ringSize (0.004 * fs + 16.0);
    lineL.assign ((size_t) size, 0.0f);
    lineR.assign ((size_t) size, 0.0f);
    mask = size - 1;
    w = 0;
    wdep = wph = endL = endR = 0.0;
}

void Wobble::reset()
{
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    memL = memR = 0.0;
}

LW_INLINE void Wobble::plan (const ChunkPace& pace, double depthTarget, double fs)
{
    const int n = pace.n;
    Glide::towards (wdep, depthTarget, pace);
    wph += twoPi * wobbleRateHz * n / fs;
    if (wph > twoPi)
        wph -= twoPi;
    const double toL = 1.0 + wdep * (1.0 + std::sin (wph));
    const double toR = 1.0 + wdep * (1.0 + std::sin (wph + wobbleRightPhase));
    startL = pace.snap ? toL : endL;
    startR = pace.snap ? toR : endR;
    stepL = (toL - startL) * (1.0 / n);
    stepR = (toR - startR) * (1.0 / n);
    endL = toL;
    endR = toR;
}

void Wobble::process (double* left, double* right, int from, int n)
{
    for (int i = 0; i < n; ++i)
    {
        lineL[(size_t) w] = (float) left[i];
        lineR[(size_t) w] = (float) right[i];
        left[i] = readWobble (lineL.data(), mask, w, startL + stepL * (from + i + 1), memL);
        right[i] = readWobble (lineR.data(), mask, w, startR + stepR * (from + i + 1), memR);
        w = (w + 1) & mask;
    }
}

void Cuts::prepare (double sampleRate)
{
    fs = sampleRate;
    lc = 20.0;
    hc = 20000.0;
    hcIn = false;
    low = high = lowStep = highStep = Cut {};
    cutsLc = cutsHc = -1.0; // the numbers are made for no corner yet
}

void Cuts::reset()
{
    for (int s = 0; s < 2; ++s)
        lowZ[s][0] = lowZ[s][1] = highZ[s][0] = highZ[s][1] = 0.0;
}

void Cuts::makeCuts()
{
    low = Cut::highPass (lc, fs);
    high = Cut::lowPass (hc, fs);
    cutsLc = lc;
    cutsHc = hc;
}

LW_INLINE void Cuts::glide (const ChunkPace& pace, double lowCut, double highCut)
{
    const int n = pace.n;
    const double perSample = 1.0 / n;
    // The corners glide in pitch with a 50 ms time constant.
    if (pace.snap)
    {
        lc = lowCut;
        hc = highCut;
        makeCuts();
        lowStep = highStep = Cut {};
    }
    else
    {
        if (n != kFn || fs != kFfs)
        {
            kF = 1.0 - std::exp (-n / (0.05 * fs));
            kFn = n;
            kFfs = fs;
        }
        // A corner at its setting stays there: the power of 1 is exactly 1.
        double newLc = lc == lowCut ? lc : lc * std::pow (lowCut / lc, kF);
        double newHc = hc == highCut ? hc : hc * std::pow (highCut / hc, kF);
        if (std::abs (newLc - lowCut) < 0.01)
            newLc = lowCut;
        if (std::abs (newHc - highCut) < 0.5)
            newHc = highCut;
        lowStep = newLc != lc ? stepTowards (low, Cut::highPass (newLc, fs), perSample) : Cut {};
        highStep = newHc != hc ? stepTowards (high, Cut::lowPass (newHc, fs), perSample) : Cut {};
        lc = newLc;
        hc = newHc;
    }
    hcIn = ! (highCut >= 19900.0 && hc > 19500.0);
}

LW_INLINE bool Cuts::stepping() const noexcept
{
    return lowStep.b0 != 0.0 || lowStep.b1 != 0.0 || lowStep.b2 != 0.0 || lowStep.a1 != 0.0 || lowStep.a2 != 0.0
           || highStep.b0 != 0.0 || highStep.b1 != 0.0 || highStep.b2 != 0.0 || highStep.a1 != 0.0
           || highStep.a2 != 0.0;
}

void Cuts::process (double* left, double* right, int n)
{
    const bool moving = stepping();
    double* sides[2] = { left, right };
    for (int i = 0; i < n; ++i)
    {
        // While a corner glides, the numbers take one step before each sample.
        if (moving)
        {
            low = { low.b0 + lowStep.b0, low.b1 + lowStep.b1, low.b2 + lowStep.b2, low.a1 + lowStep.a1, low.a2 + lowStep.a2 };
            high = { high.b0 + highStep.b0, high.b1 + highStep.b1, high.b2 + highStep.b2, high.a1 + highStep.a1,
                     high.a2 + highStep.a2 };
        }
        for (int s = 0; s < 2; ++s)
        {
            // Transposed direct form II: the low cut, then the high cut over its output.
            const double x = sides[s][i];
            double (&lz)[2] = lowZ[s];
            double (&hz)[2] = highZ[s];
            const double yl = low.b0 * x + lz[0];
            lz[0] = lz[1] + low.b1 * x - low.a1 * yl;
            lz[1] = low.b2 * x - low.a2 * yl;
            const double yh = high.b0 * yl + hz[0];
            hz[0] = hz[1] + high.b1 * yl - high.a1 * yh;
            hz[1] = high.b2 * yl - high.a2 * yh;
            sides[s][i] = hcIn ? yh : yl;
        }
    }
}

LW_INLINE void Cuts::endChunk()
{
    // The steps leave no drift: the numbers are made again exactly for the corners (unless
    // they already are).
    if (stepping() || lc != cutsLc || hc != cutsHc)
        makeCuts();
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 2; ++k)
        {
            lowZ[s][k] = flushed (lowZ[s][k]);
            highZ[s][k] = flushed (highZ[s][k]);
        }
}

void Output::start (double sampleRate)
{
    fs = sampleRate;
    wobble.prepare (fs);
    tg = 0.0;
    wid = 1.0;
    cuts.prepare (fs);
    clear();
}

void Output::clear()
{
    wobble.reset();
    cuts.reset();
    restartSums();
}

struct Output::Versions
{
    LW_CLONES static void plan (Output& out, const ChunkPace& pace, const Flavour& f, const FinishIn& in)
    {
        out.planBody (pace, f, in);
    }

    LW_CLONES static double render (Output& out, double* left, double* right, const Network& net, int from, int count)
    {
        return out.renderBody (left, right, net, from, count);
    }

    LW_CLONES static double renderStill (Output& out, double* left, double* right, const Network& net,
                                         const Ramps& in, int from, int n)
    {
        return out.renderStill (left, right, net, in, from, n);
    }

    LW_CLONES static void endStep (Output& out)
    {
        out.cuts.endChunk();
        out.wobble.memL = flushed (out.wobble.memL);
        out.wobble.memR = flushed (out.wobble.memR);
    }
};

void Output::plan (const ChunkPace& pace, const Flavour& f, const FinishIn& in)
{
    Versions::plan (*this, pace, f, in);
}

double Output::render (double* left, double* right, const Network& net, int from, int n)
{
    const double energy = Versions::render (*this, left, right, net, from, n);
    count += n;
    wetSum += energy;
    return energy;
}

void Output::endStep()
{
    Versions::endStep (*this);
}

LW_INLINE void Output::planBody (const ChunkPace& pace, const Flavour& f, const FinishIn& in)
{
    const int n = pace.n;
    const double perSample = 1.0 / n;

    // The tail is brought to the flavour's late energy for a 2 s decay, more for longer ones.
    const double lateEnergy = f.lateLevel * std::sqrt (in.rt / 2.0);
    const double tgTarget = std::sqrt (lateEnergy / in.norm);
    const Glide tailGain = Glide::towards (tg, tgTarget, pace);

    const double widTarget = in.width / 100.0;
    const Glide width = Glide::towards (wid, widTarget, pace);

    const double dir = f.direct * std::sqrt (f.lateLevel);

    cuts.glide (pace, in.lowCut, in.highCut);

    // The plate's return moves a little (the steel itself does not).
    wobbling = f.wobble > 0.0;
    double wStartL = 0.0, wStartR = 0.0, wStepL = 0.0, wStepR = 0.0;
    if (wobbling)
    {
        wobble.plan (pace, f.wobble * wobbleSwingSeconds * fs * in.modShape, fs);
        wStartL = wobble.startL;
        wStartR = wobble.startR;
        wStepL = wobble.stepL;
        wStepR = wobble.stepR;
    }

    ramps.ig = in.ig0;
    ramps.igStep = in.igStep;
    ramps.tg = tailGain.start;
    ramps.tgStep = tailGain.step;
    ramps.wid = width.start;
    ramps.widStep = width.step;
    ramps.fade = in.fade0;
    ramps.fadeStep = (in.fade1 - in.fade0) * perSample;
    ramps.dir = dir;
    ramps.wStartL = wStartL;
    ramps.wStartR = wStartR;
    ramps.wStepL = wStepL;
    ramps.wStepR = wStepR;
    stepping = cuts.stepping();
    still = tuned && stillForm && ! wobbling && ! stepping && ramps.igStep == 0.0 && ramps.tgStep == 0.0
            && ramps.widStep == 0.0 && ramps.fadeStep == 0.0;
    stillRuns += still ? 1 : 0;
}

LW_INLINE double Output::renderBody (double* left, double* right, const Network& net, int from, int n)
{
    return ! tuned ? renderPlain (left, right, net, ramps, from, n)
         : still ? Versions::renderStill (*this, left, right, net, ramps, from, n)
         : wobbling ? (stepping ? renderMoving<true, true> (left, right, net, ramps, from, n)
                                : renderMoving<true, false> (left, right, net, ramps, from, n))
                    : (stepping ? renderMoving<false, true> (left, right, net, ramps, from, n)
                                : renderMoving<false, false> (left, right, net, ramps, from, n));
}

// The plain blocks, one after another over the chunk: the three wet parts summed, the plate's
// return, the width, the cuts, the fade.
double Output::renderPlain (double* left, double* right, const Network& net, Ramps& in, int from, int n)
{
    const double *reflL = net.reflL + from, *reflR = net.reflR + from, *feedL = net.feedL + from,
                 *feedR = net.feedR + from, *tailL = net.tailL + from, *tailR = net.tailR + from;
    for (int i = 0; i < n; ++i)
    {
        in.ig += in.igStep;
        in.tg += in.tgStep;
        left[i] = reflL[i] * in.ig + feedL[i] * in.dir + tailL[i] * in.tg;
        right[i] = reflR[i] * in.ig + feedR[i] * in.dir + tailR[i] * in.tg;
    }
    if (wobbling)
        wobble.process (left, right, from, n);
    for (int i = 0; i < n; ++i)
    {
        in.wid += in.widStep;
        const double mid = (left[i] + right[i]) * 0.5, side = (left[i] - right[i]) * 0.5 * in.wid;
        left[i] = mid + side;
        right[i] = mid - side;
    }
    cuts.process (left, right, n);
    double energyL = 0.0, energyR = 0.0;
    for (int i = 0; i < n; ++i)
    {
        in.fade += in.fadeStep;
        left[i] *= in.fade;
        right[i] *= in.fade;
        energyL += left[i] * left[i];
        energyR += right[i] * right[i];
    }
    return energyL + energyR;
}

template <bool wobbling, bool stepping>
LW_INLINE double Output::renderMoving (double* left, double* right, const Network& net, Ramps& in, int from, int n)
{
    CutNumbers lo = bothSides (cuts.low), hi = bothSides (cuts.high);
    const CutNumbers dLo = bothSides (cuts.lowStep), dHi = bothSides (cuts.highStep);
    CutMemories z (cuts.lowZ, cuts.highZ);
    const bool useHigh = cuts.hcIn;
    double ig = in.ig, t = in.tg, wd = in.wid, fade = in.fade;
    lw::Doubles2 energy {};
    for (int i = 0; i < n; ++i)
    {
        ig += in.igStep;
        t += in.tgStep;
        wd += in.widStep;
        fade += in.fadeStep;

        const int at = from + i; // the sample's place in the step
        lw::Doubles2 x = lw::Doubles2 { net.reflL[at], net.reflR[at] } * ig + lw::Doubles2 { net.feedL[at], net.feedR[at] } * in.dir
             + lw::Doubles2 { net.tailL[at], net.tailR[at] } * t;

        if constexpr (wobbling)
        {
            wobble.lineL[(size_t) wobble.w] = (float) x[0];
            wobble.lineR[(size_t) wobble.w] = (float) x[1];
            x[0] = readWobble (wobble.lineL.data(), wobble.mask, wobble.w, in.wStartL + in.wStepL * (at + 1), wobble.memL);
            x[1] = readWobble (wobble.lineR.data(), wobble.mask, wobble.w, in.wStartR + in.wStepR * (at + 1), wobble.memR);
            wobble.w = (wobble.w + 1) & wobble.mask;
        }

        const double mid = (x[0] + x[1]) * 0.5, side = (x[0] - x[1]) * 0.5 * wd;
        x = lw::Doubles2 { mid + side, mid - side };

        if constexpr (stepping)
            for (int k = 0; k < 5; ++k)
            {
                lo[(size_t) k] += dLo[(size_t) k];
                hi[(size_t) k] += dHi[(size_t) k];
            }
        const lw::Doubles2 y = z.run (x, lo, hi, useHigh) * fade;

        left[i] = y[0];
        right[i] = y[1];
        energy += y * y;
    }
    if constexpr (stepping)
    {
        cuts.low = { lo[0][0], lo[1][0], lo[2][0], lo[3][0], lo[4][0] };
        cuts.high = { hi[0][0], hi[1][0], hi[2][0], hi[3][0], hi[4][0] };
    }
    z.storeTo (cuts.lowZ, cuts.highZ);
    in.ig = ig;
    in.tg = t;
    in.wid = wd;
    in.fade = fade;
    return energy[0] + energy[1];
}

// A chunk in which no gain glides, no cut steps and nothing wobbles (the usual one): the
// sums and the width are worked over the whole chunk first, eight samples at a time, so that
// the pass through the two cuts does nothing but their recursions. The arithmetic is the same
// as in render, value for value.
LW_INLINE double Output::renderStill (double* left, double* right, const Network& net, const Ramps& in, int from, int n)
{
    const double *reflL = net.reflL + from, *reflR = net.reflR + from, *feedL = net.feedL + from,
                 *feedR = net.feedR + from, *tailL = net.tailL + from, *tailR = net.tailR + from;
    // A step of 0 leaves each ramp where it starts: ig + 0 is ig.
    const double ig = in.ig + in.igStep, t = in.tg + in.tgStep, wd = in.wid + in.widStep;
    const double fade = in.fade + in.fadeStep, dir = in.dir;
    alignas (64) double both[2 * maxChunk]; // left and right of each sample side by side
    for (int i = 0; i < n; ++i)
    {
        const double l = reflL[i] * ig + feedL[i] * dir + tailL[i] * t;
        const double r = reflR[i] * ig + feedR[i] * dir + tailR[i] * t;
        const double mid = (l + r) * 0.5, side = (l - r) * 0.5 * wd;
        both[2 * i] = mid + side;
        both[2 * i + 1] = mid - side;
    }

    const CutNumbers lo = bothSides (cuts.low), hi = bothSides (cuts.high);
    CutMemories z (cuts.lowZ, cuts.highZ);
    lw::Doubles2 energy {};
    auto pass = [&] (auto useHigh)
    {
        for (int i = 0; i < n; ++i)
        {
            lw::Doubles2 x;
            std::memcpy (&x, both + 2 * i, sizeof x);
            const lw::Doubles2 y = z.run (x, lo, hi, useHigh) * fade;
            left[i] = y[0];
            right[i] = y[1];
            energy += y * y;
        }
    };
    if (cuts.hcIn)
        pass (std::true_type {});
    else
        pass (std::false_type {});
    z.storeTo (cuts.lowZ, cuts.highZ);
    return energy[0] + energy[1];
}

void Output::publish (double rtNow, bool holding) noexcept
{
    // Each value is one word written atomically; a plain store does that without the full
    // barrier an exchange costs, and nothing here needs the old value.
    pubWet.store ((float) wetSum, std::memory_order_release);
    pubInp.store ((float) inSum, std::memory_order_release);
    pubCount.store (count < 1 ? 1.0f : (float) (2 * count), std::memory_order_release);
    pubRt.store ((float) rtNow, std::memory_order_release);
    pubHolding.store (holding, std::memory_order_release);
    if (count > 48000)
        restartSums();
}

void Output::report (juce::DynamicObject& obj)
{
    const double c = std::max ((double) pubCount.load(), 1.0);
    obj.setProperty ("wet", std::sqrt (std::max (0.0, (double) pubWet.load()) / c));
    obj.setProperty ("inp", std::sqrt (std::max (0.0, (double) pubInp.load()) / c));
    obj.setProperty ("rt", (double) pubRt.load());
    obj.setProperty ("holding", pubHolding.load());
    clearRequest.exchange (true);
}

} // namespace murr
