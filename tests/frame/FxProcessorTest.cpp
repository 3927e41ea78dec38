// The effect frame around test engines whose delay, output and records the tests control.

#include "AllocationCounter.h"

#include <LwFxProcessor.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
constexpr int mixAt = 0, outAt = 1, bypassAt = 2, extraAt = 3;

struct Settings
{
    std::array<float, 4> v { 100.0f, 0.0f, 0.0f, 0.0f };

    Settings& mix (float x) { v[mixAt] = x; return *this; }
    Settings& out (float x) { v[outAt] = x; return *this; }
    Settings& bypass (bool on) { v[bypassAt] = on ? 1.0f : 0.0f; return *this; }
    Settings& extra (float x) { v[extraAt] = x; return *this; }
    const float* data() const { return v.data(); }
};

/** A test engine: its wet signal is its input delayed by `delay` samples (what it also claims
    as its delay) and scaled per side; it can spoil one sample, and it records what it sees. */
class TestEngine : public lw::fx::Processor
{
public:
    TestEngine() : Processor (4, mixAt, outAt, bypassAt)
    {
        chunkSizes.reserve (8192);
        chunkPpq.reserve (8192);
        seenL.reserve (1 << 18);
        seenR.reserve (1 << 18);
        seenSideL.reserve (1 << 14);
        seenSideR.reserve (1 << 14);
    }

    // What the tests set.
    int delay = 0;
    double scaleL = 1.0, scaleR = 1.0;
    int badChunk = -1, badSample = 0;
    bool badOnRight = false;
    double badValue = 0.0;

    // What the engine saw.
    std::vector<int> chunkSizes;
    std::vector<double> chunkPpq, seenL, seenR, seenSideL, seenSideR;
    bool sawSide = false;
    int resets = 0, changes = 0, starts = 0;
    juce::String lastKey;
    juce::var lastValue, lastMessage;
    int setCalls = 0, messageCalls = 0;


protected:
    void start() override { ++starts; }
    void reset() override
    {
        ++resets;
        std::fill (ringL.begin(), ringL.end(), 0.0);
        std::fill (ringR.begin(), ringR.end(), 0.0);
    }
    int ownLatency() override { return delay; }
    void changed() override { ++changes; }

    void run (double* left, double* right, int count) override
    {
        const int chunk = (int) chunkSizes.size();
        record (chunkSizes, count);
        record (chunkPpq, host.ppq);
        sawSide = hasSide;
        for (int i = 0; i < count; ++i)
        {
            record (seenL, left[i]);
            record (seenR, right[i]);
            record (seenSideL, sideL[i]);
            record (seenSideR, sideR[i]);

            ringL[pos & mask] = left[i];
            ringR[pos & mask] = right[i];
            const int back = std::min (std::max (delay, 0), mask);
            left[i] = ringL[(pos - back) & mask] * scaleL;
            right[i] = ringR[(pos - back) & mask] * scaleR;
            ++pos;
        }
        if (chunk == badChunk)
            (badOnRight ? right : left)[badSample] = badValue;
    }

    void reportMore (juce::DynamicObject& out) override { out.setProperty ("extra", 1); }
    void setValue (const juce::String& key, const juce::var& value) override
    {
        ++setCalls;
        lastKey = key;
        lastValue = value;
    }
    void onMessage (const juce::var& msg) override
    {
        ++messageCalls;
        lastMessage = msg;
    }

private:
    // Records only while there is room, so the engine itself never allocates on the audio path.
    template <typename T, typename V>
    static void record (std::vector<T>& into, V value)
    {
        if (into.size() < into.capacity())
            into.push_back ((T) value);
    }

    static constexpr int mask = 131071;
    std::vector<double> ringL = std::vector<double> (mask + 1), ringR = std::vector<double> (mask + 1);
    int pos = 0;
};

struct Rig
{
    TestEngine engine;
    Settings settings;
    lw::HostInfo host;

