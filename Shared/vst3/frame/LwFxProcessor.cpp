#include "LwFxProcessor.h"

#include "LwClones.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
 #include <x86intrin.h>
#endif

namespace lw::fx
{

namespace
{
constexpr double inputLimit = 64.0;
constexpr double tinyInput = 1.0e-20;
constexpr double outputLimit = 1.0e9;
constexpr double gateRampSeconds = 0.010;
constexpr double glideSeconds = 0.02;
constexpr double glideSnap = 1.0e-5;
constexpr double loadWindowSeconds = 1.0;

// Raise an atomic peak without a lock: only the audio thread raises, the report exchanges to 0.
void raisePeak (std::atomic<float>& peak, float value) noexcept
{
    float seen = peak.load (std::memory_order_relaxed);
    while (value > seen && ! peak.compare_exchange_weak (seen, value, std::memory_order_relaxed))
    {
    }
}

double glideTowards (double from, double target, double k) noexcept
{
    const double next = from + (target - from) * k;
    return std::abs (next - target) < glideSnap ? target : next;
}

// clean() without branches, so the chunk loops vectorise: a non-number fails the magnitude
// test as well, and an infinity is held like any other large value.
inline double cleaned (double x) noexcept
{
    const double held = std::min (std::max (x, -inputLimit), inputLimit);
    return std::fabs (x) >= tinyInput ? held : 0.0;
}

// The chunk's loops are written once for a lane type T: a vector of doubles for the body of a
// chunk, one double for what is left over. Each lane does exactly the scalar arithmetic, in the
// same order, so a sample comes out the same whichever way it went through. The vector is as
// wide as one register of the instruction set the loop is built for: two doubles on the
// baseline, four with AVX2 and AVX-512 (GCC takes the masks of wider vectors apart into single
// comparisons).
// The helpers and the loops' bodies are always inlined, so how a vector would be passed between
// functions (which differs with the instruction set) never matters; GCC warns about returned
// vectors when it instantiates the helpers, so the warning is off for the whole file.
#pragma GCC diagnostic ignored "-Wpsabi"

template <typename T>
constexpr int lanesOf = (int) (sizeof (T) / sizeof (double));

// The floats that a vector of doubles is stored as.
template <typename T>
using FloatsOf = typename lw::Lanes<lanesOf<T>>::Floats;

template <typename T>
using MaskOf = decltype (T {} < T {}); // the integer vector a comparison of T gives

template <typename T>
LW_INLINE T splat (double v) noexcept
{
    return T {} + v;
}

template <typename T>
LW_INLINE T loadAt (const double* x) noexcept
{
    T v;
    std::memcpy (&v, x, sizeof (v)); // the arrays are not aligned to whole vectors
    return v;
}

template <typename T>
LW_INLINE void storeAt (double* x, const T& v) noexcept
{
    std::memcpy (x, &v, sizeof (v));
}

template <typename T>
LW_INLINE T widen (const float* x) noexcept
{
    if constexpr (lanesOf<T> == 1)
    {
        return *x;
    }
    else
    {
        FloatsOf<T> f;
        std::memcpy (&f, x, sizeof (f));
        return __builtin_convertvector (f, T);
    }
}

template <typename T>
LW_INLINE void narrow (float* x, const T& v) noexcept
{
    if constexpr (lanesOf<T> == 1)
    {
        *x = (float) v;
    }
    else
    {
        const auto f = __builtin_convertvector (v, FloatsOf<T>);
        std::memcpy (x, &f, sizeof (f));
    }
}

// |x|: the sign bit cleared, one instruction for a vector.
template <typename T>
LW_INLINE T magnitudeOf (const T& x) noexcept
{
    if constexpr (lanesOf<T> == 1)
    {
        return std::fabs (x);
    }
    else
    {
        using Mask = MaskOf<T>;
        return (T) ((Mask) x & (Mask {} + 0x7fffffffffffffffLL));
    }
}

template <typename T>
LW_INLINE T largerOf (const T& a, const T& b) noexcept
{
    return a < b ? b : a; // std::max for numbers: the peaks never see a non-number
}

// cleaned() for lanes. The limits are taken in the order of the processor's max and min
// instructions; they differ from std::max and std::min only for a non-number, which the
// magnitude test turns into 0 either way.
template <typename T>
LW_INLINE T cleanedLanes (const T& x) noexcept
{
    T held = x > splat<T> (-inputLimit) ? x : splat<T> (-inputLimit);
    held = held < splat<T> (inputLimit) ? held : splat<T> (inputLimit);
    return magnitudeOf (x) >= splat<T> (tinyInput) ? held : splat<T> (0.0);
}

// Runs body (offset, lane type) over a chunk: whole vectors of V, then single samples. The lane
// type comes as a null pointer, so that no vector is passed by value.
template <typename V, typename Body>
LW_INLINE void overChunk (int m, Body&& body)
{
    int i = 0;
    for (; i + lanesOf<V> <= m; i += lanesOf<V>)
        body (i, (V*) nullptr);
    for (; i < m; ++i)
        body (i, (double*) nullptr);
}

template <typename Tag>
using LaneOf = std::remove_pointer_t<Tag>;

// One channel of the chunk's input, cleaned into the engine's work array; returns the largest
// magnitude seen, from `peak` up.
template <typename V>
LW_INLINE double takeInputIn (const float* in, double* work, int m, double peak) noexcept
{
    V topLanes = splat<V> (peak);
    double top = peak;
    overChunk<V> (m, [&] (int i, auto lane) {
        using T = LaneOf<decltype (lane)>;
        const T x = cleanedLanes (widen<T> (in + i));
        storeAt (work + i, x);
        if constexpr (lanesOf<T> == 1)
            top = largerOf (top, magnitudeOf (x));
        else
            topLanes = largerOf (topLanes, magnitudeOf (x));
    });
    return std::max (top, largestLane (topLanes));
}

// A sample beyond any sane size (or not a number) in either side silences both sides and
// breaks the chunk. The lanes' test is written with plain bit masks, which GCC keeps in vector
// registers (it takes a combined comparison apart lane by lane otherwise).
template <typename T>
struct Spoiled
{
    MaskOf<T> seen {};
    bool any() const noexcept
    {
        long long all = 0;
        for (int i = 0; i < lanesOf<T>; ++i)
            all |= seen[i];
        return all != 0;
    }
};

template <>
struct Spoiled<double>
{
    bool seen = false;
    bool any() const noexcept { return seen; }
};

LW_INLINE void silenceIfBroken (double& l, double& r, Spoiled<double>& spoiled) noexcept
{
    if (! (std::fabs (l) < outputLimit) || ! (std::fabs (r) < outputLimit))
    {
        l = r = 0.0;
        spoiled.seen = true;
    }
}

template <typename V>
LW_INLINE void silenceIfBroken (V& l, V& r, Spoiled<V>& spoiled) noexcept
{
    using Mask = MaskOf<V>;
    const V limit = splat<V> (outputLimit);
    const Mask sane = (Mask) (magnitudeOf (l) < limit) & (Mask) (magnitudeOf (r) < limit);
    l = (V) ((Mask) l & sane);
    r = (V) ((Mask) r & sane);
    spoiled.seen |= ~sane;
}

// MIX, OUTPUT, BYPASS and the gate at the chunk's ends; in between they move in a straight line
// (the gate then takes its S shape).
struct MixEnds
{
    double m0, m1, g0, g1, b0, b1, s0, s1;
};

struct MixResult
{
    double peak;
    bool broken;
};

// The chunk's output: wet and dry mixed, held to the output limit, written to the block as
// 32-bit floats (right only when there is a right channel), with its peak. `ramp` holds
// (i + 1) / m; without glides it is not read and one set of numbers serves the whole chunk.
template <typename V>
LW_INLINE MixResult mixOutIn (const double* wetL, const double* wetR, const double* dL, const double* dR,
                              float* left, float* right, int m, const MixEnds& ends, bool glides,
                              const double* ramp, double peak) noexcept
{
    // A copy of its own: the stores below go through memcpy, which may write anywhere the
    // compiler cannot see is out of reach, and the glides' numbers must stay in registers.
    const MixEnds e = ends;
    V topLanes = splat<V> (peak);
    double top = peak;
    Spoiled<V> spoiledLanes {};
    Spoiled<double> spoiled {};

    auto mixWith = [&] (int i, auto lane, const auto& w, const auto& g, const auto& s) {
        using T = LaneOf<decltype (lane)>;
        const T yL = loadAt<T> (wetL + i), yR = loadAt<T> (wetR + i);
        const T xL = loadAt<T> (dL + i), xR = loadAt<T> (dR + i);
        T outL = (xL + w * (yL - xL)) * g * s;
        T outR = (xR + w * (yR - xR)) * g * s;
        if constexpr (lanesOf<T> == 1)
            silenceIfBroken (outL, outR, spoiled);
        else
            silenceIfBroken (outL, outR, spoiledLanes);
        narrow (left + i, outL);
        if (right != nullptr)
            narrow (right + i, outR);
        if constexpr (lanesOf<T> == 1)
            top = largerOf (largerOf (top, magnitudeOf (outL)), magnitudeOf (outR));
        else
            topLanes = largerOf (largerOf (topLanes, magnitudeOf (outL)), magnitudeOf (outR));
    };

    if (! glides)
    {
        // Every step of the ramps below would add zero: the ramps' end values serve throughout.
        const double b = e.b0 + (e.b1 - e.b0);
        const double w = (e.m0 + (e.m1 - e.m0)) * (1.0 - b);
        double g = e.g0 + (e.g1 - e.g0);
        g += b * (1.0 - g);
        double s = e.s0 + (e.s1 - e.s0);
        s = s * s * (3.0 - 2.0 * s);
        overChunk<V> (m, [&] (int i, auto lane) {
            using T = LaneOf<decltype (lane)>;
            mixWith (i, lane, splat<T> (w), splat<T> (g), splat<T> (s));
        });
    }
    else
    {
        overChunk<V> (m, [&] (int i, auto lane) {
            using T = LaneOf<decltype (lane)>;
            const T t = loadAt<T> (ramp + i);
            const T b = e.b0 + (e.b1 - e.b0) * t;
            const T w = (e.m0 + (e.m1 - e.m0) * t) * (1.0 - b);
            T g = e.g0 + (e.g1 - e.g0) * t;
            g += b * (1.0 - g); // bypass takes the level to unity
            T s = e.s0 + (e.s1 - e.s0) * t;
            s = s * s * (3.0 - 2.0 * s);
            mixWith (i, lane, w, g, s);
        });
    }

    return { std::max (top, largestLane (topLanes)), spoiled.any() || spoiledLanes.any() };
}

// The two kernels in a version for each instruction set level (the loader picks the one the
// processor has), each with the vectors that its level holds in a register.
#if LW_VERSIONS
LW_BASELINE double takeInput (const float* in, double* work, int m, double peak) noexcept
{
    return takeInputIn<lw::Doubles2> (in, work, m, peak);
}
LW_AVX2 double takeInput (const float* in, double* work, int m, double peak) noexcept
{
    return takeInputIn<lw::Doubles4> (in, work, m, peak);
}
LW_AVX512 double takeInput (const float* in, double* work, int m, double peak) noexcept
{
    return takeInputIn<lw::Doubles4> (in, work, m, peak);
}

LW_BASELINE MixResult mixOut (const double* wetL, const double* wetR, const double* dL, const double* dR, float* left,
                              float* right, int m, const MixEnds& e, bool glides, const double* ramp, double peak) noexcept
{
    return mixOutIn<lw::Doubles2> (wetL, wetR, dL, dR, left, right, m, e, glides, ramp, peak);
}
LW_AVX2 MixResult mixOut (const double* wetL, const double* wetR, const double* dL, const double* dR, float* left,
                          float* right, int m, const MixEnds& e, bool glides, const double* ramp, double peak) noexcept
{
    return mixOutIn<lw::Doubles4> (wetL, wetR, dL, dR, left, right, m, e, glides, ramp, peak);
}
LW_AVX512 MixResult mixOut (const double* wetL, const double* wetR, const double* dL, const double* dR, float* left,
                            float* right, int m, const MixEnds& e, bool glides, const double* ramp, double peak) noexcept
{
    return mixOutIn<lw::Doubles4> (wetL, wetR, dL, dR, left, right, m, e, glides, ramp, peak);
}
#else
double takeInput (const float* in, double* work, int m, double peak) noexcept
{
    return takeInputIn<lw::Doubles2> (in, work, m, peak);
}

MixResult mixOut (const double* wetL, const double* wetR, const double* dL, const double* dR, float* left,
                  float* right, int m, const MixEnds& e, bool glides, const double* ramp, double peak) noexcept
{
    return mixOutIn<lw::Doubles2> (wetL, wetR, dL, dR, left, right, m, e, glides, ramp, peak);
}
#endif

// Visits a stretch of the dry ring from `start` in at most two pieces that do not wrap:
// visit (ring position, offset into the stretch, length).
template <typename Visit>
inline void inRingRuns (int start, int m, int length, Visit&& visit)
{
    for (int i = 0; i < m;)
    {
        const int at = (start + i) & (length - 1);
        const int run = std::min (m - i, length - at);
        visit (at, i, run);
        i += run;
    }
}

double secondsNow() noexcept
{
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double> (Clock::now().time_since_epoch()).count();
}

// What the load meter times a block with: the processor's time-stamp counter where there is one
// (a few cycles to read, where the clock takes some tens of nanoseconds, a real share of a
// short block), otherwise the steady clock's own count.
std::uint64_t ticksNow() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return (std::uint64_t) std::chrono::steady_clock::now().time_since_epoch().count();
#endif
}
} // namespace

