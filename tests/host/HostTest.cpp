// The built module as a host sees it: loaded from its bundle on disk through the framework's
// VST3 hosting, never the processor linked in.

#include "JuceEnvironment.h"
#include "Vst3Module.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

LW_JUCE_TEST_ENVIRONMENT;

namespace
{
    using Set = juce::AudioChannelSet;

    const juce::File bundle { LW_VST3_BUNDLE };

    juce::PluginDescription describe() { return lw::test::describeModule (bundle); }

    std::unique_ptr<juce::AudioPluginInstance> load() { return lw::test::loadModule (bundle, 48000.0, 512); }

    juce::AudioProcessorParameter* param (juce::AudioPluginInstance& p, int index)
    {
        return p.getParameters()[index];
    }

    juce::AudioProcessor::BusesLayout layout (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    }
}

TEST (HostSees, IdentityOfTheModule)
{
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    EXPECT_TRUE (bundle.getChildFile ("Contents/x86_64-linux/Fenwild Murr Kest.so").existsAsFile());

    const auto d = describe();
    EXPECT_EQ (d.name, "Fenwild Murr Kest");
    EXPECT_EQ (d.manufacturerName, "Larkwend");
    EXPECT_EQ (d.version, "0.2.0");
    EXPECT_EQ (d.category, "Fx|Reverb");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");

    auto p = load();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "Fenwild Murr Kest");
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_TRUE (p->hasEditor());
}

TEST (HostSees, FiveParametersWithLabelsAndTheBypass)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 5);

    const char* names[] = { "Decay", "Size", "Tone", "Mix", "Bypass" };
    const char* labels[] = { "s", "%", "%", "%", "" };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (params[i]->getName (64), names[i]) << i;
        EXPECT_EQ (params[i]->getLabel(), labels[i]) << i;
        EXPECT_TRUE (params[i]->isAutomatable()) << i;
    }

    EXPECT_EQ (p->getBypassParameter(), params[4]);
    EXPECT_EQ (params[4]->getDefaultValue(), 0.0f);
}

TEST (HostSees, ValueTextsTypedTextsAndKnobTravel)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    auto* decay = param (*p, 0);
    auto* size = param (*p, 1);
    auto* mix = param (*p, 3);

    // Default, the ends and the middle of DECAY's logarithmic travel.
    EXPECT_EQ (decay->getText (decay->getDefaultValue(), 64), "2.20");
    EXPECT_EQ (decay->getText (0.0f, 64), "0.20");
    EXPECT_EQ (decay->getText (0.5f, 64), "2.00");
    EXPECT_EQ (decay->getText (1.0f, 64), "20.0");
    EXPECT_NEAR (decay->getDefaultValue(), std::log (11.0) / std::log (100.0), 1.0e-6);
    EXPECT_EQ (size->getText (1.0f, 64), "100");
    EXPECT_EQ (size->getText (0.55f, 64), "55.0");

    struct Case { juce::AudioProcessorParameter* to; const char* typed; const char* shows; };
    const Case cases[] = {
        { decay, "500 ms", "0.50" },
        { decay, "1.5 sec", "1.50" },
        { decay, "1500ms", "1.50" },
        { decay, "99", "20.0" },
        { decay, "-3", "0.20" },
        { decay, "quite long", "2.20" }, // no number: the value stays where it is
        { size, "2k", "100" },
        { mix, "2k", "100" },
        { mix, "45", "45.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.to->getText (c.to->getValueForText (c.typed), 64), c.shows) << c.typed;
}

TEST (HostSees, LayoutsAcceptedAndRefused)
{
    auto p = load();
    ASSERT_NE (p, nullptr);

    EXPECT_TRUE (p->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (p->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (p->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
}

// Blocks up to the announced size. A block larger than announced is handled by the processor
// (see the shell's unit tests), but the framework's VST3 wrapper copies every block into
// scratch channels sized at set-up, so a host that breaks the announced maximum overruns the
// wrapper before the processor is reached; the host-level test keeps to the VST3 contract.
TEST (HostSees, BlocksOfAnyShapeGiveFiniteOutput)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (p->setBusesLayout (layout (Set::stereo(), Set::stereo())));
    p->prepareToPlay (48000.0, 512);

    juce::MidiBuffer midi;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e30f, 0.5f };

    for (int samples : { 512, 0, 64 })
    {
        juce::AudioBuffer<float> buffer (2, samples);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, bad[(i + c) % 5]);

        p->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << samples << " samples, " << c << "/" << i;
    }

    p->releaseResources();
}

TEST (HostSees, TailFollowsDecayBeforeAnyPrepare)
{
    auto p = load();
    ASSERT_NE (p, nullptr);
    auto* decay = param (*p, 0);

    decay->setValueNotifyingHost (decay->getValueForText ("1"));
    const auto shortTail = p->getTailLengthSeconds();
    decay->setValueNotifyingHost (decay->getValueForText ("10"));
    const auto longTail = p->getTailLengthSeconds();

    EXPECT_GT (shortTail, 0.0);
    EXPECT_GT (longTail, shortTail * 2.0);
}

TEST (HostSees, OneProgramWithAName)
{
    auto p = load();
    ASSERT_NE (p, nullptr);

    // The framework's VST3 host lists no program for a module with a single one (the unit tests
    // check the processor's answer, "Default"); whatever it does reach must carry that name.
    EXPECT_LE (p->getNumPrograms(), 1);
    if (p->getNumPrograms() == 1)
    {
        EXPECT_EQ (p->getProgramName (0), "Default");
    }
}

TEST (HostSees, ModuleLinksNoToolkitOrWebEngine)
{
    const auto so = bundle.getChildFile ("Contents/x86_64-linux/Fenwild Murr Kest.so");
    juce::ChildProcess readelf;
    ASSERT_TRUE (readelf.start (juce::StringArray { "readelf", "-d", so.getFullPathName() }));
    const auto output = readelf.readAllProcessOutput();
    ASSERT_TRUE (output.contains ("NEEDED")) << output;

    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.contains ("NEEDED"))
        {
            EXPECT_FALSE (line.containsIgnoreCase ("gtk")) << line;
            EXPECT_FALSE (line.containsIgnoreCase ("webkit")) << line;
            EXPECT_FALSE (line.containsIgnoreCase ("javascriptcore")) << line;
        }
}