    explicit Rig (double sampleRate = rate) { engine.prepare (sampleRate, 4096, 2); }

    /** Runs one block of `n` samples of `left` (and `right`, or `left` again) through the
        frame; returns the output channels. */
    std::vector<std::vector<float>> run (int channels, const std::vector<float>& left, const std::vector<float>* right = nullptr)
    {
        const int n = (int) left.size();
        juce::AudioBuffer<float> block (channels, n);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                block.setSample (ch, i, ch == 1 && right != nullptr ? (*right)[(size_t) i] : left[(size_t) i]);
        engine.process (block, settings.data(), host);
        std::vector<std::vector<float>> out ((size_t) channels);
        for (int ch = 0; ch < channels; ++ch)
            out[(size_t) ch].assign (block.getReadPointer (ch), block.getReadPointer (ch) + n);
        return out;
    }

    std::vector<float> runStereoLeft (const std::vector<float>& in) { return run (2, in)[0]; }

    juce::DynamicObject::Ptr report()
    {
        juce::DynamicObject::Ptr obj = new juce::DynamicObject();
        engine.report (*obj);
        return obj;
    }
};

std::vector<float> constant (int n, float v) { return std::vector<float> ((size_t) n, v); }

std::vector<float> noise (int n, unsigned seed)
{
    std::vector<float> x ((size_t) n);
    juce::Random random ((juce::int64) seed);
    for (auto& s : x)
        s = random.nextFloat() * 2.0f - 1.0f;
    return x;
}

double smooth (double s) { return s * s * (3.0 - 2.0 * s); }

// ---------------------------------------------------------------------------------------------

TEST (FrameChunks, BlockRunsInChunksOf128AndTheSongMovesOnAfterEach)
{
    struct Case { bool playing, hasPosition, moves; };
    for (const Case c : { Case { true, true, true }, Case { false, true, false }, Case { true, false, false } })
    {
        SCOPED_TRACE (testing::Message() << "playing " << c.playing << " position " << c.hasPosition);
        Rig rig;
        rig.host.playing = c.playing;
        rig.host.hasPosition = c.hasPosition;
        rig.host.ppq = 10.0;
        rig.host.bpm = 90.0;
        rig.run (2, constant (1000, 0.1f));

        EXPECT_EQ (rig.engine.chunkSizes, (std::vector<int> { 128, 128, 128, 128, 128, 128, 128, 104 }));
        ASSERT_EQ (rig.engine.chunkPpq.size(), 8u);
        for (size_t j = 0; j < 8; ++j)
            EXPECT_DOUBLE_EQ (rig.engine.chunkPpq[j], 10.0 + (c.moves ? 128.0 * (double) j / rate * 90.0 / 60.0 : 0.0)) << "chunk " << j;
    }
}

TEST (FrameChunks, ABlockEndingInsideAStepLeavesItForTheNextAndSettingsWaitForTheGrid)
{
    // Steps of 128 counted from prepare: a block of 1000 leaves the eighth step open at 104
    // samples. The next block closes it with the settings and the song position of that step,
    // and takes its own up only at the grid point inside it.
    Rig rig;
    rig.host.playing = rig.host.hasPosition = true;
    rig.host.bpm = 120.0;
    rig.host.ppq = 0.0;
    rig.run (2, constant (1000, 0.1f));
    EXPECT_EQ (rig.engine.changes, 1);

    rig.settings.mix (50.0f);
    rig.host.ppq = 7.0;
    rig.run (2, constant (24, 0.1f)); // ends exactly on the grid point
    EXPECT_EQ (rig.engine.changes, 1) << "taken up before the grid point";
    rig.run (2, constant (60, 0.1f));
    EXPECT_EQ (rig.engine.changes, 2);

    const std::vector<int> sizes { 128, 128, 128, 128, 128, 128, 128, 104, 24, 60 };
    EXPECT_EQ (rig.engine.chunkSizes, sizes);
    ASSERT_EQ (rig.engine.chunkPpq.size(), sizes.size());
    const double perSample = 120.0 / 60.0 / rate;
    EXPECT_DOUBLE_EQ (rig.engine.chunkPpq[8], 7 * 128 * perSample) << "the open step keeps its own position";
    EXPECT_DOUBLE_EQ (rig.engine.chunkPpq[9], 7.0) << "the next step starts at the host's position of its first sample";
}

