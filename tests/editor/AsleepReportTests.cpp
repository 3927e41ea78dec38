// The readout's source while the reverb sleeps, through the whole path a snapshot takes: the
// shell processor with the edition's engine (adapter and reverb), and the face bridge's
// snapshot. A sleeping reverb gives no decay of its own, so the face shows the DECAY setting
// rather than the decay of the last sound it played.

#include "LwFaceBridge.h"
#include "LwShellProcessor.h"

#include <gtest/gtest.h>

namespace
{
    struct Rig
    {
        Rig()
        {
            processor.prepareToPlay (48000.0, 512);
            bridge.handleEvent (juce::JSON::parse (R"({ "t": "ready" })"));
        }

        void play (int blocks, bool sound)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            juce::Random random (3);
            for (int b = 0; b < blocks; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (c, i, sound ? 0.3f * (random.nextFloat() - 0.5f) : 0.0f);
                processor.processBlock (buffer, midi);
            }
        }

        juce::var snapshot()
        {
            bridge.pushState (false);
            return last;
        }

        // Silence until the reverb's report says it sleeps (no decay of its own).
        bool playUntilAsleep()
        {
            for (int b = 0; b < 4000; ++b)   // some 40 s of audio at most; the tail is 2.2 s
            {
                play (1, false);
                if ((double) snapshot()["x"]["rt"] == 0.0)
                    return true;
            }
            return false;
        }

        lw::ShellProcessor processor;
        juce::var last;
        lw::FaceBridge bridge { processor, { [this] (const juce::var& s) { last = s; },
                                             [] { return 1.0; }, [] (int, int) {}, [] { return 1.0; }, {}, {} } };
    };
}

TEST (AsleepReport, SleepingReverbGivesNoDecaySoTheFaceShowsTheSetting)
{
    struct Case { const char* what; std::function<void (Rig&)> moveDecayTo20; };
    const Case cases[] = {
        { "moved by the host", [] (Rig& r) {
              auto* decay = r.processor.parameters.getParameter ("decay");
              decay->setValueNotifyingHost (decay->convertTo0to1 (20.0f)); } },
        { "moved on the face", [] (Rig& r) {
              r.bridge.handleEvent (juce::JSON::parse (R"({ "t": "set", "id": "decay", "v": 20 })")); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.play (40, true);
        EXPECT_NEAR ((double) rig.snapshot()["x"]["rt"], 2.2, 1e-6) << "awake, the reverb reports its decay";

        ASSERT_TRUE (rig.playUntilAsleep()) << "the reverb never fell asleep in silence";

        c.moveDecayTo20 (rig);
        rig.play (4, false);
        const auto asleep = rig.snapshot();
        EXPECT_EQ ((double) asleep["p"]["decay"], 20.0);
        EXPECT_EQ ((double) asleep["x"]["rt"], 0.0) << "a sleeping reverb reported the last run's decay";

        // Woken by a sound, it reports its own decay again: the new one.
        rig.play (2, true);
        EXPECT_NEAR ((double) rig.snapshot()["x"]["rt"], 20.0, 1e-6);
    }
}
