#include "LwShellProcessor.h"

#include "LwShellEditor.h"

#include "LwClones.h"
#include "LwHostCapture.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace lw
{

namespace
{
// A non-finite sample becomes 0; written as a magnitude test so the loops vectorise.
inline float finiteOrZero (float x) noexcept
{
    return std::fabs (x) <= FLT_MAX ? x : 0.0f;
}

using lw::Floats4;
using lw::Floats8;
using lw::Doubles2;
using lw::Doubles4;

// The doubles that hold a vector of floats converted.
template <typename F>
struct WidenedOf;
template <>
struct WidenedOf<Floats4>
{
    using type = lw::Doubles4;
};
template <>
struct WidenedOf<Floats8>
{
    using type = lw::Doubles8;
};

LW_INLINE Floats4 loadFloats4 (const float* x) noexcept
{
    Floats4 v;
    std::memcpy (&v, x, sizeof (v));
    return v;
}

// Largest magnitude in a channel, four samples at a time. Exact: the samples are numbers, so
// the order in which the maximum is taken makes no difference.
float largestMagnitude (const float* x, int n, float from) noexcept
{
    Floats4 a = Floats4 {} + from;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Floats4 v = loadFloats4 (x + i);
        a = a < v ? v : a;
        a = a < -v ? -v : a;
    }
    float largest = std::fmax (std::fmax (a[0], a[1]), std::fmax (a[2], a[3]));
    for (; i < n; ++i)
        largest = std::fmax (largest, std::fabs (x[i]));
    return largest;
}

// Sum of squares of a channel in double precision, in four running sums (sample i goes to
// sum i mod 4), added up as (0 + 1) + (2 + 3), then what is left over one by one.
double energyOf (const float* x, int n) noexcept
{
    Doubles2 a {}, b {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Doubles2 u { x[i], x[i + 1] }, v { x[i + 2], x[i + 3] };
        a += u * u;
        b += v * v;
    }
    double sum = (a[0] + a[1]) + (b[0] + b[1]);
    for (; i < n; ++i)
        sum += (double) x[i] * x[i];
    return sum;
}

// The dry copy of a channel, non-finite samples silenced.
LW_CLONES void copyFinite (const float* in, float* dry, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dry[i] = finiteOrZero (in[i]);
}

// One vector of a channel's output while the bypass ramp stands still: out = dry * keep + take *
// engine output (silenced when not finite), metered as it is written: the largest magnitude in
// the lanes of `top`, the squares in the four running sums of energyOf (sample i goes to sum
// i mod 4, eight samples as two fours in sample order).
template <typename F>
LW_INLINE void mixLanes (float* out, const float* dry, float keep, float take, F& top, Doubles4& sums) noexcept
{
    using Mask = decltype (F {} < F {});
    using Doubles = typename WidenedOf<F>::type;
    const Mask noSign = Mask {} + 0x7fffffff;
    F y, d;
    std::memcpy (&y, out, sizeof (y));
    std::memcpy (&d, dry, sizeof (d));
    const Mask finite = (F) ((Mask) y & noSign) <= F {} + FLT_MAX;
    const F v = d * keep + take * (F) ((Mask) y & finite);
    std::memcpy (out, &v, sizeof (v));
    const F magnitude = (F) ((Mask) v & noSign);
    top = top < magnitude ? magnitude : top;
    const Doubles x = __builtin_convertvector (v, Doubles);
    const Doubles squares = x * x;
    sums += Doubles4 { squares[0], squares[1], squares[2], squares[3] };
    if constexpr (sizeof (F) == 32)
        sums += Doubles4 { squares[4], squares[5], squares[6], squares[7] };
}

struct Measure
{
    float largest;
    double energy[2];
};

// The channels' output while the bypass ramp stands still, with the meters taken in the same
// pass: the largest magnitude over all channels and each channel's sum of squares, summed in
// the very order of energyOf (whole fours into the running sums, what is left one by one).
// Both channels go through the one loop, so their running sums, which must be added in order,
// advance side by side.
template <typename F>
LW_INLINE Measure mixSteadyIn (float* const* out, const float* const* dry, int channels, int n, float keep, float take) noexcept
{
    constexpr int lanes = (int) (sizeof (F) / sizeof (float));
    // The channel pointers are taken first: the loops' stores go through memcpy, after which
    // the compiler would otherwise read them again from the caller's arrays.
    float* const out0 = out[0];
    float* const out1 = out[channels - 1];
    const float* const dry0 = dry[0];
    const float* const dry1 = dry[channels - 1];
    const bool stereo = channels == 2;

    F top0 {}, top1 {};
    Floats4 fourTop0 {}, fourTop1 {};
    Doubles4 sums0 {}, sums1 {};
    int i = 0;
    if (stereo)
    {
        for (; i + lanes <= n; i += lanes)
        {
            mixLanes (out0 + i, dry0 + i, keep, take, top0, sums0);
            mixLanes (out1 + i, dry1 + i, keep, take, top1, sums1);
        }
    }
    else
    {
        for (; i + lanes <= n; i += lanes)
            mixLanes (out0 + i, dry0 + i, keep, take, top0, sums0);
    }
    if (lanes > 4 && i + 4 <= n)
    {
        mixLanes (out0 + i, dry0 + i, keep, take, fourTop0, sums0);
        if (stereo)
            mixLanes (out1 + i, dry1 + i, keep, take, fourTop1, sums1);
        i += 4;
    }

    const float largest = std::fmax (std::fmax (largestLane (top0), largestLane (top1)),
                                     std::fmax (largestLane (fourTop0), largestLane (fourTop1)));
    Measure measure { largest, { (sums0[0] + sums0[1]) + (sums0[2] + sums0[3]), (sums1[0] + sums1[1]) + (sums1[2] + sums1[3]) } };
    for (int c = 0; c < channels; ++c)
    {
        for (int j = i; j < n; ++j)
        {
            const float v = dry[c][j] * keep + take * finiteOrZero (out[c][j]);
            out[c][j] = v;
            measure.largest = std::fmax (measure.largest, std::fabs (v));
            measure.energy[c] += (double) v * v;
        }
    }
    return measure;
}

// In a version for each instruction set level, each with the vectors its level holds in a
// register. Eight floats run as two groups of four through the running sums, in sample order.
#if LW_VERSIONS
LW_BASELINE Measure mixSteady (float* const* out, const float* const* dry, int channels, int n, float keep, float take) noexcept
{
    return mixSteadyIn<Floats4> (out, dry, channels, n, keep, take);
}
LW_AVX2 Measure mixSteady (float* const* out, const float* const* dry, int channels, int n, float keep, float take) noexcept
{
    return mixSteadyIn<Floats8> (out, dry, channels, n, keep, take);
}
LW_AVX512 Measure mixSteady (float* const* out, const float* const* dry, int channels, int n, float keep, float take) noexcept
{
    return mixSteadyIn<Floats8> (out, dry, channels, n, keep, take);
}
#else
Measure mixSteady (float* const* out, const float* const* dry, int channels, int n, float keep, float take) noexcept
{
    return mixSteadyIn<Floats4> (out, dry, channels, n, keep, take);
}
#endif
} // namespace