TEST (FrameChunks, EmptyBlockIsLeftAloneAndTheNextRealBlockStillJumps)
{
    Rig rig;
    rig.settings.mix (30.0f);
    rig.engine.scaleL = rig.engine.scaleR = 0.0;
    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 64);
    rig.engine.process (noSamples, rig.settings.data(), rig.host);
    rig.engine.process (noChannels, rig.settings.data(), rig.host);
    EXPECT_TRUE (rig.engine.chunkSizes.empty());
    EXPECT_EQ (rig.engine.changes, 0);
    EXPECT_EQ ((int) rig.report()->getProperty ("span"), 0);

    // The first block that carries audio is still the first: MIX applies without glide.
    const auto out = rig.runStereoLeft (constant (128, 1.0f));
    EXPECT_FLOAT_EQ (out[0], 0.7f);
}

TEST (FrameChannels, MonoFeedsLeftToBothSidesWritesLeftAndMetersBoth)
{
    Rig rig;
    rig.engine.scaleR = 3.0; // the right output the block cannot carry
    const auto in = noise (300, 1);
    const auto out = rig.run (1, in);

    ASSERT_EQ (rig.engine.seenL.size(), in.size());
    EXPECT_EQ (rig.engine.seenL, rig.engine.seenR);
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_FLOAT_EQ (out[0][i], in[i]);

    float peakIn = 0.0f;
    for (float s : in)
        peakIn = std::max (peakIn, std::abs (s));
    const auto report = rig.report();
    EXPECT_FLOAT_EQ ((float) (double) report->getProperty ("outPk"), 3.0f * peakIn);
}

TEST (FrameChannels, ChannelsBeyondTheSecondAreNotTouched)
{
    Rig rig;
    rig.engine.scaleL = rig.engine.scaleR = 0.5;
    const auto out = rig.run (3, constant (200, 0.8f));
    EXPECT_FLOAT_EQ (out[0][150], 0.4f);
    EXPECT_FLOAT_EQ (out[1][150], 0.4f);
    EXPECT_FLOAT_EQ (out[2][150], 0.8f);
}

// Once the glides have settled, bypass leaves the delayed input at unity whatever MIX and
// OUTPUT say, and MIX 0 leaves the delayed input at the OUTPUT gain.
TEST (FrameMix, SettledBypassAndDryOnlyGiveTheDelayedInput)
{
    struct Case { bool bypass; float mix, outDb; double gain; };
    const Case cases[] = {
        { true, 50.0f, -12.0f, 1.0 },
        { true, 100.0f, 6.0f, 1.0 },
        { true, 0.0f, -24.0f, 1.0 },
        { false, 0.0f, 0.0f, 1.0 },
        { false, 0.0f, -6.0f, std::pow (10.0, -6.0 / 20.0) },
        { false, 0.0f, 12.0f, std::pow (10.0, 12.0 / 20.0) },
    };
    constexpr int delay = 37, block = 256;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bypass " << c.bypass << " mix " << c.mix << " out " << c.outDb);
        Rig rig;
        rig.engine.delay = delay;
        rig.engine.scaleL = -0.5; // a wet signal unlike the dry one
        rig.engine.scaleR = 2.0;
        rig.run (2, constant (block, 0.0f));

        rig.settings.bypass (c.bypass).mix (c.mix).out (c.outDb);
        const auto in = noise (block * 100, 2); // half a second: every glide has snapped
        const auto inR = noise (block * 100, 3);
        std::vector<float> outL, outR;
        for (int b = 0; b < 100; ++b)
        {
            const std::vector<float> l (in.begin() + b * block, in.begin() + (b + 1) * block);
            const std::vector<float> r (inR.begin() + b * block, inR.begin() + (b + 1) * block);
            const auto out = rig.run (2, l, &r);
            outL.insert (outL.end(), out[0].begin(), out[0].end());
            outR.insert (outR.end(), out[1].begin(), out[1].end());
        }
        for (size_t i = in.size() - block; i < in.size(); ++i)
        {
            EXPECT_NEAR (outL[i], in[i - delay] * c.gain, 1e-6 * c.gain);
            EXPECT_NEAR (outR[i], inR[i - delay] * c.gain, 1e-6 * c.gain);
        }
    }
}