Processor::Processor (int settingCount, int mixAt, int outAt, int bypassAt)
    : numSettings (std::max (0, settingCount)),
      mixIndex (mixAt < settingCount ? mixAt : -1),
      outIndex (outAt < settingCount ? outAt : -1),
      bypassIndex (bypassAt < settingCount ? bypassAt : -1),
      incoming ((size_t) numSettings, 0.0f),
      previous ((size_t) numSettings, 0.0f),
      current ((size_t) numSettings, 0.0f)
{
    p = current.data();
}

Processor::~Processor() = default;

double Processor::clean (double x) noexcept
{
    return cleaned (x);
}

double Processor::mixTarget() const noexcept
{
    return mixIndex >= 0 ? (double) current[(size_t) mixIndex] / 100.0 : 1.0;
}

double Processor::gainTarget() const noexcept
{
    return outIndex >= 0 ? std::pow (10.0, (double) current[(size_t) outIndex] / 20.0) : 1.0;
}

double Processor::bypassTarget() const noexcept
{
    return bypassIndex >= 0 && current[(size_t) bypassIndex] > 0.5f ? 1.0 : 0.0;
}

void Processor::takeGoals() noexcept
{
    mixGoal = mixTarget();
    gainGoal = gainTarget();
    bypassGoal = bypassTarget();
}

