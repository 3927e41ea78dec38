// The full edition as a host sees it: its fifteen parameters, an engine that takes them as they
// are, a state of its own that the small edition refuses (and the other way round), and a flavour
// change while sound plays.

#include "AllocationCounter.h"
#include "LockCounter.h"
#include "MurrEdition.h"
#include "MurrTable.h"
#include "PlainValues.h"
#include "ReverbRig.h"

#include "LwShellProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using lw::test::plain;
using lw::test::setPlain;
using namespace murr::test;

struct Plugin
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<lw::ShellProcessor> p;

    explicit Plugin (lw::ShellDescriptor (*make)() = &lw::makeMurrDescriptor, double fs = 48000, int block = 256)
        : p (std::make_unique<lw::ShellProcessor> (make))
    {
        p->setRateAndBufferSizeDetails (fs, block);
        p->prepareToPlay (fs, block);
    }

    /** The whole path, a mono input on both sides, in blocks of `block`. */
    Stereo run (const std::vector<float>& in, int block = 256)
    {
        Stereo out { in, in };
        juce::MidiBuffer midi;
        for (size_t o = 0; o < in.size(); o += (size_t) block)
        {
            const int n = (int) std::min ((size_t) block, in.size() - o);
            float* ch[] = { out.left.data() + o, out.right.data() + o };
            juce::AudioBuffer<float> b (ch, 2, n);
            p->processBlock (b, midi);
        }
        return out;
    }

    juce::MemoryBlock state() { juce::MemoryBlock m; p->getStateInformation (m); return m; }
};

TEST (MurrEdition, HostParametersAreTheReverbsSettingsInItsOrder)
{
    Plugin plug;
    const auto& params = plug.p->getParameters();
    const auto settings = murr::settings();
    ASSERT_EQ (params.size(), (int) settings.size());
    EXPECT_EQ (plug.p->getName(), "Fenwild Murr");

    // Each row: the host's id, its value at travel 0.5 (which shows the travel law), its default.
    struct Row { const char* id; float half; float def; };
    const Row rows[] = {
        { "predelay", 62.5f, 20 }, { "size", 50, 55 }, { "decay", 2.0f, 2.2f }, { "damping", 50, 40 },
        { "diffusion", 50, 80 }, { "width", 50, 100 }, { "mix", 50, 30 }, { "out", 0, 0 },
        { "bass", 0.790569f, 1.2f }, { "mod", 50, 30 }, { "lowcut", 141.421f, 80 }, { "highcut", 4472.14f, 12000 },
        { "flavour", 2, 1 }, { "hold", 1, 0 }, { "bypass", 1, 0 },
    };
    for (int i = 0; i < params.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        SCOPED_TRACE (rows[i].id);
        EXPECT_EQ (ranged->getParameterID(), rows[i].id);
        EXPECT_EQ (ranged->getName (64), settings[(size_t) i].name);
        EXPECT_NEAR (ranged->convertFrom0to1 (0.5f), rows[i].half, std::abs (rows[i].half) * 1e-4 + 1e-4);
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), rows[i].def, std::abs (rows[i].def) * 1e-6 + 1e-6);
        EXPECT_TRUE (ranged->isAutomatable());
    }

    auto* flavour = dynamic_cast<juce::AudioParameterChoice*> (plug.p->parameters.getParameter ("flavour"));
    ASSERT_NE (flavour, nullptr);
    EXPECT_EQ (flavour->choices, juce::StringArray ({ "Room", "Hall", "Chamber", "Ambience", "Plate" }));
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (plug.p->parameters.getParameter ("hold")), nullptr);
    EXPECT_EQ (plug.p->getBypassParameter(), plug.p->parameters.getParameter ("bypass"));

    // Typed values go through the shell's parsing: 1.5 k on LOW CUT is held to its top.
    auto* lowcut = plug.p->parameters.getParameter ("lowcut");
    EXPECT_FLOAT_EQ (lowcut->convertFrom0to1 (lowcut->getValueForText ("1.5k")), 1000.0f);
    auto* predelay = plug.p->parameters.getParameter ("predelay");
    EXPECT_NEAR (predelay->convertFrom0to1 (predelay->getValueForText ("0.04 s")), 40.0f, 1e-3);
}

