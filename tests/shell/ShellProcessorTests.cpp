// The shell processor against test engines: construction, layouts, the block path (mono feed,
// dry ring, bypass crossfade, sanitising, meters), host capture, latency, tail, the optional
// MIDI and side-chain paths, and the face's text.

#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lw::test;
using lw::ShellProcessor;
using Set = juce::AudioChannelSet;

namespace
{
    const float infinity = std::numeric_limits<float>::infinity();
    const float notANumber = std::numeric_limits<float>::quiet_NaN();

    auto shellBypass = descriptorWith ([] (lw::ShellDescriptor& d) { d.engineHandlesBypass = false; });
    auto engineBypass = descriptorWith ([] (lw::ShellDescriptor& d) { d.engineHandlesBypass = true; });
}

TEST (ShellConstruction, EmptyFactoryFails)
{
    auto noFactory = descriptorWith ([] (lw::ShellDescriptor& d) { d.engineFactory = nullptr; });
    EXPECT_THROW (ShellProcessor processor (noFactory), std::bad_function_call);
}

TEST (ShellConstruction, BypassParameterOnlyForASwitchRow)
{
    ShellProcessor normal (makeTestDescriptor);
    EXPECT_EQ (normal.getBypassParameter(), normal.parameters.getParameter ("bypass"));

    ShellProcessor unknown (descriptorWith ([] (lw::ShellDescriptor& d) { d.bypassId = "nope"; }));
    EXPECT_EQ (unknown.getBypassParameter(), nullptr);
    EXPECT_EQ (unknown.paramIndex ("nope"), -1);
    EXPECT_EQ (unknown.parameters.getParameter ("nope"), nullptr);

    ShellProcessor numberRow (descriptorWith ([] (lw::ShellDescriptor& d) { d.bypassId = "mix"; }));
    EXPECT_EQ (numberRow.getBypassParameter(), nullptr);
}

TEST (ShellConstruction, OneProgramNamedDefault)
{
    ShellProcessor p (makeTestDescriptor);
    EXPECT_EQ (p.getName(), JucePlugin_Name);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");

    p.setCurrentProgram (3);
    p.changeProgramName (0, "Mine");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_TRUE (p.hasEditor());
}

TEST (ShellBuses, FlagsChooseBusesAndMidi)
{
    struct Case
    {
        const char* what;
        std::function<void (lw::ShellDescriptor&)> change;
        int inputs, outputs;
        bool midiIn, midiOut;
    };
    const Case cases[] = {
        { "effect", [] (lw::ShellDescriptor&) {}, 1, 1, false, false },
        { "side chain", [] (lw::ShellDescriptor& d) { d.sideChain = true; }, 2, 1, false, false },
        { "wants MIDI", [] (lw::ShellDescriptor& d) { d.wantsMidi = true; }, 1, 1, true, false },
        { "instrument", [] (lw::ShellDescriptor& d) { d.isInstrument = true; }, 0, 1, true, false },
        { "MIDI effect", [] (lw::ShellDescriptor& d) { d.isMidiEffect = true; }, 0, 0, true, true },
    };

    for (const auto& c : cases)
    {
        ShellProcessor p (descriptorWith (c.change));
        EXPECT_EQ (p.getBusCount (true), c.inputs) << c.what;
        EXPECT_EQ (p.getBusCount (false), c.outputs) << c.what;
        EXPECT_EQ (p.acceptsMidi(), c.midiIn) << c.what;
        EXPECT_EQ (p.producesMidi(), c.midiOut) << c.what;
        EXPECT_EQ (p.isMidiEffect(), c.midiOut) << c.what;

        if (c.outputs > 0)
        {
            EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
            EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), Set::stereo());
        }
        if (c.inputs > 0)
        {
            EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
        }
        if (c.inputs > 1)
        {
            EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
            EXPECT_FALSE (p.getBus (true, 1)->isEnabledByDefault());
        }
    }
}