TEST (FrameGlide, FirstBlockJumpsLaterChangesGlideWith20msAndSnap)
{
    Rig rig;
    rig.engine.scaleL = rig.engine.scaleR = 0.0; // silent wet: the output is (1 - mix) * gain
    rig.settings.mix (30.0f).out (-6.0f);
    const double g = std::pow (10.0, -6.0 / 20.0);

    const auto first = rig.runStereoLeft (constant (128, 1.0f));
    EXPECT_FLOAT_EQ (first.front(), (float) (0.7 * g));
    EXPECT_FLOAT_EQ (first.back(), (float) (0.7 * g));

    rig.settings.mix (80.0f);
    const double k = 1.0 - std::exp (-128.0 / (rate * 0.02));
    double expected = 0.3;
    int snapped = -1;
    for (int chunk = 0; chunk < 200 && snapped < 0; ++chunk)
    {
        const auto out = rig.runStereoLeft (constant (128, 1.0f));
        expected += (0.8 - expected) * k;
        if (std::abs (expected - 0.8) < 1e-5)
        {
            EXPECT_EQ (out.back(), (float) (0.2 * g)) << "chunk " << chunk;
            snapped = chunk;
        }
        else
        {
            EXPECT_NEAR (out.back(), (1.0 - expected) * g, 1e-6) << "chunk " << chunk;
            EXPECT_NE (out.back(), (float) (0.2 * g)) << "chunk " << chunk;
        }
        // Within the chunk the mix moves on sample by sample, never overshooting.
        EXPECT_GE (out.front(), out.back());
    }
    ASSERT_GT (snapped, 0);
    const auto after = rig.runStereoLeft (constant (128, 1.0f));
    EXPECT_EQ (after.front(), (float) (0.2 * g));
}

// A change of the engine's delay while running: the gate closes over 10 ms (four chunks of
// 128 at 48 kHz), the switch chunk is silent and resets the engine, the output stays shut
// until the new delay is covered, then the gate opens over another four chunks.
TEST (FrameLatencyGate, DelayChangeClosesSwitchesWaitsAndOpens)
{
    struct Case { int newDelay, shutChunks; };
    for (const Case c : { Case { 100, 1 }, Case { 1000, 8 } })
    {
        SCOPED_TRACE (testing::Message() << "delay " << c.newDelay);
        Rig rig;
        for (int i = 0; i < 10; ++i) // enough history for the engine's longer delay
            EXPECT_FLOAT_EQ (rig.runStereoLeft (constant (128, 1.0f)).back(), 1.0f);
        rig.report();

        const double step = 128.0 / (rate * 0.010);
        const int resetsBefore = rig.engine.resets;
        rig.engine.delay = c.newDelay;

        for (int j = 1; j <= 4; ++j) // closing
        {
            const auto out = rig.runStereoLeft (constant (128, 1.0f));
            EXPECT_NEAR (out.back(), smooth (std::max (1.0 - j * step, 0.0)), 1e-6) << "closing " << j;
            EXPECT_EQ ((int) rig.report()->getProperty ("latency"), 0);
        }
        EXPECT_EQ (rig.engine.resets, resetsBefore);

        for (int j = 0; j < c.shutChunks; ++j) // switched, shut
        {
            const auto out = rig.runStereoLeft (constant (128, 1.0f));
            for (float s : out)
                ASSERT_EQ (s, 0.0f) << "shut chunk " << j;
            EXPECT_EQ ((int) rig.report()->getProperty ("latency"), c.newDelay);
        }
        EXPECT_EQ (rig.engine.resets, resetsBefore + 1);

        for (int j = 1; j <= 4; ++j) // opening
        {
            const auto out = rig.runStereoLeft (constant (128, 1.0f));
            EXPECT_NEAR (out.back(), smooth (std::min (j * step, 1.0)), 1e-6) << "opening " << j;
        }
        EXPECT_FLOAT_EQ (rig.runStereoLeft (constant (128, 1.0f)).front(), 1.0f);
        EXPECT_EQ (rig.engine.latency(), c.newDelay);
    }
}