ShellProcessor::ShellProcessor() : ShellProcessor (&makeShellDescriptor) {}

ShellProcessor::ShellProcessor (const std::function<ShellDescriptor()>& makeDescriptor)
    : juce::AudioProcessor (makeBuses (makeDescriptor())),
      descriptor (makeDescriptor()),
      parameters (*this, nullptr, juce::Identifier (descriptor.stateTag), makeParameterLayout (descriptor))
{
    for (const auto& row : descriptor.params)
        rawValues.push_back (parameters.getRawParameterValue (row.id));
    values.assign (descriptor.params.size(), 0.0f);

    bypassParam = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (descriptor.bypassId));
    bypassIndex = paramIndex (descriptor.bypassId);
    keepHostValuesFinite();

    // An empty factory throws std::bad_function_call here, before the timer starts.
    engine = descriptor.engineFactory();

    if (! descriptor.factoryPresets.empty())
    {
        PresetBank::Access access;
        access.get = [this] (const juce::String& id)
        {
            const auto i = paramIndex (id);
            return i >= 0 ? rawValues[(size_t) i]->load() : 0.0f;
        };
        access.set = [this] (const std::vector<PresetValue>& list, bool asEdit)
        {
            for (const auto& v : list)
            {
                if (auto* param = parameters.getParameter (v.id))
                {
                    if (! asEdit && setQuietly (*param, v.value))
                        continue;
                    param->beginChangeGesture();
                    param->setValueNotifyingHost (param->convertTo0to1 (v.value));
                    param->endChangeGesture();
                }
            }
            if (! asEdit)
            {
                valuesMoved = true;
                programToReport.store (true, std::memory_order_release);
            }
        };
        access.programChanged = [this]
        {
            updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
        };
        presetBank = std::make_unique<PresetBank> (descriptor, PresetFolder (PresetFolder::defaultFolder ("Larkwend", getName()), getName()),
                                                   std::move (access));
        for (const auto& id : presetBank->presetIds())
            if (auto* param = parameters.getParameter (id))
                presetParams.push_back (param);
    }

    startTimer (50);
}