void Processor::prepare (double sampleRate, int, int)
{
    // A rate the host cannot mean would turn every time constant into a division by zero.
    fs = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 48000.0;
    byp = 0.0;
    mix = gain = gate = 1.0;
    lat = wait = dpos = 0;
    chunkInPeak = chunkOutPeak = 0.0;
    ready = started = false;
    glideLength = 0;
    stepPos = stepOffset = 0;
    stepBroken = false;
    std::fill (incoming.begin(), incoming.end(), 0.0f);
    incomingHost = HostInfo {};
    dryLineL.assign ((size_t) dryLength, 0.0f);
    dryLineR.assign ((size_t) dryLength, 0.0f);
    std::fill (current.begin(), current.end(), 0.0f);
    p = current.data();
    start();
    reset();
    reportedLatency.store (0);
    busyTicks = 0;
    spanSeconds = 0.0;
    windowOpen = false;
}

void Processor::process (juce::AudioBuffer<float>& block, const float* settings, const HostInfo& hostInfo)
{
    const int n = block.getNumSamples();
    const int c = std::min (block.getNumChannels(), 2);
    if (n <= 0 || c <= 0 || dryLineL.empty())
        return;

    if (! windowOpen)
    {
        windowStart = secondsNow();
        windowTicks = ticksNow();
        windowOpen = true;
    }
    const std::uint64_t began = ticksNow();

    float* left = block.getWritePointer (0);
    float* right = c == 2 ? block.getWritePointer (1) : nullptr;

    // What the host says now is taken up at the next grid point, which may lie inside this block.
    if (settings != nullptr && numSettings > 0)
        std::memcpy (incoming.data(), settings, sizeof (float) * (size_t) numSettings);
    incomingHost = hostInfo;

    int pieces = 0;
    for (int o = 0; o < n; ++pieces)
    {
        if (stepPos == 0)
            beginStep();
        const int m = std::min (chunkLength - stepPos, n - o);
        renderPiece (left + o, right != nullptr ? right + o : nullptr, o, m);
        o += m;
        stepPos += m;
        if (incomingHost.playing && incomingHost.hasPosition)
            incomingHost.ppq += m / fs * incomingHost.bpm / 60.0;
        if (stepPos == chunkLength)
        {
            endStep();
            stepPos = 0;
        }
    }

    // The report's counters of live pieces and samples go up once per block. Only this thread
    // writes them, so a load and a store do what a locked addition would.
    liveChunks.store (liveChunks.load (std::memory_order_relaxed) + (std::uint32_t) pieces, std::memory_order_relaxed);
    spanSamples.store (spanSamples.load (std::memory_order_relaxed) + (std::uint32_t) n, std::memory_order_relaxed);

    sidePtrL = sidePtrR = nullptr;

    busyTicks += ticksNow() - began;
    spanSeconds += n / fs;
    if (spanSeconds >= loadWindowSeconds)
    {
        // The counter's ticks become seconds at the rate they went at over the window, which
        // the clock read at both of its ends gives.
        const double wallNow = secondsNow();
        const std::uint64_t ticksThen = ticksNow();
        const double wall = wallNow - windowStart;
        const std::uint64_t ticks = ticksThen - windowTicks;
        const double busy = ticks > 0 && wall > 0.0 ? wall * (double) std::min (busyTicks, ticks) / (double) ticks : 0.0;
        load.store ((float) (busy / spanSeconds), std::memory_order_relaxed);
        busyTicks = 0;
        spanSeconds = 0.0;
        windowStart = wallNow;
        windowTicks = ticksThen;
    }
}

