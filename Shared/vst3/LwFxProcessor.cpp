#include "LwFxProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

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

// Largest magnitude in a run, from `from` up, four lanes at once. That is exact because the
// values are numbers: the order in which a maximum is taken then makes no difference.
inline double largestMagnitude (const double* x, int n, double from) noexcept
{
    typedef double Pair __attribute__ ((vector_size (16)));
    Pair a = Pair {} + from, b = a;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Pair u, v;
        std::memcpy (&u, x + i, sizeof (u));
        std::memcpy (&v, x + i + 2, sizeof (v));
        a = a < u ? u : a;
        a = a < -u ? -u : a;
        b = b < v ? v : b;
        b = b < -v ? -v : b;
    }
    double largest = std::max (std::max (a[0], a[1]), std::max (b[0], b[1]));
    for (; i < n; ++i)
        largest = std::max (largest, std::fabs (x[i]));
    return largest;
}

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
} // namespace

Processor::Processor (int settingCount, int mixAt, int outAt, int bypassAt)
    : numSettings (std::max (0, settingCount)),
      mixIndex (mixAt < settingCount ? mixAt : -1),
      outIndex (outAt < settingCount ? outAt : -1),
      bypassIndex (bypassAt < settingCount ? bypassAt : -1),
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

void Processor::prepare (double sampleRate, int, int)
{
    // A rate the host cannot mean would turn every time constant into a division by zero.
    fs = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 48000.0;
    byp = 0.0;
    mix = gain = gate = 1.0;
    lat = wait = dpos = 0;
    chunkInPeak = chunkOutPeak = 0.0;
    ready = started = false;
    dryLineL.assign ((size_t) dryLength, 0.0f);
    dryLineR.assign ((size_t) dryLength, 0.0f);
    std::fill (current.begin(), current.end(), 0.0f);
    p = current.data();
    start();
    reset();
    reportedLatency.store (0);
    busySeconds = spanSeconds = 0.0;
}

void Processor::process (juce::AudioBuffer<float>& block, const float* settings, const HostInfo& hostInfo)
{
    const int n = block.getNumSamples();
    const int c = std::min (block.getNumChannels(), 2);
    if (n <= 0 || c <= 0 || dryLineL.empty())
        return;

    const double began = secondsNow();
    host = hostInfo;

    float* left = block.getWritePointer (0);
    float* right = c == 2 ? block.getWritePointer (1) : nullptr;

    if (settings != nullptr && numSettings > 0)
        std::memcpy (current.data(), settings, sizeof (float) * (size_t) numSettings);
    p = current.data();

    if (ready)
    {
        if (numSettings > 0 && std::memcmp (current.data(), previous.data(), sizeof (float) * (size_t) numSettings) != 0)
        {
            std::copy (current.begin(), current.end(), previous.begin());
            changed();
        }
    }
    else
    {
        // The first block after prepare takes MIX, OUTPUT and BYPASS at once: nothing to glide from.
        mix = mixTarget();
        gain = gainTarget();
        byp = bypassTarget();
        ready = true;
        std::copy (current.begin(), current.end(), previous.begin());
        changed();
    }

    for (int o = 0; o < n; o += chunkLength)
    {
        const int m = std::min (chunkLength, n - o);
        renderChunk (left + o, right != nullptr ? right + o : nullptr, o, m);
        if (host.playing && host.hasPosition)
            host.ppq += m / fs * host.bpm / 60.0;
    }

    sidePtrL = sidePtrR = nullptr;

    busySeconds += secondsNow() - began;
    spanSeconds += n / fs;
    if (spanSeconds >= loadWindowSeconds)
    {
        load.store ((float) (busySeconds / spanSeconds), std::memory_order_relaxed);
        busySeconds = spanSeconds = 0.0;
    }
}