// Every value a host sets reaches a parameter as a normalised value: the VST3 host's own, the
// result of a typed text, a restored state (through the framework's state tree). A value that
// is not a number keeps the parameter where it is; an infinite one goes to the nearest end.
// Number rows: their range's conversion from the normalised value is the one place every value
// passes before it is stored, so a guard there keeps a bad value from ever being stored.
struct ShellProcessor::FiniteGuard : juce::AudioProcessorListener
{
    FiniteGuard (const juce::Array<juce::AudioProcessorParameter*>& all, std::atomic<bool>& anyMoved)
        : params (all), moved (anyMoved), last ((size_t) all.size()), tellHost ((size_t) all.size())
    {
        for (int i = 0; i < all.size(); ++i)
            last[(size_t) i].store (all[i]->getValue());
    }

    // The framework does not pass a value set while the host's own is being handled back to
    // the host, so the host still holds the bad value it sent: it is told the kept one from the
    // message thread (the processor's timer).
    void tellTheHost()
    {
        for (size_t i = 0; i < tellHost.size(); ++i)
            if (tellHost[i].load (std::memory_order_relaxed) && tellHost[i].exchange (false))
            {
                auto* p = params[(int) i];
                p->beginChangeGesture();
                p->setValueNotifyingHost (p->getValue());
                p->endChangeGesture();
            }
    }

    // Switches and option rows store what they are given; a number row keeps its value but has
    // told its listeners of the bad one. Either way the kept value is set again at once, through
    // the same path, so the host and the state hear it. The shell listens before the wrapper
    // does, and the framework calls the earliest listener last: the wrapper has heard of the bad
    // value by then and hears of the kept one after it.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override
    {
        moved.store (true, std::memory_order_relaxed);
        if (index < 0 || (size_t) index >= last.size())
            return;
        if (std::isfinite (v))
        {
            last[(size_t) index].store (v, std::memory_order_relaxed);
            return;
        }
        params[index]->setValueNotifyingHost (std::isnan (v) ? last[(size_t) index].load (std::memory_order_relaxed)
                                                             : (v > 0.0f ? 1.0f : 0.0f));
        tellHost[(size_t) index].store (true);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    const juce::Array<juce::AudioProcessorParameter*>& params;
    std::atomic<bool>& moved; // any value changed, by anyone
    std::vector<std::atomic<float>> last; // each parameter's last finite normalised value
    std::vector<std::atomic<bool>> tellHost;
};

void ShellProcessor::keepHostValuesFinite()
{
    const auto& params = getParameters();
    finiteGuard = std::make_unique<FiniteGuard> (params, valuesMoved);
    addListener (finiteGuard.get());
    for (auto* p : params)
        if (auto* number = dynamic_cast<juce::AudioParameterFloat*> (p))
        {
            const auto travel = number->range;
            number->range = juce::NormalisableRange<float> (
                travel.start, travel.end,
                [travel, number] (float, float, float t) { return std::isnan (t) ? number->get() : travel.convertFrom0to1 (t); },
                [travel] (float, float, float v) { return travel.convertTo0to1 (v); },
                [travel] (float, float, float v) { return travel.snapToLegalValue (v); });
        }
}

ShellProcessor::~ShellProcessor()
{
    stopTimer();
    if (finiteGuard != nullptr)
        removeListener (finiteGuard.get());
}

const juce::String ShellProcessor::getName() const
{
    return descriptor.name.isNotEmpty() ? descriptor.name : juce::String (JucePlugin_Name);
}

//==============================================================================
void ShellProcessor::snapshotValues (float* out) const noexcept
{
    for (size_t i = 0; i < rawValues.size(); ++i)
        out[i] = rawValues[i]->load (std::memory_order_relaxed);
}

std::vector<float> ShellProcessor::snapshotValues() const
{
    std::vector<float> out (rawValues.size());
    snapshotValues (out.data());
    return out;
}

void ShellProcessor::snapshotIntoValues() noexcept { snapshotValues (values.data()); }

bool ShellProcessor::bypassOn() const noexcept
{
    return bypassIndex >= 0 && rawValues[(size_t) bypassIndex]->load (std::memory_order_relaxed) > 0.5f;
}

void ShellProcessor::setUiText (const juce::String& text)
{
    auto kept = text.substring (0, maxUiTextLength);
    const juce::ScopedLock lock (uiLock);
    uiText = std::move (kept);
}

juce::String ShellProcessor::getUiText() const
{
    const juce::ScopedLock lock (uiLock);
    return uiText;
}

//==============================================================================
void ShellProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int n = juce::jmax (0, maximumExpectedSamplesPerBlock);