TEST (ShellBuses, LayoutsAcceptedAndRefused)
{
    auto layout = [] (std::initializer_list<Set> ins, std::initializer_list<Set> outs)
    {
        juce::AudioProcessor::BusesLayout l;
        for (auto s : ins) l.inputBuses.add (s);
        for (auto s : outs) l.outputBuses.add (s);
        return l;
    };

    struct Case { const char* what; std::function<void (lw::ShellDescriptor&)> change; juce::AudioProcessor::BusesLayout l; bool ok; };
    const auto none = [] (lw::ShellDescriptor&) {};
    const auto side = [] (lw::ShellDescriptor& d) { d.sideChain = true; };
    const auto inst = [] (lw::ShellDescriptor& d) { d.isInstrument = true; };
    const auto midiFx = [] (lw::ShellDescriptor& d) { d.isMidiEffect = true; };
    const Case cases[] = {
        { "stereo to stereo", none, layout ({ Set::stereo() }, { Set::stereo() }), true },
        { "mono to mono", none, layout ({ Set::mono() }, { Set::mono() }), true },
        { "mono to stereo", none, layout ({ Set::mono() }, { Set::stereo() }), true },
        { "stereo to mono", none, layout ({ Set::stereo() }, { Set::mono() }), false },
        { "input off", none, layout ({ Set::disabled() }, { Set::stereo() }), false },
        { "output off", none, layout ({ Set::stereo() }, { Set::disabled() }), false },
        { "surround", none, layout ({ Set::create5point1() }, { Set::create5point1() }), false },
        { "side chain off", side, layout ({ Set::stereo(), Set::disabled() }, { Set::stereo() }), true },
        { "side chain mono", side, layout ({ Set::stereo(), Set::mono() }, { Set::stereo() }), true },
        { "side chain surround", side, layout ({ Set::stereo(), Set::create5point1() }, { Set::stereo() }), false },
        { "instrument stereo", inst, layout ({}, { Set::stereo() }), true },
        { "instrument with input", inst, layout ({ Set::stereo() }, { Set::stereo() }), false },
        { "MIDI effect without audio", midiFx, layout ({}, {}), true },
        { "MIDI effect with audio", midiFx, layout ({}, { Set::stereo() }), false },
    };

    for (const auto& c : cases)
    {
        ShellProcessor p (descriptorWith (c.change));
        EXPECT_EQ (p.checkBusesLayoutSupported (c.l), c.ok) << c.what;
    }
}

TEST (ShellBlock, MonoInputFeedsBothSides)
{
    ShellProcessor p (makeTestDescriptor);
    prepare (p, 48000.0, 64, Set::mono(), Set::stereo());

    run (p, 2, 64, [] (int c, int i) { return c == 0 ? (float) i : 99.0f; });

    auto& e = testEngineOf (p);
    ASSERT_EQ (e.lastChannels, 2);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (e.inputSeenR[(size_t) i], (float) i);
}

TEST (ShellBlock, DryRingDelaysByEngineLatencyAcrossBlockSizes)
{
    // The shell's own bypass, on from the start: the output is the dry path alone.
    auto withLatency = descriptorWith ([] (lw::ShellDescriptor& d)
    {
        d.engineFactory = []
        {
            auto e = std::make_unique<TestEngine>();
            e->latencySamples = 37;
            e->output = TestEngine::Output::constant;
            return e;
        };
    });
    ShellProcessor p (withLatency);
    setPlain (p, "bypass", 1.0f);
    prepare (p, 48000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 37);

    int t = 0;
    std::vector<float> outL, outR;
    for (int size : { 7, 64, 3, 37, 1, 200, 512, 5 })
    {
        const auto out = run (p, 2, size, [t] (int c, int i) { return (float) (t + i + 1) * (c == 0 ? 1.0f : -1.0f); });
        for (int i = 0; i < size; ++i)
        {
            outL.push_back (out.getSample (0, i));
            outR.push_back (out.getSample (1, i));
        }
        t += size;
    }

    for (int i = 0; i < t; ++i)
    {
        const float expected = i < 37 ? 0.0f : (float) (i - 37 + 1);
        ASSERT_EQ (outL[(size_t) i], expected) << i;
        ASSERT_EQ (outR[(size_t) i], -expected) << i;
    }
}