// Settings spread over their ranges, one table per flavour: the plug-in's output is the reverb's,
// sample for sample, so nothing stands between the host's values and the engine.
TEST (MurrEdition, TheEngineGetsTheHostsValuesAsTheyAre)
{
    const auto names = murr::settings();
    for (int f = 0; f < 5; ++f)
    {
        std::vector<float> v = fullDefaults();
        v[murr::predelay] = 10.0f + 40.0f * (float) f;
        v[murr::size] = 20.0f * (float) f;
        v[murr::decay] = 0.5f + 1.5f * (float) f;
        v[murr::damping] = 90.0f - 20.0f * (float) f;
        v[murr::diffusion] = 30.0f + 15.0f * (float) f;
        v[murr::width] = 100.0f - 20.0f * (float) f;
        v[murr::mix] = 100.0f - 15.0f * (float) f;
        v[murr::out] = -6.0f + 3.0f * (float) f;
        v[murr::bass] = 0.5f + 0.4f * (float) f;
        v[murr::mod] = 25.0f * (float) f;
        v[murr::lowcut] = 30.0f + 100.0f * (float) f;
        v[murr::highcut] = 18000.0f - 3000.0f * (float) f;
        v[murr::flavour] = (float) f;

        Plugin plug;
        for (size_t i = 0; i < v.size(); ++i)
            setPlain (*plug.p, names[i].id, v[i]);
        // What the host's parameters hold, after their own rounding, is what the engine must get.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = plain (*plug.p, names[i].id);

        const auto in = join (noise (0.3, 48000, 0.5, 3u + (unsigned) f), silence (0.4, 48000));
        const auto got = plug.run (in);
        Rig engine (48000, 256, Rig::Path::full);
        const auto want = engine.run (in, v);
        EXPECT_EQ (got.left, want.left) << "flavour " << f;
        EXPECT_EQ (got.right, want.right) << "flavour " << f;
        EXPECT_GT (rmsOf (got.left, in.size() / 2, in.size()), 1e-4) << "flavour " << f;
    }
}

TEST (MurrEdition, StateHasItsOwnRootAndTheOtherEditionsIsRefused)
{
    Plugin murrPlug;
    setPlain (*murrPlug.p, "predelay", 77.0f);
    setPlain (*murrPlug.p, "flavour", 4.0f);
    const auto murrState = murrPlug.state();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (murrState.getData(), (int) murrState.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "FENWILDMURR");
    EXPECT_EQ (xml->getNumChildElements(), 15);

    Plugin kest (&lw::makeShellDescriptor);
    setPlain (*kest.p, "decay", 7.0f);
    const auto kestState = kest.state();

    // Each edition handed the other's state keeps everything it had.
    Plugin other;
    setPlain (*other.p, "decay", 3.0f);
    const auto before = other.state();
    other.p->setStateInformation (kestState.getData(), (int) kestState.getSize());
    EXPECT_EQ (other.state(), before);
    EXPECT_FLOAT_EQ (plain (*other.p, "decay"), 3.0f);

    kest.p->setStateInformation (murrState.getData(), (int) murrState.getSize());
    EXPECT_EQ (kest.state(), kestState);

    // Its own state comes back whole.
    Plugin again;
    again.p->setStateInformation (murrState.getData(), (int) murrState.getSize());
    EXPECT_FLOAT_EQ (plain (*again.p, "predelay"), 77.0f);
    EXPECT_FLOAT_EQ (plain (*again.p, "flavour"), 4.0f);
    EXPECT_EQ (again.state(), murrState);
}