    snapshotIntoValues();
    engine->prepare (sampleRate, n, descriptor.isMidiEffect ? 0 : getTotalNumOutputChannels());

    const int latency = engine->latencyFor (values.data());
    if (latency != getLatencySamples())
        setLatencySamples (latency);

    if (dryBuffer.getNumSamples() != n)
        dryBuffer.setSize (2, n);
    if (sideBuffer.getNumSamples() != n)
        sideBuffer.setSize (2, n);

    // An engine that does its own bypass gets none from the shell: no crossfade from the shell's
    // dry copy (which is not held to the engine's input limits) after a prepare with BYPASS on.
    bypassMix = ! descriptor.engineHandlesBypass && bypassOn() ? 1.0f : 0.0f;
    // A 20 ms ramp; a rate that is no rate at all makes it a jump rather than a ramp that never ends.
    bypassStep = sampleRate > 0.0 ? 1.0f / ((float) sampleRate * 0.02f) : 1.0f;

    dryRing.setSize (2, juce::jmax (0, engine->latency()) + 1);
    dryRing.clear();

    ringPos = 0;
    prepared = true;
}

void ShellProcessor::releaseResources() {}

HostInfo ShellProcessor::captureHost()
{
    const auto info = readHostInfo (getPlayHead());
    // Each is a word of its own that the editor reads on its own: a plain atomic store publishes
    // it as well as an exchange would, without a locked instruction per value and block.
    bpm.store ((float) info.bpm, std::memory_order_relaxed);
    playing.store (info.playing, std::memory_order_relaxed);
    ppq.store (info.ppq, std::memory_order_relaxed);
    hasPos.store (info.hasPosition, std::memory_order_relaxed);
    return info;
}

void ShellProcessor::runMidi (juce::MidiBuffer& midi, int numSamples)
{
    snapshotIntoValues();
    const auto host = captureHost();
    engine->processMidi (midi, numSamples, values.data(), host);
}

void ShellProcessor::processMidiEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (! buffer.hasBeenCleared())
        buffer.clear();

    runMidi (midi, buffer.getNumSamples());

    for (const auto event : midi)
    {
        const auto* data = event.data;
        if (event.numBytes >= 3 && (data[0] & 0xf0) == 0x90 && data[2] != 0)
        {
            peak.exchange (1.0f);
            break;
        }
    }
}

void ShellProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    // A program the host selected: its values, as this block's changes from the host have left
    // them, go to the host (see reportProgramValues).
    if (programToReport.load (std::memory_order_relaxed) && programToReport.exchange (false, std::memory_order_acquire))
        reportProgramValues();

    if (descriptor.isMidiEffect)
    {
        processMidiEffect (buffer, midi);
        return;
    }

    // An instrument writes into a silent buffer. The engine sees each block's MIDI once,
    // also when an instrument says it wants MIDI as well.
    if (descriptor.isInstrument && ! buffer.hasBeenCleared())
        buffer.clear();

    if (descriptor.wantsMidi || descriptor.isInstrument)
        runMidi (midi, buffer.getNumSamples());

    const int n = buffer.getNumSamples();
    const int nc = juce::jmin (buffer.getNumChannels(), getMainBusNumOutputChannels(), 2);
    const int inCh = getMainBusNumInputChannels();

    if (n == 0 || nc == 0)
        return;

    // Side chain: a mono side chain feeds both sides.
    const float* sideL = nullptr;
    const float* sideR = nullptr;

    if (descriptor.sideChain)
    {
        if (auto* bus = getBus (true, 1); bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0)
        {
            const int first = bus->getChannelIndexInProcessBlockBuffer (0);
            const int count = bus->getNumberOfChannels();

            if (first + count <= buffer.getNumChannels())
            {
                if (sideBuffer.getNumSamples() < n)
                    sideBuffer.setSize (2, n, false, false, true);

                sideBuffer.copyFrom (0, 0, buffer, first, 0, n);
                sideBuffer.copyFrom (1, 0, buffer, first + juce::jmin (count - 1, 1), 0, n);
                sideL = sideBuffer.getReadPointer (0);
                sideR = sideBuffer.getReadPointer (1);
            }
        }
    }

    if (inCh == 1 && nc == 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    // Outputs the host gave no input for start silent.
    const int lastOut = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int c = juce::jmax (nc, getTotalNumInputChannels()); c < lastOut; ++c)
        buffer.clear (c, 0, n);

    snapshotIntoValues();
    if (hostBypass && bypassIndex >= 0)
        values[(size_t) bypassIndex] = 1.0f;
    const auto host = captureHost();

    if (dryBuffer.getNumSamples() < n)
        dryBuffer.setSize (2, n, false, false, true);

    // Line the dry signal up with the engine's latency at prepare.
    const int delay = dryRing.getNumSamples() - 1;
    for (int c = 0; c < nc; ++c)
    {
        const float* in = buffer.getReadPointer (c);
        float* dry = dryBuffer.getWritePointer (c);
        int p = ringPos;

        if (delay >= 1)
        {
            float* ring = dryRing.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                const float x = finiteOrZero (in[i]);
                dry[i] = ring[p];
                ring[p] = x;
                if (++p == delay)
                    p = 0;
            }
        }
        else
        {
            copyFinite (in, dry, n);
        }
    }
    if (delay > 0)
        ringPos = (int) (((juce::int64) ringPos + n) % delay);

    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), nc, n);
    engine->setSideChain (sideL, sideR);
    engine->process (view, values.data(), host);

    const float target = (! descriptor.engineHandlesBypass && bypassedNow()) ? 1.0f : 0.0f;

    float* out[2] = { buffer.getWritePointer (0), nc > 1 ? buffer.getWritePointer (1) : nullptr };
    const float* dry[2] = { dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (1) };

    float largest = 0.0f;
    double sum = 0.0;
    if (bypassMix == target)
    {
        // The ramp stands still for the whole block: one mix for every sample, and the meters
        // taken in the same pass.
        const auto measured = mixSteady (out, dry, nc, n, bypassMix, 1.0f - bypassMix);
        largest = measured.largest;
        for (int c = 0; c < nc; ++c)
            sum += measured.energy[c];
    }
    else
    {
        for (int j = 0; j < n; ++j)
        {
            if (bypassMix < target)
                bypassMix = juce::jmin (target, bypassMix + bypassStep);
            else if (bypassMix > target)
                bypassMix = juce::jmax (target, bypassMix - bypassStep);

            for (int c = 0; c < nc; ++c)
                out[c][j] = dry[c][j] * bypassMix + (1.0f - bypassMix) * finiteOrZero (out[c][j]);
        }
        for (int c = 0; c < nc; ++c)
        {
            largest = largestMagnitude (out[c], n, largest);
            sum += energyOf (out[c], n);
        }
    }

    if (largest > peak.load (std::memory_order_relaxed))
        peak.store (largest, std::memory_order_relaxed);
    rms.store ((float) std::sqrt (sum / ((double) n * nc)), std::memory_order_relaxed);
}

//==============================================================================
double ShellProcessor::getTailLengthSeconds() const
{
    auto current = snapshotValues();
    return engine->tailSeconds (current.data());
}

bool ShellProcessor::acceptsMidi() const
{
    return descriptor.isMidiEffect || descriptor.isInstrument || descriptor.wantsMidi;
}

bool ShellProcessor::producesMidi() const { return descriptor.isMidiEffect; }
bool ShellProcessor::isMidiEffect() const { return descriptor.isMidiEffect; }

// LV2 hosts bypass through the plug-in's "enabled" port. Handed the bypass parameter, JUCE's LV2
// wrapper would write that port into it on every block, undoing the face's own switch and telling
// the host of a change each block; without it the wrapper calls processBlockBypassed instead.
juce::AudioProcessorParameter* ShellProcessor::getBypassParameter() const
{
    return wrapperType == wrapperType_LV2 ? nullptr : bypassParam;
}

// The host's bypass on top of the parameter: the same path and glide as BYPASS on, and the
// parameter itself is left as the user set it.
void ShellProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypass = true;
    processBlock (buffer, midi);
    hostBypass = false;
}

juce::AudioProcessorEditor* ShellProcessor::createEditor()
{
    return new lw::ShellEditor (*this);
}

bool ShellProcessor::hasEditor() const { return true; }