TEST (ShellBlock, BypassOnAtPrepareGlidesFromDryToEngine)
{
    // Input 1, engine 0.25: the output starts at the dry input and reaches the engine's
    // output 20 ms later (960 samples at 48 kHz) when the shell does the bypass. An engine that
    // does its own gets no crossfade from the shell: its output from the first sample.
    for (auto maker : { engineBypass, shellBypass })
    {
        if (maker().engineHandlesBypass)
        {
            auto d = maker();
            d.engineFactory = []
            {
                auto e = std::make_unique<TestEngine>();
                e->output = TestEngine::Output::constant;
                return e;
            };
            ShellProcessor p ([d] { return d; });
            setPlain (p, "bypass", 1.0f);
            prepare (p, 48000.0, 2048);
            const auto out = run (p, 2, 2048, [] (int, int) { return 1.0f; });
            for (int i = 0; i < 2048; ++i)
                ASSERT_FLOAT_EQ (out.getSample (0, i), 0.25f) << i;
            continue;
        }
        auto constant = [maker]
        {
            auto d = maker();
            d.engineFactory = []
            {
                auto e = std::make_unique<TestEngine>();
                e->output = TestEngine::Output::constant;
                return e;
            };
            return d;
        };

        ShellProcessor p (constant);
        setPlain (p, "bypass", 1.0f);
        prepare (p, 48000.0, 2048);
        setPlain (p, "bypass", 0.0f);   // the shell glides out of its own bypass

        const auto out = run (p, 2, 2048, [] (int, int) { return 1.0f; });
        const float step = 1.0f / (48000.0f * 0.02f);
        EXPECT_NEAR (out.getSample (0, 0), (1.0f - step) + step * 0.25f, 1.0e-6f);
        EXPECT_NEAR (out.getSample (1, 479), 0.625f, 2.0e-3f);
        for (int i = 1; i < 2048; ++i)
            ASSERT_LE (out.getSample (0, i), out.getSample (0, i - 1)) << i;
        EXPECT_NEAR (out.getSample (0, 958), 0.25f + 0.75f * step, 1.0e-4f);
        EXPECT_FLOAT_EQ (out.getSample (0, 962), 0.25f);
        EXPECT_FLOAT_EQ (out.getSample (1, 2047), 0.25f);
    }

    // With BYPASS off the engine's output comes from the first sample.
    auto constantEngine = descriptorWith ([] (lw::ShellDescriptor& d)
    {
        d.engineHandlesBypass = true;
        d.engineFactory = []
        {
            auto e = std::make_unique<TestEngine>();
            e->output = TestEngine::Output::constant;
            return e;
        };
    });
    ShellProcessor off (constantEngine);
    prepare (off, 48000.0, 256);
    EXPECT_FLOAT_EQ (run (off, 2, 256, [] (int, int) { return 1.0f; }).getSample (0, 0), 0.25f);
}

TEST (ShellBlock, ShellBypassGlidesToDryAndEngineBypassNeverDoes)
{
    for (auto maker : { shellBypass, engineBypass })
    {
        auto silent = [maker]
        {
            auto d = maker();
            d.engineFactory = []
            {
                auto e = std::make_unique<TestEngine>();
                e->output = TestEngine::Output::silence;
                return e;
            };
            return d;
        };
        ShellProcessor p (silent);
        prepare (p, 48000.0, 1024);
        run (p, 2, 1024, [] (int, int) { return 0.5f; });

        setPlain (p, "bypass", 1.0f);
        const auto out = run (p, 2, 1024, [] (int, int) { return 0.5f; });

        if (maker().engineHandlesBypass)
        {
            EXPECT_EQ (out.getSample (0, 1023), 0.0f);
        }
        else
        {
            EXPECT_NEAR (out.getSample (0, 479), 0.25f, 1.0e-3f);
            EXPECT_FLOAT_EQ (out.getSample (0, 1023), 0.5f);
        }
    }
}