void Processor::beginStep()
{
    host = incomingHost;
    if (numSettings > 0)
        std::copy (incoming.begin(), incoming.end(), current.begin());
    p = current.data();

    if (ready)
    {
        if (numSettings > 0 && std::memcmp (current.data(), previous.data(), sizeof (float) * (size_t) numSettings) != 0)
        {
            std::copy (current.begin(), current.end(), previous.begin());
            takeGoals();
            changed();
        }
    }
    else
    {
        // The first step after prepare takes MIX, OUTPUT and BYPASS at once: nothing to glide from.
        takeGoals();
        mix = mixGoal;
        gain = gainGoal;
        byp = bypassGoal;
        ready = true;
        std::copy (current.begin(), current.end(), previous.begin());
        changed();
    }

    // The delay-change gate: a new delay is taken only behind a closed gate, with the engine
    // and the dry lines emptied, and the gate stays shut until sound has come through again.
    const int m = chunkLength;
    const int asked = ownLatency();
    const int want = asked < 0 ? 0 : std::min (asked, largestDelay);
    const double step = m / (fs * gateRampSeconds);
    if (wait > 0)
        wait -= m;
    const double gate0 = gate;
    double gate1;
    if (want == lat && wait < 1)
    {
        gate1 = std::min (gate0 + step, 1.0);
    }
    else
    {
        gate1 = std::max (gate0 - step, 0.0);
        if (want != lat && (gate0 == 0.0 || ! started))
        {
            lat = want;
            reportedLatency.store (want);
            wait = started ? want : 0;
            stepOffset = 0;
            reset();
            std::fill (dryLineL.begin(), dryLineL.end(), 0.0f);
            std::fill (dryLineR.begin(), dryLineR.end(), 0.0f);
            gate1 = started ? 0.0 : 1.0;
        }
    }
    gate = gate1;
    started = true;

    // Glides, from where the last step left them towards this step's targets.
    if (glideLength != m)
    {
        glideK = 1.0 - std::exp (-m / (fs * glideSeconds));
        for (int i = 0; i < m; ++i)
            ramp[i] = (i + 1) / (double) m;
        glideLength = m;
    }
    double* e = stepEnds;
    e[0] = mix;
    e[2] = gain;
    e[4] = byp;
    e[1] = mix = glideTowards (e[0], mixGoal, glideK);
    e[3] = gain = glideTowards (e[2], gainGoal, glideK);
    e[5] = byp = glideTowards (e[4], bypassGoal, glideK);
    e[6] = gate0;
    e[7] = gate1;
    stepGlides = ! (e[0] == e[1] && e[2] == e[3] && e[4] == e[5] && gate0 == gate1);
    stepBroken = false;

    // A side-chain, if any, is the one of the block this step starts in.
    hasSide = sidePtrL != nullptr;
}