// One program. It is called "Default" rather than left blank: VST3 validators reject a
// program without a name and hosts list the blank in their preset menus.
// An edition without presets has one program that does nothing; one with presets offers its
// factory presets as the host's programs.
int ShellProcessor::getNumPrograms() { return presetBank != nullptr ? presetBank->numPrograms() : 1; }
int ShellProcessor::getCurrentProgram() { return presetBank != nullptr ? presetBank->currentProgram() : 0; }

void ShellProcessor::setCurrentProgram (int index)
{
    // A host that selects the restored program again finds it current already (the framework's
    // wrappers then pass nothing on), so the user's changes since stay.
    if (presetBank != nullptr)
        presetBank->selectProgram (index);
}

// The parameter, the value the engine reads and the state tree all take the value, and no
// listener of the processor hears of it (so the VST3 wrapper reports nothing to the host). The
// tree's own listener finds its parameter at the value already and passes nothing on either.
bool ShellProcessor::setQuietly (juce::RangedAudioParameter& param, float plain)
{
    auto child = parameters.state.getChildWithProperty ("id", param.paramID);
    auto* raw = parameters.getRawParameterValue (param.paramID);
    if (! child.isValid() || raw == nullptr)
        return false;
    const auto normalised = param.convertTo0to1 (plain);
    param.setValue (normalised);
    const auto stored = param.convertFrom0to1 (param.getValue());
    raw->store (stored);
    child.setProperty ("value", stored, nullptr);
    return true;
}

// A program the host selected was applied quietly (see setCurrentProgram). A host that restores
// a project selects the saved program first and restores the state right after, in one go; the
// values it would have queued as edits from the program would then land after the restore and
// undo it, so a restore cancels this report (it brings its own values). Otherwise the host hears
// of the program's values here, on the audio thread, in the first block after the program:
// off the message thread the framework's VST3 wrapper hands each value to the host as this
// block's output parameter change, which the host takes into its own copy of the values and on
// to the controller, and never sends back as a change of its own. Each is the value as it
// stands after the host's changes that came with this very block, so what the host sent with or
// right after the program is what it hears back, and what it sends later comes after this.
// Told as edits from the message thread instead, a value would overtake one the host had
// queued for its next block and undo it; asked to read the values again ("values changed"), a
// host that tells its controller only when it next reads a value (Ardour) would take the
// controller's older values back. The framework's listeners take their locks here, once per
// program the host selects, as they do for each change the host sends while it plays; nothing
// is allocated.
void ShellProcessor::reportProgramValues()
{
    for (auto* param : presetParams)
        param->setValueNotifyingHost (param->getValue());
}

const juce::String ShellProcessor::getProgramName (int index)
{
    return presetBank != nullptr ? presetBank->programName (index) : juce::String ("Default");
}
void ShellProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessor::BusesProperties ShellProcessor::makeBuses (const ShellDescriptor& descriptor)
{
    BusesProperties buses;
    const auto stereo = juce::AudioChannelSet::stereo();

    if (descriptor.isMidiEffect)
        return buses;

    if (descriptor.isInstrument)
        return buses.withOutput ("Output", stereo, true);

    buses = buses.withInput ("Input", stereo, true).withOutput ("Output", stereo, true);

    if (descriptor.sideChain)
        buses = buses.withInput ("Sidechain", stereo, false);

    return buses;
}

bool ShellProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const bool outOk = out == mono || out == stereo;

    if (descriptor.isMidiEffect)
        return in.isDisabled() && out.isDisabled();

    if (descriptor.isInstrument)
        return outOk && in.isDisabled();

    if (! outOk || ! (in == out || (in == mono && out == stereo)))
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto side = layouts.getChannelSet (true, 1);
        return side.isDisabled() || side == mono || side == stereo;
    }

    return true;
}

void ShellProcessor::timerCallback()
{
    finiteGuard->tellTheHost();
    if (! prepared)
        return;

    auto current = snapshotValues();
    engine->update (current.data());

    const int latency = engine->latency();
    if (latency != getLatencySamples())
        setLatencySamples (latency);

    // The host has loaded and prepared the plug-in by now: have it read the values once more,
    // unless a value has moved or the host has selected a program since the plug-in was made.
    // A host may then hold a value of its own that its controller has not yet heard of (Ardour
    // tells the controller only when it next reads the value); reading the controller again it
    // would take the older value back and send it on.
    if (valuesMoved.load (std::memory_order_relaxed))
        dropHostValuesRefresh();
    else
        refreshHostValuesOnce();
}

} // namespace lw
