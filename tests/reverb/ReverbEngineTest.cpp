// The engine's cycle and the edition's adapter: chunking, the snap after start, the reports,
// the map from five values onto fifteen, and an audio path that allocates nothing.

#include "AllocationCounter.h"
#include "KestEngineFactory.h"
#include "LwKestEngine.h"
#include "ReverbRig.h"
#include "reverb/MurrLoopKernel.h"

#include <gtest/gtest.h>

namespace
{
using namespace murr::test;
using murr::Setting;

// The engine's steps lie on the frame's grid: every 128 samples counted from prepare, however
// the host cuts its blocks. A block that ends inside a step leaves it open for the next.
TEST (ReverbEngine, StepsFollowTheGridWhateverTheBlocks)
{
    auto held = std::make_unique<murr::Engine>(); // large: kept off the test's stack
    auto& e = *held;
    e.prepare (48000.0, 1000, 2);
    const auto v = fullDefaults();
    auto runBlock = [&] (int n) {
        juce::AudioBuffer<float> block (2, n);
        block.clear();
        e.process (block, v.data(), {});
    };
    struct Case { int block; long long steps; int inStep; };
    const Case cases[] = {
        { 1000, 8, 104 }, // seven steps and 104 samples of the eighth
        { 24, 8, 128 },   // the eighth closed
        { 1, 9, 1 },      // the ninth begun
        { 0, 9, 1 },      // an empty block changes nothing
        { 127, 9, 128 },
        { 300, 12, 44 },
    };
    for (const auto& c : cases)
    {
        if (c.block > 0)
            runBlock (c.block);
        EXPECT_EQ (e.chunksRun(), c.steps) << "after a block of " << c.block;
        EXPECT_EQ (e.lastChunkLength(), c.inStep) << "after a block of " << c.block;
    }
}

TEST (ReverbEngine, ResetBeforeStartDoesNothing)
{
    struct Exposed : murr::Engine { using murr::Engine::reset; };
    Exposed e;
    e.reset();
    EXPECT_EQ (e.flavourNow(), -1);
}

TEST (ReverbEngine, ReportsPublishedValues)
{
    Rig rig (48000.0, 256, Rig::Path::full);
    auto read = [&] {
        juce::DynamicObject o;
        rig.engine().report (o);
        return o.clone();
    };
    const auto first = read();
    EXPECT_EQ ((double) first->getProperty ("wet"), 0.0);
    EXPECT_EQ ((double) first->getProperty ("inp"), 0.0);
    EXPECT_NEAR ((double) first->getProperty ("rt"), 2.2, 1e-6);
    EXPECT_FALSE ((bool) first->getProperty ("holding"));

    auto v = fullDefaults();
    v[Setting::decay] = 5.0f;
    rig.run (noise (0.2, 48000.0, 0.5), v);
    const auto a = read(), b = read();
    EXPECT_GT ((double) a->getProperty ("wet"), 0.0);
    EXPECT_NEAR ((double) a->getProperty ("inp"), 0.5 / std::sqrt (3.0), 0.01); // RMS of uniform noise
    EXPECT_EQ ((double) a->getProperty ("rt"), 5.0);
    // Without a run call between them, two reports agree.
    EXPECT_EQ ((double) a->getProperty ("wet"), (double) b->getProperty ("wet"));
    EXPECT_EQ ((double) a->getProperty ("inp"), (double) b->getProperty ("inp"));
    // The frame's keys come first, the reverb's after them.
    EXPECT_EQ (a->getProperties().getName (0).toString(), "type");
}

TEST (KestAdapter, MapsTheEditionOntoTheHallDefaults)
{
    const auto map = lw::makeKestSettingMap();
    const auto defaults = fullDefaults();
    ASSERT_EQ (map.base.size(), defaults.size());

    std::vector<float> full (defaults.size());
    const float edition[5] = { 2.2f, 55.0f, 40.0f, 30.0f, 0.0f };
    map.apply (edition, full.data());
    for (size_t i = 0; i < full.size(); ++i)
        EXPECT_EQ (full[i], defaults[i]) << "setting " << i; // Hall is the default flavour too

    // Each edition value reaches its one full setting and nothing else.
    const int target[5] = { Setting::decay, Setting::size, Setting::damping, Setting::mix, Setting::bypass };
    const float moved[5] = { 7.5f, 90.0f, 70.0f, 64.0f, 1.0f };
    for (int e = 0; e < 5; ++e)
    {
        float values[5] = { 2.2f, 55.0f, 40.0f, 30.0f, 0.0f };
        values[e] = moved[e];
        map.apply (values, full.data());
        for (int i = 0; i < (int) full.size(); ++i)
            EXPECT_EQ (full[(size_t) i], i == target[e] ? moved[e] : defaults[(size_t) i]) << e << " -> " << i;
    }
}

TEST (KestAdapter, HandsTheMappedSettingsOn)
{
    auto engine = lw::makeKestEngineFactory()();
    auto& adapter = dynamic_cast<lw::KestEngine&> (*engine);
    EXPECT_NE (dynamic_cast<murr::Engine*> (&adapter.innerEngine()), nullptr);
    float values[5] = { 2.2f, 55.0f, 40.0f, 30.0f, 0.0f };
    EXPECT_NEAR (engine->tailSeconds (values), 2.96, 1e-6);
    values[0] = 10.0f;
    EXPECT_NEAR (engine->tailSeconds (values), 0.02 + 12.0 + 0.3, 1e-5);

    engine->prepare (48000.0, 256, 2);
    EXPECT_EQ (engine->latencyFor (values), 0);
    EXPECT_EQ (engine->latency(), 0);

    // Two engines from one factory are separate.
    auto factory = lw::makeKestEngineFactory();
    auto a = factory(), b = factory();
    EXPECT_NE (a.get(), b.get());

    // MIDI is not handed on: the buffer is left as it was.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    engine->processMidi (midi, 256, values, {});
    EXPECT_EQ (midi.getNumEvents(), 1);
}

TEST (ReverbAllocation, NothingIsAllocatedOutsideStart)
{
    const double fs = 48000.0;
    Rig rig (fs, 128, Rig::Path::full);
    auto v = fullDefaults();
    const auto input = noise (128.0 / fs, fs, 0.5);
    juce::AudioBuffer<float> block (2, 128);
    auto play = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                std::copy (input.begin(), input.end(), block.getWritePointer (c));
            rig.engine().setSideChain (nullptr, nullptr);
            rig.engine().process (block, v.data(), {});
        }
    };
    play (4);
    const auto defaults = fullDefaults();

    lw::test::AllocationCounter counter;
    for (int f = 0; f < 5; ++f)
    {
        v[Setting::flavour] = (float) f;
        play (8);
        v[Setting::size] = f * 25.0f;
        play (8);
    }
    v[Setting::hold] = 1.0f;
    play (8);
    v[Setting::decay] = 20.0f;
    v[Setting::hold] = 0.0f;
    play (8);
    // Silence until it sleeps, then a sound that wakes it.
    v = defaults; // same size: a copy, not an allocation
    v[Setting::decay] = 0.2f;
    for (int b = 0; b < 1000 && ! rig.reverb().isAsleep(); ++b)
    {
        block.clear();
        rig.engine().process (block, v.data(), {});
    }
    EXPECT_TRUE (rig.reverb().isAsleep());
    play (2);
    EXPECT_EQ (counter.count(), 0u);

    // The whole plug-in, with SIZE moving: parameters set as a host sets them (outside the
    // count), blocks processed inside it.
    Rig plugin (fs, 256);
    plugin.run (noise (0.1, fs, 0.5), Edition().values());
    auto& shell = *plugin.plugin();
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    std::size_t count = 0;
    for (float size : { 0.0f, 100.0f, 30.0f })
    {
        auto* param = shell.parameters.getParameter ("size");
        param->setValueNotifyingHost (param->convertTo0to1 (size));
        lw::test::AllocationCounter blocks;
        for (int b = 0; b < 40; ++b)
        {
            for (int c = 0; c < 2; ++c)
                std::copy (input.begin(), input.end(), buffer.getWritePointer (c));
            shell.processBlock (buffer, midi);
        }
        count += blocks.count();
    }
    EXPECT_EQ (count, 0u);
}

} // namespace