// A flavour change while a sound plays goes through the reverb's fade: the wet signal's steps
// across the change stay within what the signal does on its own (either flavour settled, or the
// new one starting on the sound afresh), nothing louder bursts out of the new flavour, and the
// old one is heard fading rather than stopping at once.
TEST (MurrEdition, FlavourChangesWhilePlayingFadeWithoutAClick)
{
    const double fs = 48000;
    const size_t ms = 48, n = 48000;
    const std::pair<int, int> changes[] = { { 1, 4 }, { 4, 0 }, { 0, 2 }, { 2, 3 }, { 3, 1 } };
    for (const auto& [from, to] : changes)
    {
        SCOPED_TRACE (std::to_string (from) + " -> " + std::to_string (to));
        // The sound runs on through the change: a second of the old flavour, two of the new.
        const auto in = sine (3.0, fs, 220.0, 0.5);
        Plugin plug (&lw::makeMurrDescriptor, fs, 128);
        setPlain (*plug.p, "mix", 100.0f);
        setPlain (*plug.p, "flavour", (float) from);
        const auto first = plug.run ({ in.begin(), in.begin() + (long) n }, 128);
        setPlain (*plug.p, "flavour", (float) to);
        const auto then = plug.run ({ in.begin() + (long) n, in.end() }, 128);
        // The new flavour starting afresh on the same sound: what its own onset does.
        Plugin fresh (&lw::makeMurrDescriptor, fs, 128);
        setPlain (*fresh.p, "mix", 100.0f);
        setPlain (*fresh.p, "flavour", (float) to);
        const auto onset = fresh.run ({ in.begin() + (long) n, in.end() }, 128);

        for (auto side : { &Stereo::left, &Stereo::right })
        {
            const auto& a = first.*side;
            const auto& b = then.*side;
            const auto& c = onset.*side;
            const auto out = join (a, b);
            // The signal's own: the old flavour settled, the new one settled, and its onset.
            const double own = std::max ({ largestStep (out, n / 2, n), largestStep (out, 2 * n, 3 * n),
                                           largestStep (c, 1, 200 * ms) });
            const double loud = std::max ({ peakOf (out, n / 2, n), peakOf (out, 2 * n, 3 * n), peakOf (c, 0, 200 * ms) });
            const double across = largestStep (out, n - 16, n + 200 * ms);
            std::printf ("flavour %d -> %d: largest step %.5f across the change, %.5f settled; peak %.4f, %.4f settled\n",
                         from, to, across, own, peakOf (out, n, n + 200 * ms), loud);
            EXPECT_LE (across, own * 1.25);
            EXPECT_LE (peakOf (out, n, n + 200 * ms), loud * 1.25);
            // The first 3 ms after the change are still the old flavour, fading down.
            EXPECT_GT (rmsOf (b, 0, 3 * ms), rmsOf (a, n - 3 * ms, n) * 0.3);
        }
    }
}

// The audio thread's work with every setting moving between blocks, flavours changing (each a
// fade and a rebuild), HOLD and bypass switched, and a preset applied from outside: nothing
// allocated, nothing locked. The one exception: the block right after the host selected a
// program tells the host of the program's values, through the framework's parameter listeners,
// which take their own locks there (as they do for each value a host sends while it plays);
// that block allocates nothing either.
TEST (MurrEdition, TheAudioPathAllocatesAndLocksNothingWhileEverythingMoves)
{
    Plugin plug (&lw::makeMurrDescriptor, 48000, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    juce::Random random (5);
    auto block = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        plug.p->processBlock (buffer, midi);
    };
    block();

    const auto rows = murr::settings();
    size_t allocations = 0, locks = 0, reportLocks = 0;
    for (int b = 0; b < 400; ++b)
    {
        // The host's moves come from elsewhere; only the blocks are counted.
        const auto& row = rows[(size_t) (b % (int) rows.size())];
        setPlain (*plug.p, row.id, row.min + (row.max - row.min) * random.nextFloat());
        const bool program = b % 97 == 0;
        if (program)
            plug.p->setCurrentProgram (b % plug.p->getNumPrograms());
        lw::test::AllocationCounter a;
        lw::test::LockCounter l;
        block();
        allocations += a.count();
        (program ? reportLocks : locks) += l.count();
    }
    std::printf ("locks in the blocks that report a program's values: %zu over 5 programs\n", reportLocks);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
}

} // namespace