TEST (ShellBlock, NonFiniteInputAndOutputBecomeSilence)
{
    // Engine passes its input through: the NaN and infinities reach the output stage.
    ShellProcessor through (makeTestDescriptor);
    prepare (through, 48000.0, 64);
    auto bad = [] (int c, int i) { return i % 4 == 0 ? notANumber : i % 4 == 1 ? (c ? -infinity : infinity) : 0.5f; };
    const auto out = run (through, 2, 64, bad);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (out.getSample (c, i), i % 4 < 2 ? 0.0f : 0.5f) << c << "/" << i;
    EXPECT_TRUE (std::isfinite (through.rms.load()));
    EXPECT_FLOAT_EQ (through.peak.load(), 0.5f);

    // The dry path sees 0 in their place.
    ShellProcessor dry (shellBypass);
    setPlain (dry, "bypass", 1.0f);
    prepare (dry, 48000.0, 64);
    testEngineOf (dry).output = TestEngine::Output::nonFinite;
    const auto dryOut = run (dry, 2, 64, bad);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (dryOut.getSample (0, i), i % 4 < 2 ? 0.0f : 0.5f) << i;
}

// The output loops take whole vectors of samples and then what is left one by one: blocks of
// these lengths have every mix of the two, in one channel and in two.
TEST (ShellBlock, EverySampleOfOddBlocksIsSilencedWhenNotFiniteAndMetered)
{
    for (const int channels : { 1, 2 })
        for (const int n : { 1, 3, 5, 12, 13, 29 })
        {
            SCOPED_TRACE (testing::Message() << channels << " channels of " << n);
            ShellProcessor p (makeTestDescriptor);
            prepare (p, 48000.0, 32, channels == 1 ? Set::mono() : Set::stereo(), channels == 1 ? Set::mono() : Set::stereo());
            auto in = [n] (int c, int i) { return i % 3 == c ? notANumber : i == n - 1 ? -0.75f : 0.5f; };
            const auto out = run (p, channels, n, in);
            double sum = 0.0;
            float largest = 0.0f;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float want = i % 3 == c ? 0.0f : i == n - 1 ? -0.75f : 0.5f;
                    ASSERT_EQ (out.getSample (c, i), want) << c << "/" << i;
                    sum += (double) want * want;
                    largest = std::max (largest, std::abs (want));
                }
            EXPECT_FLOAT_EQ (p.rms.load(), (float) std::sqrt (sum / (n * channels)));
            EXPECT_EQ (p.peak.load(), largest);
        }
}

TEST (ShellBlock, EmptyBlocksChangeNothing)
{
    ShellProcessor p (makeTestDescriptor);
    prepare (p, 48000.0, 128);
    run (p, 2, 128, [] (int, int i) { return i == 5 ? -0.8f : 0.1f; });
    const float peak = p.peak.load(), rms = p.rms.load();
    auto& e = testEngineOf (p);
    const int calls = e.processCalls;
    EXPECT_FLOAT_EQ (peak, 0.8f);

    run (p, 2, 0, [] (int, int) { return 1.0f; });
    juce::AudioBuffer<float> noChannels (0, 128);
    juce::MidiBuffer midi;
    p.processBlock (noChannels, midi);

    EXPECT_EQ (e.processCalls, calls);
    EXPECT_EQ (p.peak.load(), peak);
    EXPECT_EQ (p.rms.load(), rms);
}

TEST (ShellBlock, BlockLargerThanPreparedIsProcessedWhole)
{
    ShellProcessor p (shellBypass);
    setPlain (p, "bypass", 1.0f);
    prepare (p, 48000.0, 512);

    const auto out = run (p, 2, 2048, [] (int c, int i) { return (float) i + 0.5f * c; });
    EXPECT_EQ (testEngineOf (p).lastSamples, 2048);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (out.getSample (1, i), (float) i + 0.5f);
}