TEST (FrameLatency, DelayIsHeldToTheDryLine)
{
    struct Case { int asked, used; };
    for (const Case c : { Case { 200000, 126976 }, Case { -5, 0 }, Case { 300, 300 } })
    {
        SCOPED_TRACE (testing::Message() << "asked " << c.asked);
        Rig rig;
        rig.engine.delay = c.asked;
        rig.settings.mix (0.0f);
        EXPECT_EQ (rig.engine.latencyFor (rig.settings.data()), c.used);
        EXPECT_EQ (rig.engine.latency(), c.used);

        // The first chunk takes the delay at once; an impulse comes out exactly that late.
        constexpr int block = 4096;
        int foundAt = -1;
        float foundValue = 0.0f;
        for (int b = 0; b < 32 && foundAt < 0; ++b)
        {
            auto in = constant (block, 0.0f);
            if (b == 0)
                in[0] = 1.0f;
            const auto out = rig.runStereoLeft (in);
            for (int i = 0; i < block && foundAt < 0; ++i)
                if (out[(size_t) i] != 0.0f)
                {
                    foundAt = b * block + i;
                    foundValue = out[(size_t) i];
                }
        }
        EXPECT_EQ (foundAt, c.used);
        EXPECT_FLOAT_EQ (foundValue, 1.0f);
        EXPECT_EQ ((int) rig.report()->getProperty ("latency"), c.used);
    }
}

TEST (FrameInput, InputAndSideChainAreCleaned)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float in; double seen; };
    for (const Case c : { Case { nan, 0.0 }, Case { 100.0f, 64.0 }, Case { -inf, -64.0 },
                          Case { 1e-21f, 0.0 }, Case { -0.25f, -0.25 } })
    {
        SCOPED_TRACE (testing::Message() << "input " << c.in);
        Rig rig;
        const auto in = constant (128, c.in);
        rig.engine.setSideChain (in.data(), nullptr); // no right side: left on both
        rig.run (2, in);

        EXPECT_TRUE (rig.engine.sawSide);
        for (const auto* seen : { &rig.engine.seenL, &rig.engine.seenR, &rig.engine.seenSideL, &rig.engine.seenSideR })
        {
            ASSERT_EQ (seen->size(), 128u);
            EXPECT_EQ (seen->front(), c.seen);
            EXPECT_EQ (seen->back(), c.seen);
        }
        EXPECT_FLOAT_EQ ((float) (double) rig.report()->getProperty ("inPk"), (float) std::abs (c.seen));

        // The side-chain pointers last for one block only.
        rig.run (2, constant (128, 0.5f));
        EXPECT_FALSE (rig.engine.sawSide);
        EXPECT_EQ (rig.engine.seenSideL.back(), 0.0);
        EXPECT_EQ (rig.engine.seenSideR.back(), 0.0);
    }
}

