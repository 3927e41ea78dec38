#include "ReverbRig.h"

#include "KestEngineFactory.h"

#include <algorithm>
#include <cmath>

namespace murr::test
{

Rig::Rig (double rate, int blockSize) : fs (rate), block (blockSize), eng (lw::makeKestEngineFactory()())
{
    eng->prepare (fs, block, 2);
    const Edition defaults;
    const float v[5] = { defaults.decay, defaults.size, defaults.tone, defaults.mix, defaults.bypass };
    eng->latencyFor (v);
}

Rig::~Rig() = default;

Stereo Rig::run (const std::vector<float>& input, const Edition& e)
{
    Stereo out;
    out.left.resize (input.size());
    out.right.resize (input.size());
    const float v[5] = { e.decay, e.size, e.tone, e.mix, e.bypass };
    juce::AudioBuffer<float> buffer (2, block);
    lw::HostInfo host;
    for (size_t o = 0; o < input.size(); o += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, input.size() - o);
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            std::copy (input.begin() + (long) o, input.begin() + (long) o + n, buffer.getWritePointer (c));
        eng->setSideChain (nullptr, nullptr);
        eng->process (buffer, v, host);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.left.begin() + (long) o);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.right.begin() + (long) o);
    }
    return out;
}

Stereo Rig::impulse (double seconds, const Edition& values)
{
    std::vector<float> x ((size_t) (seconds * fs), 0.0f);
    x[0] = 1.0f;
    return run (x, values);
}

namespace
{
struct Biquad
{
    double b0, b1, b2, a1, a2, z0 = 0, z1 = 0;
    double step (double x)
    {
        const double y = b0 * x + z0;
        z0 = b1 * x - a1 * y + z1;
        z1 = b2 * x - a2 * y;
        return y;
    }
};

Biquad bandPass (double f, double q, double fs)
{
    const double w = 2.0 * M_PI * f / fs, al = std::sin (w) / (2.0 * q), a0 = 1.0 + al;
    return { al / a0, 0.0, -al / a0, -2.0 * std::cos (w) / a0, (1.0 - al) / a0 };
}
} // namespace

double bandDecay (const std::vector<float>& x, double fs, double centre, double q)
{
    Biquad a = bandPass (centre, q, fs), b = a;
    std::vector<double> e (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double y = b.step (a.step (x[i]));
        e[i] = y * y;
    }
    for (size_t i = e.size() - 1; i-- > 0;)
        e[i] += e[i + 1];
    const double total = e[0];
    if (! (total > 0.0))
        return 0.0;
    // Least-squares line through the curve between -5 and -35 dB.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t i = 0; i < e.size(); ++i)
    {
        const double db = 10.0 * std::log10 (e[i] / total + 1e-300);
        if (db > -5.0)
            continue;
        if (db < -35.0)
            break;
        const double t = (double) i / fs;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    if (count < 2)
        return 0.0;
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

double peakOf (const std::vector<float>& x, size_t from, size_t to)
{
    double p = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        p = std::max (p, (double) std::abs (x[i]));
    return p;
}

double rmsOf (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    to = std::min (to, x.size());
    for (size_t i = from; i < to; ++i)
        s += (double) x[i] * x[i];
    return to > from ? std::sqrt (s / (double) (to - from)) : 0.0;
}

double largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        s = std::max (s, (double) std::abs (x[i] - x[i - 1]));
    return s;
}

} // namespace murr::test