void Processor::renderPiece (float* left, float* right, int offset, int m)
{
    // Side-chain, cleaned but not delayed. Without one the arrays hold zeros; once zeroed
    // they stay so until a side-chain comes, so a silent stretch is not written again.
    if (sidePtrL != nullptr)
    {
        takeInput (sidePtrL + offset, sideL, m, 0.0);
        takeInput (sidePtrR + offset, sideR, m, 0.0);
        sideZeros = 0;
    }
    else if (sideZeros < m)
    {
        std::fill (sideL + sideZeros, sideL + m, 0.0);
        std::fill (sideR + sideZeros, sideR + m, 0.0);
        sideZeros = m;
    }

    // Input, cleaned; a mono block feeds its one channel to both sides of the engine.
    chunkInPeak = takeInput (left, workL, m, chunkInPeak);
    if (right != nullptr)
        chunkInPeak = takeInput (right, workR, m, chunkInPeak);
    else
        std::copy (workL, workL + m, workR);

    // The untouched signal, delayed by the engine's delay so MIX and BYPASS line up.
    if (lat == 0)
    {
        // Each sample is read back at the step that writes it, and the lines are emptied
        // whenever the delay changes: with no delay the lines need not be written at all.
        // The 32-bit line would give the input back unchanged, as the cleaned input is a
        // 32-bit sample widened, held to +-64 or zero, so the dry signal is a plain copy.
        std::copy (workL, workL + m, dryL);
        std::copy (workR, workR + m, dryR);
    }
    else
    {
        // All of the piece is written before any of it is read: a read never reaches past the
        // sample written at its own step, and the piece is far shorter than the ring.
        float* const lineL = dryLineL.data();
        float* const lineR = dryLineR.data();
        inRingRuns (dpos, m, dryLength, [&] (int at, int i, int run) {
            for (int k = 0; k < run; ++k)
                lineL[at + k] = (float) workL[i + k];
            for (int k = 0; k < run; ++k)
                lineR[at + k] = (float) workR[i + k];
        });
        inRingRuns (dpos - lat, m, dryLength, [&] (int at, int i, int run) {
            for (int k = 0; k < run; ++k)
                dryL[i + k] = lineL[at + k];
            for (int k = 0; k < run; ++k)
                dryR[i + k] = lineR[at + k];
        });
    }
    dpos = (dpos + m) & dryMask;

    stepOffset = stepPos;
    run (workL, workR, m);

    // The step's glides, at the share of the step each sample of the piece stands at.
    const double* e = stepEnds;
    const MixEnds ends { e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7] };
    const auto mixed = mixOut (workL, workR, dryL, dryR, left, right, m, ends, stepGlides, ramp + stepPos, chunkOutPeak);
    chunkOutPeak = mixed.peak;
    stepBroken = stepBroken || mixed.broken;

    raisePeak (inPk, (float) chunkInPeak);
    raisePeak (outPk, (float) chunkOutPeak);

    afterMix (left, right != nullptr ? right : left, m);

    chunkInPeak = chunkOutPeak = 0.0;
}

