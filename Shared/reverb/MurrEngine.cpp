#include "MurrEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace murr
{

Engine::Engine() : lw::fx::Processor (settingCount, Setting::mix, Setting::out, Setting::bypass) {}

Engine::~Engine() = default;

namespace
{
// A grid step fits the stages' scratch.
static_assert (lw::fx::Processor::chunkLength <= maxChunk);

// While HOLD is on the tail does not die: a host is told of a minute rather than of forever.
constexpr double heldTailSeconds = 60.0;
// The decay time is the fall by 60 dB; a fifth more reaches 72 dB down, and 0.3 s more covers
// what comes before the loop's decay (reflections, diffusion, the first trips).
constexpr double tailPerDecaySecond = 1.2;
constexpr double tailBeforeLoopSeconds = 0.3;
// A flavour change fades the wet signal out and in again over 6 ms each way: short enough to
// follow a click on the face, long enough not to click itself.
constexpr double fadeSeconds = 0.006;
} // namespace

double Engine::tailSeconds (const float* s)
{
    if (isOn (s[Setting::hold]))
        return heldTailSeconds;
    return s[Setting::predelay] / 1000.0 + decaySeconds (s[Setting::decay]) * tailPerDecaySecond + tailBeforeLoopSeconds;
}

void Engine::start()
{
    net.start (fs);
    outStage.start (fs);
    inG = -1.0;
    fade = 1.0;
    rtNow = 2.2;
    sizeMade = -1e9;
    current = -1;
    fl = nullptr;
    // Right after the frame's prepare the values are zeros: the engine starts on Room and takes
    // up the real flavour on its first chunk, which is a snap chunk.
    configure (flavourIndex (p != nullptr ? p[Setting::flavour] : 0.0f), false);
}

void Engine::configure (int index, bool soft)
{
    current = index;
    fl = &flavours()[(size_t) index];
    net.takeUp (*fl);
    pl = decayPlan (*fl, fs);
    net.forgetSolutions();
    sizeMade = -1e9;
    // Soft: the pre-delay lines keep what they hold, so a sound that is playing does not click.
    clear (soft);
    if (soft)
    {
        fade = 0.0;
        inG = 0.0;
    }
}

void Engine::clear (bool keepInput)
{
    net.clear (keepInput);
    outStage.clear();
    quiet = 0;
    activity = 0.0;
    asleep = false;
    snap = true;
}

void Engine::reset()
{
    if (current < 0)
        return;
    clear (false);
    fade = 1.0;
    inG = -1.0;
}

void Engine::run (double* left, double* right, int count)
{
    // The frame hands over its grid steps, whole or in pieces; a call that reaches past the
    // end of a step carries on into the next.
    int at = stepOffset;
    for (int done = 0; done < count;)
    {
        const int n = std::min (count - done, stepLength - at);
        piece (left + done, right + done, at, n);
        done += n;
        at += n;
        if (at == stepLength)
        {
            closeStep();
            at = 0;
        }
    }
    // Asleep, the reverb has no decay of its own to report: the face then shows the setting.
    outStage.publish (asleep ? 0.0 : rtNow, isOn (p[Setting::hold]));
}

void Engine::piece (double* left, double* right, int from, int n)
{
    if (from == 0)
    {
        ++chunks;
        if (outStage.takeClearRequest())
            outStage.restartSums();
        stepOpen = stepDead = false;
        stepInput = 0.0;
        if (! asleep)
            openStep();
    }
    lastChunk = from + n;

    if (stepDead)
    {
        std::fill (left, left + n, 0.0);
        std::fill (right, right + n, 0.0);
        return;
    }

    if (! stepOpen)
    {
        // Asleep since the step began: the piece is looked at without stopping early, as bits,
        // so the scan works several samples at a time: a sample is not 0 exactly when its bits
        // without the sign are not all 0 (a value that is not a number included).
        std::uint64_t bits = 0;
        for (int i = 0; i < n; ++i)
        {
            std::uint64_t l, r;
            std::memcpy (&l, left + i, sizeof l);
            std::memcpy (&r, right + i, sizeof r);
            bits |= (l | r) << 1;
        }
        if (bits == 0)
        {
            outStage.addSilence (n);
            return;
        }
        // A sound wakes the reverb: the step is begun as it would have been at its start, and
        // the silence of its earlier pieces run through it, so the sound meets the same
        // reverb whatever the blocks were.
        asleep = false;
        openStep();
        if (from > 0)
        {
            outStage.addSilence (-from);
            std::fill (wakeL, wakeL + from, 0.0);
            std::fill (wakeR, wakeR + from, 0.0);
            render (wakeL, wakeR, 0, from);
        }
    }

    render (left, right, from, n);

    // Should anything inside stop being a number, start clean rather than ring on.
    if (! (outStage.wetTotal() < 1e30))
    {
        clear (false);
        std::fill (left, left + n, 0.0);
        std::fill (right, right + n, 0.0);
        stepDead = true;
    }
}

void Engine::openStep()
{
    stepOpen = true;
    const int n = stepLength;
    const int want = flavourIndex (p[Setting::flavour]);
    const bool holding = isOn (p[Setting::hold]);

    // A new flavour is taken up once the wet signal has faded down (or right after a clear).
    if (want != current && (fade == 0.0 || snap))
        configure (want, ! snap);

    const bool snapNow = snap;
    if (inG < 0.0)
        inG = holding ? 0.0 : 1.0;
    // The shares of the way per step depend only on its length and the rate: worked out
    // again only when the rate changes.
    if (n != paceN || fs != paceFs)
    {
        steadyPace = ChunkPace::make (n, fs, false);
        paceN = n;
        paceFs = fs;
    }
    const ChunkPace pace = snapNow ? ChunkPace::make (n, fs, true) : steadyPace;

    // fadeSeconds down with the old flavour still running, as long up with the new one.
    FinishIn in;
    in.fade0 = fade;
    const double fadeMove = n / (fadeSeconds * fs);
    fade = want == current ? std::min (1.0, fade + fadeMove) : std::max (0.0, fade - fadeMove);
    in.fade1 = fade;

    if (p[Setting::size] != sizeMade)
    {
        net.lengths (p[Setting::size], *fl);
        sizeMade = p[Setting::size];
    }
    rtNow = decaySeconds (p[Setting::decay]);

    // The reverb's input gate: shut while holding, with a 20 ms time constant even on a snap.
    const Glide inputGate = Glide::towards (inG, holding ? 0.0 : 1.0, steadyPace);
    in.ig0 = inputGate.start;
    in.igStep = (inputGate.end - inputGate.start) / n;

    net.planFeed (pace, p[Setting::predelay], in.ig0, in.igStep);
    net.planDiffuse (pace, p[Setting::diffusion]);
    in.rt = rtNow;
    if (! (p[Setting::damping] == hrFor))
    {
        hr = hfRatio (p[Setting::damping]);
        hrFor = p[Setting::damping];
    }
    if (! (p[Setting::mod] == modFor))
    {
        modShape = modulationShape (p[Setting::mod]);
        modFor = p[Setting::mod];
    }
    in.norm = net.planLoop (pace, rtNow, hr, p[Setting::bass], holding, modShape, *fl, pl);
    snap = false;
    in.width = p[Setting::width];
    in.modShape = modShape;
    in.lowCut = p[Setting::lowcut];
    in.highCut = p[Setting::highcut];
    outStage.plan (pace, *fl, in);
    stepWet = 0.0;
}

void Engine::render (double* left, double* right, int from, int n)
{
    const double inputEnergy = net.feed (left, right, from, n);
    outStage.addInput (inputEnergy);
    stepInput += inputEnergy;
    net.diffuse (from, n);
    net.loop (from, n);
    stepWet += outStage.render (left, right, net, from, n);
}

void Engine::closeStep()
{
    if (! stepOpen || stepDead)
        return;
    net.endStep();
    outStage.endStep();

    // Silence in and the tail some 240 dB down for as long as the pre-delay line is long:
    // empty everything and sleep until a sound arrives.
    const int n = stepLength;
    activity = net.loopEnergy + stepWet;
    if (stepInput == 0.0 && activity < n * 1e-24)
    {
        quiet += n;
        if (quiet > net.preRingLength())
        {
            clear (false);
            asleep = true;
        }
    }
    else
        quiet = 0;
}

void Engine::reportMore (juce::DynamicObject& obj)
{
    outStage.report (obj);
}

} // namespace murr