TEST (FrameGuard, BrokenOutputSilencesTheSampleAndResetsTheEngine)
{
    struct Case { double value; bool onRight; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case c : { Case { nan, false }, Case { 1e9, false }, Case { -1e9, true },
                          Case { -std::numeric_limits<double>::infinity(), true } })
    {
        SCOPED_TRACE (testing::Message() << "output " << c.value << (c.onRight ? " right" : " left"));
        Rig rig;
        rig.engine.badChunk = 1;
        rig.engine.badSample = 5;
        rig.engine.badOnRight = c.onRight;
        rig.engine.badValue = c.value;

        const auto in = constant (128, 0.5f);
        rig.run (2, in);
        const int resetsBefore = rig.engine.resets;
        const auto broken = rig.run (2, in);
        for (size_t i = 0; i < 128; ++i)
        {
            const float want = i == 5 ? 0.0f : 0.5f;
            EXPECT_EQ (broken[0][i], want) << i;
            EXPECT_EQ (broken[1][i], want) << i;
        }
        EXPECT_EQ (rig.engine.resets, resetsBefore + 1);
        EXPECT_FLOAT_EQ ((float) (double) rig.report()->getProperty ("outPk"), 0.5f);

        const auto next = rig.run (2, in);
        for (size_t i = 0; i < 128; ++i)
        {
            EXPECT_EQ (next[0][i], 0.5f);
            EXPECT_EQ (next[1][i], 0.5f);
        }
        EXPECT_EQ (rig.engine.resets, resetsBefore + 1);
    }
}

// The chunk's loops take whole vectors of samples and then what is left one by one; a chunk of
// seven has both on every processor, so each of its samples is cleaned and guarded alone.
TEST (FrameChunkLoops, EverySampleOfAShortChunkIsCleanedAndGuarded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr int n = 7;
    for (int at = 0; at < n; ++at)
    {
        SCOPED_TRACE (testing::Message() << "sample " << at);
        for (const float bad : { nan, 100.0f })
        {
            Rig rig;
            auto in = constant (n, 0.25f);
            in[(size_t) at] = bad;
            rig.run (2, in);
            for (const auto* seen : { &rig.engine.seenL, &rig.engine.seenR })
                for (int i = 0; i < n; ++i)
                    EXPECT_EQ ((*seen)[(size_t) i], i != at ? 0.25 : bad == 100.0f ? 64.0 : 0.0) << i;
            EXPECT_FLOAT_EQ ((float) (double) rig.report()->getProperty ("inPk"), bad == 100.0f ? 64.0f : 0.25f);
        }

        for (const bool onRight : { false, true })
        {
            Rig rig;
            rig.engine.badChunk = 0;
            rig.engine.badSample = at;
            rig.engine.badOnRight = onRight;
            rig.engine.badValue = std::numeric_limits<double>::infinity();
            const auto out = rig.run (2, constant (n, 0.5f));
            for (int i = 0; i < n; ++i)
            {
                EXPECT_EQ (out[0][(size_t) i], i == at ? 0.0f : 0.5f) << i;
                EXPECT_EQ (out[1][(size_t) i], i == at ? 0.0f : 0.5f) << i;
            }
            EXPECT_FLOAT_EQ ((float) (double) rig.report()->getProperty ("outPk"), 0.5f);
        }
    }
}

