#include "ReverbRig.h"

#include "LwKestEngine.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace murr::test
{

std::vector<float> fullDefaults()
{
    std::vector<float> v;
    for (const auto& s : murr::settings())
        v.push_back (s.def);
    return v;
}

Rig::Rig (double rate, int blockSize, Path path) : fs (rate), block (blockSize), buffer (2, blockSize)
{
    if (path == Path::edition)
    {
        proc = std::make_unique<lw::ShellProcessor>();
        auto layout = proc->getBusesLayout();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        proc->setBusesLayout (layout);
        proc->setRateAndBufferSizeDetails (fs, block);
        proc->prepareToPlay (fs, block);
        eng = proc->engine.get();
        rev = dynamic_cast<murr::Engine*> (&dynamic_cast<lw::KestEngine&> (*eng).innerEngine());
    }
    else
    {
        own = std::make_unique<murr::Engine>();
        rev = dynamic_cast<murr::Engine*> (own.get());
        eng = own.get();
        eng->prepare (fs, block, 2);
        eng->latencyFor (fullDefaults().data());
    }
}

Rig::~Rig() = default;

void Rig::setParameters (const std::vector<float>& values)
{
    static const char* const ids[] = { "decay", "size", "damping", "mix", "bypass" };
    for (size_t i = 0; i < values.size() && i < std::size (ids); ++i)
    {
        auto* param = proc->parameters.getParameter (ids[i]);
        const float normal = param->convertTo0to1 (values[i]);
        if (param->getValue() != normal)
            param->setValueNotifyingHost (normal);
    }
}

Stereo Rig::run (const std::vector<float>& input, const std::vector<float>& values)
{
    Stereo out;
    out.left.resize (input.size());
    out.right.resize (input.size());
    lw::HostInfo host;
    if (proc != nullptr)
        setParameters (values);
    for (size_t o = 0; o < input.size(); o += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, input.size() - o);
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            std::copy (input.begin() + (long) o, input.begin() + (long) o + n, buffer.getWritePointer (c));
        if (proc != nullptr)
        {
            proc->processBlock (buffer, midi);
        }
        else
        {
            eng->setSideChain (nullptr, nullptr);
            eng->process (buffer, values.data(), host);
        }
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.left.begin() + (long) o);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.right.begin() + (long) o);
    }
    return out;
}

Stereo Rig::impulse (double seconds, const std::vector<float>& values)
{
    auto x = silence (seconds, fs);
    x[0] = 1.0f;
    return run (x, values);
}

std::vector<float> silence (double seconds, double fs)
{
    return std::vector<float> ((size_t) std::lround (seconds * fs), 0.0f);
}

std::vector<float> sine (double seconds, double fs, double hz, double level)
{
    auto x = silence (seconds, fs);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (level * std::sin (2.0 * M_PI * hz * (double) i / fs));
    return x;
}

std::vector<float> noise (double seconds, double fs, double level, unsigned seed)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    auto x = silence (seconds, fs);
    for (auto& v : x)
        v = (float) level * d (gen);
    return x;
}

std::vector<float> join (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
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

bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

double largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        s = std::max (s, (double) std::abs (x[i] - x[i - 1]));
    return s;
}

} // namespace murr::test