void Processor::endStep()
{
    if (! stepBroken)
        return;
    // Start the engine clean at the grid point; the delay and the gate stay as they are.
    stepOffset = 0;
    reset();
    std::fill (dryLineL.begin(), dryLineL.end(), 0.0f);
    std::fill (dryLineR.begin(), dryLineR.end(), 0.0f);
    if (! std::isfinite (mix))
        mix = 1.0;
    if (! std::isfinite (gain))
        gain = 1.0;
    if (! std::isfinite (byp))
        byp = 0.0;
    stepBroken = false;
}

double Processor::tailSeconds (const float*)
{
    return 0.0;
}

int Processor::latency() const
{
    return reportedLatency.load();
}

int Processor::latencyFor (const float* settings)
{
    if (settings != nullptr && numSettings > 0)
        std::memcpy (current.data(), settings, sizeof (float) * (size_t) numSettings);
    p = current.data();
    changed();
    const int asked = ownLatency();
    const int answer = asked < 0 ? 0 : std::min (asked, largestDelay);
    std::fill (current.begin(), current.end(), 0.0f);
    reportedLatency.store (answer);
    return answer;
}

void Processor::update (const float*) {}

void Processor::report (juce::DynamicObject& out)
{
    out.setProperty ("type", "meter");
    out.setProperty ("inPk", (double) inPk.exchange (0.0f));
    out.setProperty ("outPk", (double) outPk.exchange (0.0f));
    out.setProperty ("latency", reportedLatency.load());
    out.setProperty ("load", (double) load.load (std::memory_order_relaxed));
    out.setProperty ("overruns", 0);
    out.setProperty ("sr", fs);
    // What came since the last report: the counters only go up (modulo 2^32, far more than
    // any two reports are apart).
    const std::uint32_t chunksNow = liveChunks.load (std::memory_order_relaxed);
    const std::uint32_t samplesNow = spanSamples.load (std::memory_order_relaxed);
    out.setProperty ("live", reportedChunks.exchange (chunksNow) != chunksNow);
    out.setProperty ("span", (int) (samplesNow - reportedSamples.exchange (samplesNow)));
    reportMore (out);
}

void Processor::setSideChain (const float* left, const float* right)
{
    sidePtrL = left;
    sidePtrR = right != nullptr ? right : left;
}

void Processor::message (const juce::var& msg)
{
    const juce::String type = msg.isObject() ? msg.getProperty ("type", {}).toString() : juce::String();
    if (type == "set")
        setValue (msg.getProperty ("k", {}).toString(), msg.getProperty ("v", {}));
    else
        onMessage (msg);
}

juce::String Processor::saveState()
{
    return {};
}

void Processor::loadState (const juce::String&) {}

} // namespace lw::fx