void Processor::renderChunk (float* left, float* right, int offset, int m)
{
    // Side-chain, cleaned but not delayed.
    hasSide = sidePtrL != nullptr;
    if (hasSide)
    {
        for (int i = 0; i < m; ++i)
            sideL[i] = cleaned (sidePtrL[offset + i]);
        for (int i = 0; i < m; ++i)
            sideR[i] = cleaned (sidePtrR[offset + i]);
    }
    else
    {
        std::fill (sideL, sideL + m, 0.0);
        std::fill (sideR, sideR + m, 0.0);
    }

    // Input, cleaned; a mono block feeds its one channel to both sides of the engine.
    for (int i = 0; i < m; ++i)
        workL[i] = cleaned (left[i]);
    if (right != nullptr)
        for (int i = 0; i < m; ++i)
            workR[i] = cleaned (right[i]);
    else
        std::copy (workL, workL + m, workR);
    chunkInPeak = largestMagnitude (workR, m, largestMagnitude (workL, m, chunkInPeak));

    // The delay-change gate: a new delay is taken only behind a closed gate, with the engine
    // and the dry lines emptied, and the gate stays shut until sound has come through again.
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
            reset();
            std::fill (dryLineL.begin(), dryLineL.end(), 0.0f);
            std::fill (dryLineR.begin(), dryLineR.end(), 0.0f);
            gate1 = started ? 0.0 : 1.0;
        }
    }
    gate = gate1;
    started = true;

    // The untouched signal, delayed by the engine's delay so MIX and BYPASS line up.
    // All of the chunk is written before any of it is read: a read never reaches past the
    // sample written at its own step, and the chunk is far shorter than the ring.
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
    dpos = (dpos + m) & dryMask;

    run (workL, workR, m);

    const double k = 1.0 - std::exp (-m / (fs * glideSeconds));
    const double m0 = mix, g0 = gain, b0 = byp;
    const double m1 = glideTowards (m0, mixTarget(), k);
    const double g1 = glideTowards (g0, gainTarget(), k);
    const double b1 = glideTowards (b0, bypassTarget(), k);
    mix = m1;
    gain = g1;
    byp = b1;

    double* const wL = workL;
    double* const wR = workR;
    const double* const dL = dryL;
    const double* const dR = dryR;
    if (m0 == m1 && g0 == g1 && b0 == b1 && gate0 == gate1)
    {
        // Nothing glides: every step of the ramps below adds zero, so one set of numbers
        // serves the whole chunk and the loop is a plain mix.
        const double b = b0 + (b1 - b0);
        const double w = (m0 + (m1 - m0)) * (1.0 - b);
        double g = g0 + (g1 - g0);
        g += b * (1.0 - g);
        double s = gate0 + (gate1 - gate0);
        s = s * s * (3.0 - 2.0 * s);
        for (int i = 0; i < m; ++i)
            wL[i] = (dL[i] + w * (wL[i] - dL[i])) * g * s;
        for (int i = 0; i < m; ++i)
            wR[i] = (dR[i] + w * (wR[i] - dR[i])) * g * s;
    }
    else
    {
        if (rampLength != m)
        {
            for (int i = 0; i < m; ++i)
                ramp[i] = (i + 1) / (double) m;
            rampLength = m;
        }
        for (int i = 0; i < m; ++i)
        {
            const double t = ramp[i];
            const double b = b0 + (b1 - b0) * t;
            const double w = (m0 + (m1 - m0) * t) * (1.0 - b);
            double g = g0 + (g1 - g0) * t;
            g += b * (1.0 - g); // bypass takes the level to unity
            double s = gate0 + (gate1 - gate0) * t;
            s = s * s * (3.0 - 2.0 * s);
            wL[i] = (dL[i] + w * (wL[i] - dL[i])) * g * s;
            wR[i] = (dR[i] + w * (wR[i] - dR[i])) * g * s;
        }
    }

    // A sample beyond any sane size (or not a number) silences both sides and breaks the chunk.
    bool broken = false;
    for (int i = 0; i < m; ++i)
        if (! (std::fabs (wL[i]) < outputLimit) || ! (std::fabs (wR[i]) < outputLimit))
        {
            wL[i] = wR[i] = 0.0;
            broken = true;
        }

    for (int i = 0; i < m; ++i)
        left[i] = (float) workL[i];
    if (right != nullptr)
        for (int i = 0; i < m; ++i)
            right[i] = (float) workR[i];
    chunkOutPeak = largestMagnitude (workR, m, largestMagnitude (workL, m, chunkOutPeak));

    if (broken)
    {
        // Start the engine clean; the delay and the gate stay as they are.
        reset();
        std::fill (dryLineL.begin(), dryLineL.end(), 0.0f);
        std::fill (dryLineR.begin(), dryLineR.end(), 0.0f);
        if (! std::isfinite (mix))
            mix = 1.0;
        if (! std::isfinite (gain))
            gain = 1.0;
        if (! std::isfinite (byp))
            byp = 0.0;
    }

    raisePeak (inPk, (float) chunkInPeak);
    raisePeak (outPk, (float) chunkOutPeak);

    afterMix (left, right != nullptr ? right : left, m);

    chunkInPeak = chunkOutPeak = 0.0;
    liveChunks.fetch_add (1, std::memory_order_relaxed);
    spanSamples.fetch_add (m, std::memory_order_relaxed);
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
    out.setProperty ("live", liveChunks.exchange (0) > 0);
    out.setProperty ("span", spanSamples.exchange (0));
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
