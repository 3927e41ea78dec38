// The audio path in steady state allocates nothing: every buffer is sized at construction or
// prepare. Counted with the test binary's replaced operator new around repeated blocks.

#include "AllocationCounter.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace lw::test;

namespace
{
    std::size_t allocationsOverBlocks (lw::ShellProcessor& p, int channels, int blockSize, int blocks)
    {
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        juce::Random random (7);

        auto fill = [&]
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
        };

        fill();
        p.processBlock (buffer, midi);   // the first block may settle lazily made state

        // The host moves BYPASS half way (on its own thread, so not counted): a glide on the way.
        std::size_t count = 0;
        for (int half = 0; half < 2; ++half)
        {
            if (half == 1)
                setPlain (p, "bypass", 1.0f);

            AllocationCounter counter;
            for (int b = 0; b < blocks / 2; ++b)
            {
                fill();
                p.processBlock (buffer, midi);
            }
            count += counter.count();
        }
        return count;
    }
}

TEST (AudioPathAllocation, ShellWithTestEngineAllocatesNothing)
{
    struct Case { const char* what; std::function<void (lw::ShellDescriptor&)> change; };
    const Case cases[] = {
        { "effect, shell bypass", [] (lw::ShellDescriptor&) {} },
        { "side chain", [] (lw::ShellDescriptor& d) { d.sideChain = true; } },
        { "instrument", [] (lw::ShellDescriptor& d) { d.isInstrument = true; } },
    };

    for (const auto& c : cases)
    {
        lw::ShellProcessor p (descriptorWith (c.change));
        if (p.getBusCount (true) > 1)
        {
            auto layout = p.getBusesLayout();
            layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
            ASSERT_TRUE (p.setBusesLayout (layout));
        }
        testEngineOf (p).latencySamples = 100;
        p.prepareToPlay (48000.0, 256);
        const int channels = juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        EXPECT_EQ (allocationsOverBlocks (p, channels, 256, 200), 0u) << c.what;
    }
}

TEST (AudioPathAllocation, EditionAllocatesNothing)
{
    lw::ShellProcessor p;
    prepare (p, 48000.0, 256);
    EXPECT_EQ (allocationsOverBlocks (p, 2, 256, 400), 0u);

    // A smaller block than announced is steady too.
    EXPECT_EQ (allocationsOverBlocks (p, 2, 100, 50), 0u);
}

TEST (AudioPathAllocation, CounterSeesNewAndMalloc)
{
    AllocationCounter counter;
    auto text = std::make_unique<std::string> (100, 'x');
    volatile char c = (*text)[5];
    (void) c;
    EXPECT_GE (counter.count(), 2u);

    AllocationCounter second;
    juce::AudioBuffer<float> buffer (2, 4096);
    EXPECT_GE (second.count(), 1u);
}