TEST (ShellBlock, MetersCoverBlocksUntilTaken)
{
    ShellProcessor p (makeTestDescriptor);
    prepare (p, 48000.0, 100);
    run (p, 2, 100, [] (int, int i) { return i == 10 ? 0.9f : 0.0f; });
    run (p, 2, 100, [] (int, int) { return 0.5f; });

    EXPECT_FLOAT_EQ (p.peak.exchange (0.0f), 0.9f);   // the larger of both blocks
    EXPECT_FLOAT_EQ (p.rms.load(), 0.5f);            // the last block only

    run (p, 1, 100, [] (int, int) { return 0.25f; });
    EXPECT_FLOAT_EQ (p.peak.load(), 0.25f);
}

TEST (ShellHost, CaptureKeepsImplausibleAnswersOut)
{
    using Info = juce::AudioPlayHead::PositionInfo;
    struct Case
    {
        const char* what;
        std::function<void (Info&)> set;
        double bpm;
        bool hasBpm, playing, hasPos;
        double ppq;
        int beats, unit;
    };
    const Case cases[] = {
        { "tempo, position, metre", [] (Info& i) { i.setBpm (140.0); i.setIsPlaying (true); i.setPpqPosition (12.5); i.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 8 }); }, 140.0, true, true, true, 12.5, 3, 8 },
        { "tempo 0.5", [] (Info& i) { i.setBpm (0.5); }, 120.0, false, false, false, 0.0, 4, 4 },
        { "tempo 1", [] (Info& i) { i.setBpm (1.0); }, 120.0, false, false, false, 0.0, 4, 4 },
        { "tempo infinite", [] (Info& i) { i.setBpm (std::numeric_limits<double>::infinity()); }, 120.0, false, false, false, 0.0, 4, 4 },
        { "position infinite", [] (Info& i) { i.setPpqPosition (std::numeric_limits<double>::infinity()); }, 120.0, false, false, false, 0.0, 4, 4 },
        { "position NaN", [] (Info& i) { i.setPpqPosition (std::nan ("")); }, 120.0, false, false, false, 0.0, 4, 4 },
        { "metre 7/12", [] (Info& i) { i.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 12 }); }, 120.0, false, false, false, 0.0, 4, 4 },
        { "metre 65/4", [] (Info& i) { i.setTimeSignature (juce::AudioPlayHead::TimeSignature { 65, 4 }); }, 120.0, false, false, false, 0.0, 4, 4 },
        { "metre 0/4", [] (Info& i) { i.setTimeSignature (juce::AudioPlayHead::TimeSignature { 0, 4 }); }, 120.0, false, false, false, 0.0, 4, 4 },
        { "metre 64/32", [] (Info& i) { i.setTimeSignature (juce::AudioPlayHead::TimeSignature { 64, 32 }); }, 120.0, false, false, false, 0.0, 64, 32 },
    };

    for (const auto& c : cases)
    {
        ShellProcessor p (makeTestDescriptor);
        FakePlayHead head;
        Info info;
        c.set (info);
        head.position = info;
        p.setPlayHead (&head);
        prepare (p, 48000.0, 32);
        run (p, 2, 32, [] (int, int) { return 0.0f; });

        const auto& h = testEngineOf (p).lastHost;
        EXPECT_EQ (h.bpm, c.bpm) << c.what;
        EXPECT_EQ (h.hasBpm, c.hasBpm) << c.what;
        EXPECT_EQ (h.playing, c.playing) << c.what;
        EXPECT_EQ (h.hasPosition, c.hasPos) << c.what;
        EXPECT_EQ (h.ppq, c.ppq) << c.what;
        EXPECT_EQ (h.barBeats, c.beats) << c.what;
        EXPECT_EQ (h.beatUnit, c.unit) << c.what;

        EXPECT_EQ (p.bpm.load(), (float) c.bpm) << c.what;
        EXPECT_EQ (p.playing.load(), c.playing) << c.what;
        EXPECT_EQ (p.hasPos.load(), c.hasPos) << c.what;
        EXPECT_EQ (p.ppq.load(), c.ppq) << c.what;
        p.setPlayHead (nullptr);
    }
}