namespace
{
TEST (ReverbEngine, LengthsSlewLikeATapeMachine)
{
    const double fs = 48000;
    Rig rig (fs, 128, Rig::Path::full);
    auto v = fullDefaults();
    v[Setting::mod] = 0.0f;
    rig.run (noise (0.2, fs, 0.5), v);
    const auto& lines = rig.reverb().network().lines();
    // Without modulation every line reads at exactly its whole prime length.
    for (int j = 0; j < murr::numLines; ++j)
        EXPECT_EQ (lines.Dc[j], lines.Lt[j]) << j;

    double before[murr::numLines];
    for (int j = 0; j < murr::numLines; ++j)
        before[j] = lines.Lc[j];
    v[Setting::size] = 100.0f;
    rig.run (noise (128.0 / fs, fs, 0.5), v);
    for (int j = 0; j < murr::numLines; ++j)
    {
        const double moved = lines.Lc[j] - before[j];
        EXPECT_GE (moved, 0.002 * 128) << j;  // a pitch glide, no jump
        EXPECT_LE (moved, 0.5 * 128) << j;
        EXPECT_LT (lines.Lc[j], lines.Lt[j]) << j;
    }
    // Given time, every line arrives exactly.
    rig.run (noise (2.0, fs, 0.5), v);
    for (int j = 0; j < murr::numLines; ++j)
        EXPECT_EQ (lines.Lc[j], lines.Lt[j]) << j;
}
} // namespace

