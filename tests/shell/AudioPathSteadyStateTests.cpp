// The audio path in steady state allocates nothing and takes no lock: every buffer is sized at
// construction or prepare, and values cross threads as atomics. Counted on the calling thread
// around repeated blocks, with the test binary's replaced operator new and wrapped malloc and
// mutex calls.

#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>

using namespace lw::test;

namespace
{
    struct Counts
    {
        std::size_t allocations = 0, locks = 0;
        bool operator== (const Counts& o) const { return allocations == o.allocations && locks == o.locks; }
    };

    std::ostream& operator<< (std::ostream& out, const Counts& c)
    {
        return out << c.allocations << " allocations, " << c.locks << " locks";
    }

    const Counts none;

    Counts countOverBlocks (lw::ShellProcessor& p, int channels, int blockSize, int blocks)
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
        Counts counts;
        for (int half = 0; half < 2; ++half)
        {
            if (half == 1)
                setPlain (p, "bypass", 1.0f);

            AllocationCounter allocations;
            LockCounter locks;
            for (int b = 0; b < blocks / 2; ++b)
            {
                fill();
                p.processBlock (buffer, midi);
            }
            counts.allocations += allocations.count();
            counts.locks += locks.count();
        }
        return counts;
    }
}

TEST (AudioPathSteadyState, ShellWithTestEnginesAllocatesAndLocksNothing)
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
        EXPECT_EQ (countOverBlocks (p, channels, 256, 200), none) << c.what;
    }
}

TEST (AudioPathSteadyState, EditionAllocatesAndLocksNothing)
{
    lw::ShellProcessor p;
    prepare (p, 48000.0, 256);
    EXPECT_EQ (countOverBlocks (p, 2, 256, 400), none);

    // A smaller block than announced is steady too.
    EXPECT_EQ (countOverBlocks (p, 2, 100, 50), none);
}

TEST (AudioPathSteadyState, CountersSeeAllocationsAndLocks)
{
    AllocationCounter counter;
    auto text = std::make_unique<std::string> (100, 'x');
    volatile char c = (*text)[5];
    (void) c;
    EXPECT_GE (counter.count(), 2u);

    AllocationCounter second;
    juce::AudioBuffer<float> buffer (2, 4096);
    EXPECT_GE (second.count(), 1u);

    LockCounter locks;
    juce::CriticalSection section;
    {
        const juce::ScopedLock held (section);
    }
    std::mutex mutex;
    {
        const std::lock_guard<std::mutex> held (mutex);
    }
    EXPECT_EQ (locks.count(), 2u);
}