TEST (ShellHost, NoPlayHeadOrNoPositionGivesDefaults)
{
    for (bool withHead : { false, true })
    {
        ShellProcessor p (makeTestDescriptor);
        FakePlayHead head;   // answers no position
        p.setPlayHead (withHead ? &head : nullptr);
        p.bpm = 90.0f;
        p.playing = true;
        p.hasPos = true;
        prepare (p, 44100.0, 16);
        run (p, 2, 16, [] (int, int) { return 0.0f; });

        EXPECT_EQ (p.bpm.load(), 120.0f);
        EXPECT_FALSE (p.playing.load());
        EXPECT_FALSE (p.hasPos.load());
        EXPECT_FALSE (testEngineOf (p).lastHost.hasBpm);
        p.setPlayHead (nullptr);
    }
}

TEST (ShellEngineCalls, PrepareLatencyTimerAndTail)
{
    auto tailFromDecay = descriptorWith ([] (lw::ShellDescriptor& d)
    {
        d.engineFactory = []
        {
            auto e = std::make_unique<TestEngine>();
            e->tailDecayIndex = 0;
            e->latencySamples = 12;
            return e;
        };
    });
    ShellProcessor p (tailFromDecay);
    auto& e = testEngineOf (p);

    // The tail follows DECAY before any prepare; the timer idles until then.
    EXPECT_NEAR (p.getTailLengthSeconds(), 2.2, 1.0e-6);
    setPlain (p, "decay", 7.5f);
    EXPECT_NEAR (p.getTailLengthSeconds(), 7.5, 1.0e-5);
    p.timerCallback();
    EXPECT_EQ (e.updateCalls, 0);

    prepare (p, 96000.0, 333);
    EXPECT_EQ (e.preparedRate, 96000.0);
    EXPECT_EQ (e.preparedBlock, 333);
    EXPECT_EQ (e.preparedChannels, 2);
    EXPECT_EQ (p.getLatencySamples(), 12);

    e.latencySamples = 40;
    p.timerCallback();
    EXPECT_EQ (e.updateCalls, 1);
    EXPECT_EQ (p.getLatencySamples(), 40);

    // The values handed over are the plain values in row order.
    run (p, 2, 8, [] (int, int) { return 0.0f; });
    ASSERT_EQ (e.lastSettings.size(), 3u);
    EXPECT_NEAR (e.lastSettings[0], 7.5f, 1.0e-5f);
    EXPECT_NEAR (e.lastSettings[1], 30.0f, 1.0e-5f);
    EXPECT_EQ (e.lastSettings[2], 0.0f);
    EXPECT_EQ (p.snapshotValues(), e.lastSettings);
}

TEST (ShellSideChain, CopiedForTheEngineMonoFeedsBoth)
{
    auto side = descriptorWith ([] (lw::ShellDescriptor& d) { d.sideChain = true; });

    for (auto sideSet : { Set::stereo(), Set::mono(), Set::disabled() })
    {
        ShellProcessor p (side);
        auto layout = p.getBusesLayout();
        layout.inputBuses.getReference (1) = sideSet;
        ASSERT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (48000.0, 32);

        const int channels = 2 + sideSet.size();
        run (p, channels, 32, [] (int c, int i) { return (float) (c * 100 + i); });
        auto& e = testEngineOf (p);

        if (sideSet.isDisabled())
        {
            EXPECT_TRUE (e.sideWasNull);
            continue;
        }
        ASSERT_EQ (e.sideSeenL.size(), 32u);
        EXPECT_EQ (e.sideSeenL[3], 203.0f);
        EXPECT_EQ (e.sideSeenR[3], sideSet == Set::mono() ? 203.0f : 303.0f);
        EXPECT_EQ (e.inputSeenR[3], 103.0f);
    }

    ShellProcessor plain (makeTestDescriptor);
    prepare (plain, 48000.0, 32);
    run (plain, 2, 32, [] (int, int) { return 0.0f; });
    EXPECT_TRUE (testEngineOf (plain).sideWasNull);
}