namespace
{
TEST (ReverbEngine, PiecesOfAStepOverShortLinesGiveTheSameResult)
{
    // Room at SIZE 0: its shortest line is 131 samples at 22.05 kHz, longer than a step, so a
    // step cut into pieces runs its loop in two parts; at 16 kHz it is 95, shorter, so the
    // pieces run sample by sample. Either way blocks of 37 give what whole steps give.
    auto v = fullDefaults();
    v[Setting::flavour] = 0.0f;
    v[Setting::size] = 0.0f;
    v[Setting::mix] = 100.0f;
    auto render = [&] (double fs, int blockSize) {
        auto held = std::make_unique<murr::Engine>();
        auto& e = *held;
        e.prepare (fs, 256, 2);
        std::vector<float> l ((size_t) (fs / 2), 0.0f), r ((size_t) (fs / 2), 0.0f);
        l[0] = 1.0f;
        r[0] = 0.5f;
        for (size_t o = 0; o < l.size(); o += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, l.size() - o);
            float* chans[] = { l.data() + o, r.data() + o };
            juce::AudioBuffer<float> block (chans, 2, n);
            e.process (block, v.data(), {});
        }
        return std::make_pair (l, r);
    };
    // With AVX-512 whole steps take the loop eight lines to a vector, parts four: to rounding.
    const bool eightWide = murr::levelBuilt (murr::LoopLevel::avx512) && murr::levelRuns (murr::LoopLevel::avx512);
    struct Case { double fs; bool inParts; };
    for (const Case c : { Case { 22050.0, true }, Case { 16000.0, false } })
    {
        const auto a = render (c.fs, 128), b = render (c.fs, 37);
        double peak = 0.0, worst = 0.0;
        for (size_t i = 0; i < a.first.size(); ++i)
        {
            peak = std::max (peak, (double) std::abs (a.first[i]));
            worst = std::max ({ worst, (double) std::abs (a.first[i] - b.first[i]), (double) std::abs (a.second[i] - b.second[i]) });
        }
        EXPECT_GT (peak, 0.01) << c.fs;
        EXPECT_LE (worst, c.inParts && eightWide ? 1e-7 * peak : 0.0) << c.fs;
    }
}
} // namespace

namespace
{
TEST (ReverbEngine, AfterMovesAndSleepSoundsLikeAFreshEngine)
{
    // The numbers the engine keeps from chunk to chunk (the chunk's shares of the way, the
    // damping ratio, the cut filters made for their corners) must follow every change: an
    // engine moved from other settings and another rate, once asleep, answers an impulse as
    // an engine that had the new settings from the start.
    const double fs = 48000;
    auto from = fullDefaults(), to = fullDefaults();
    for (auto* v : { &from, &to })
    {
        (*v)[Setting::mix] = 100.0f;
        (*v)[Setting::decay] = 0.2f;
        (*v)[Setting::mod] = 0.0f; // the modulation phase is the one thing that remembers time
    }
    from[Setting::damping] = 10.0f;
    from[Setting::lowcut] = 20.0f;
    from[Setting::highcut] = 20000.0f;
    to[Setting::damping] = 70.0f;
    to[Setting::lowcut] = 300.0f;
    to[Setting::highcut] = 5000.0f;

    const double rates[] = { 96000.0, fs };
    Rig moved (rates[0], 128, Rig::Path::full);
    for (double rate : rates)
    {
        moved.engine().prepare (rate, 128, 2);
        moved.engine().latencyFor (from.data());
        moved.run (noise (0.3, rate, 0.5), from);
    }
    moved.run (noise (0.3, fs, 0.5, 2), to);
    moved.run (silence (2.0, fs), to);
    ASSERT_TRUE (moved.reverb().isAsleep());

    Rig fresh (fs, 128, Rig::Path::full);
    const auto want = fresh.impulse (0.5, to), got = moved.impulse (0.5, to);
    double largest = 0.0;
    for (size_t i = 0; i < want.left.size(); ++i)
        largest = std::max ({ largest, std::abs ((double) want.left[i] - got.left[i]),
                              std::abs ((double) want.right[i] - got.right[i]) });
    EXPECT_LT (largest, 1e-6 * peakOf (want.left));
    EXPECT_GT (peakOf (want.left, 2400), 0.001);
}
} // namespace