TEST (FrameReport, KeysComeInOrderAndReadingStartsTheCountersAgain)
{
    Rig rig;
    rig.engine.scaleL = rig.engine.scaleR = 2.0;
    rig.run (2, constant (300, 0.5f));

    const auto first = rig.report();
    juce::StringArray keys;
    for (const auto& property : first->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "type,inPk,outPk,latency,load,overruns,sr,live,span,extra");

    const auto& props = first->getProperties();
    EXPECT_EQ (props["type"].toString(), "meter");
    EXPECT_TRUE (props["inPk"].isDouble());
    EXPECT_DOUBLE_EQ ((double) props["inPk"], 0.5);
    EXPECT_DOUBLE_EQ ((double) props["outPk"], 1.0);
    EXPECT_TRUE (props["latency"].isInt());
    EXPECT_EQ ((int) props["overruns"], 0);
    EXPECT_TRUE (props["sr"].isDouble());
    EXPECT_DOUBLE_EQ ((double) props["sr"], rate);
    EXPECT_TRUE (props["live"].isBool());
    EXPECT_TRUE ((bool) props["live"]);
    EXPECT_TRUE (props["span"].isInt());
    EXPECT_EQ ((int) props["span"], 300);

    const auto second = rig.report();
    EXPECT_FALSE ((bool) second->getProperty ("live"));
    EXPECT_EQ ((int) second->getProperty ("span"), 0);
    EXPECT_EQ ((double) second->getProperty ("inPk"), 0.0);
    EXPECT_EQ ((double) second->getProperty ("outPk"), 0.0);
}

TEST (FrameReport, LoadIsWorkedOutOnceASecondOfAudioHasGathered)
{
    Rig rig;
    const auto block = noise (480, 4);
    for (int b = 0; b < 90; ++b)
        rig.run (2, block);
    EXPECT_EQ ((double) rig.report()->getProperty ("load"), 0.0);
    for (int b = 0; b < 20; ++b)
        rig.run (2, block);
    const double load = rig.report()->getProperty ("load");
    EXPECT_GT (load, 0.0);
    EXPECT_LT (load, 1.0);
}

TEST (FrameMessage, SetReachesSetValueEverythingElseOnMessage)
{
    struct Case { const char* json; bool isSet; const char* key; juce::var value; };
    const Case cases[] = {
        { R"({"type":"set","k":"x","v":3})", true, "x", 3 },
        { R"({"type":"set","k":"size","v":"big"})", true, "size", "big" },
        { R"({"type":"set","v":true})", true, "", true },
        { R"({"k":"x","v":3})", false, "", {} },
        { R"({"type":"other","k":"x"})", false, "", {} },
        { R"(5)", false, "", {} },
        { R"(["set"])", false, "", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        TestEngine engine;
        const juce::var msg = juce::JSON::parse (juce::String (c.json));
        engine.message (msg);
        EXPECT_EQ (engine.setCalls, c.isSet ? 1 : 0);
        EXPECT_EQ (engine.messageCalls, c.isSet ? 0 : 1);
        if (c.isSet)
        {
            EXPECT_EQ (engine.lastKey, juce::String (c.key));
            EXPECT_TRUE (engine.lastValue.equalsWithSameType (c.value));
        }
        else
        {
            EXPECT_TRUE (engine.lastMessage.equals (msg));
        }
    }
}

TEST (FrameAudioThread, ProcessDoesNotAllocate)
{
    Rig rig;
    const auto in = noise (512, 5);
    juce::AudioBuffer<float> block (2, 512);
    rig.engine.badChunk = 30; // a broken chunk on the way
    rig.host.playing = rig.host.hasPosition = true;

    lw::test::AllocationCounter scope;
    for (int b = 0; b < 60; ++b)
    {
        if (b == 10)
            rig.settings.mix (40.0f).out (-3.0f); // glides
        if (b == 20)
            rig.engine.delay = 700; // the gate
        if (b == 40)
            rig.settings.bypass (true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, in.data(), 512);
        rig.engine.setSideChain (in.data(), in.data());
        rig.engine.process (block, rig.settings.data(), rig.host);
    }
    EXPECT_EQ (scope.count(), 0u);

    // The counter itself sees an allocation, so the zero above means something.
    lw::test::AllocationCounter probe;
    juce::DynamicObject::Ptr allocated = new juce::DynamicObject();
    EXPECT_GT (probe.count(), 0u);
}

} // namespace