TEST (ShellMidi, MidiEffectSeesOnlyMidiAndNoteOnLightsPeak)
{
    auto midiFx = descriptorWith ([] (lw::ShellDescriptor& d) { d.isMidiEffect = true; });

    for (int velocity : { 0, 1, 100 })
    {
        ShellProcessor p (midiFx);
        p.prepareToPlay (48000.0, 64);
        auto& e = testEngineOf (p);
        EXPECT_EQ (e.preparedChannels, 0);
        e.onMidi = [velocity] (juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) velocity), 3); };

        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        buffer.setSample (0, 0, 0.7f);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
        p.processBlock (buffer, midi);

        EXPECT_EQ (e.midiCalls, 1);
        EXPECT_EQ (e.processCalls, 0);
        EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
        EXPECT_EQ (p.peak.load(), velocity > 0 ? 1.0f : 0.0f) << velocity;
    }
}

TEST (ShellMidi, InstrumentAndWantsMidiCallTheEngineOnceBeforeAudio)
{
    struct Case { const char* what; std::function<void (lw::ShellDescriptor&)> change; bool cleared; };
    const Case cases[] = {
        { "wants MIDI", [] (lw::ShellDescriptor& d) { d.wantsMidi = true; }, false },
        { "instrument", [] (lw::ShellDescriptor& d) { d.isInstrument = true; }, true },
        { "instrument that wants MIDI", [] (lw::ShellDescriptor& d) { d.isInstrument = true; d.wantsMidi = true; }, true },
    };

    for (const auto& c : cases)
    {
        ShellProcessor p (descriptorWith (c.change));
        p.prepareToPlay (48000.0, 16);
        auto& e = testEngineOf (p);
        int processCallsAtMidi = -1;
        e.onMidi = [&] (juce::MidiBuffer&) { processCallsAtMidi = e.processCalls; };

        run (p, 2, 16, [] (int, int) { return 0.5f; });
        EXPECT_EQ (e.midiCalls, 1) << c.what;
        EXPECT_EQ (processCallsAtMidi, 0) << c.what;
        EXPECT_EQ (e.processCalls, 1) << c.what;
        EXPECT_EQ (e.inputSeenL[0], c.cleared ? 0.0f : 0.5f) << c.what;
    }
}

TEST (ShellUiText, KeepsTheFirst8000Characters)
{
    ShellProcessor p (makeTestDescriptor);
    const auto text = juce::String::repeatedString ("abcdefghi", 1000);
    p.setUiText (text);
    EXPECT_EQ (p.getUiText(), text.substring (0, 8000));
    EXPECT_EQ (p.getUiText().length(), 8000);

    const auto wide = juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x97\x8f"), 8001);
    p.setUiText (wide);
    EXPECT_EQ (p.getUiText().length(), 8000);   // characters, not bytes
    EXPECT_EQ (p.uiRevision.load(), 0);
}

TEST (ShellBlock, RatesThatAreNoRateJumpInsteadOfGliding)
{
    auto constant = descriptorWith ([] (lw::ShellDescriptor& d)
    {
        d.engineFactory = []
        {
            auto e = std::make_unique<TestEngine>();
            e->output = TestEngine::Output::constant;
            return e;
        };
    });

    for (double rate : { 0.0, -48000.0, (double) notANumber })
    {
        ShellProcessor p (constant);
        setPlain (p, "bypass", 1.0f);
        p.prepareToPlay (rate, 64);
        setPlain (p, "bypass", 0.0f);

        const auto out = run (p, 2, 64, [] (int, int) { return 1.0f; });
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (out.getSample (0, i), 0.25f) << rate << " at " << i;
    }
}
