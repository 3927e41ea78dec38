// The stages before the loop (pre-delay, reflections, diffuser) in their tuned forms against
// their plain blocks, on this machine's own level: the same sound through both, with the
// settings standing still (whole-sample reads in runs) and moving (reads between samples,
// gliding all-pass gains).

#include "ReverbRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace murr::test;
using murr::Setting;

struct Move
{
    int setting;
    float to;
};

struct Case
{
    const char* name;
    double fs;
    int block;
    int flavour;
    std::vector<Move> moves; // taken up after the first half second
};

TEST (ReverbBlocks, TunedFeedAndDiffuserMatchThePlainBlocks)
{
    const Case cases[] = {
        { "room, still", 48000, 128, 0, {} },
        { "hall, pre-delay and size move", 44100, 100, 1, { { Setting::predelay, 180.0f }, { Setting::size, 20.0f } } },
        { "chamber, diffusion glides", 48000, 32, 2, { { Setting::diffusion, 10.0f } } },
        { "ambience, odd blocks", 96000, 77, 3, { { Setting::size, 100.0f }, { Setting::predelay, 0.0f } } },
        { "plate, the longest pre-delay", 48000, 256, 4, { { Setting::predelay, 250.0f }, { Setting::diffusion, 100.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig tuned (c.fs, c.block, Rig::Path::full), plain (c.fs, c.block, Rig::Path::full);
        plain.reverb().network().useTunedForms (false);
        auto v = fullDefaults();
        v[Setting::mix] = 100.0f;
        v[Setting::flavour] = (float) c.flavour;
        const auto input = join (noise (0.3, c.fs, 0.5), silence (0.2, c.fs));
        auto a = tuned.run (input, v), b = plain.run (input, v);
        for (const auto& m : c.moves)
            v[(size_t) m.setting] = m.to;
        const auto a2 = tuned.run (input, v), b2 = plain.run (input, v);
        a.left.insert (a.left.end(), a2.left.begin(), a2.left.end());
        b.left.insert (b.left.end(), b2.left.begin(), b2.left.end());
        a.right.insert (a.right.end(), a2.right.begin(), a2.right.end());
        b.right.insert (b.right.end(), b2.right.begin(), b2.right.end());

        // The forms differ only where a level contracts a multiply and an add into one step.
        double worst = 0.0;
        for (size_t i = 0; i < a.left.size(); ++i)
            worst = std::max ({ worst, std::abs ((double) a.left[i] - b.left[i]), std::abs ((double) a.right[i] - b.right[i]) });
        EXPECT_GT (peakOf (a.left), 0.01);
        EXPECT_LT (worst, 1e-6 * peakOf (a.left));
    }
}

// The plain blocks on their own: the pre-delay delays the feed by PREDELAY plus the flavour's
// late time, whole samples, when nothing moves.
TEST (ReverbBlocks, PlainPreDelayDelaysTheFeed)
{
    murr::PreDelay pre;
    pre.prepare (48000.0);
    // A step whose feed stands 20 samples of PREDELAY plus a late time of 7 back, at half gain.
    pre.feedStart = pre.feedEnd = 27.0;
    pre.feedStep = 0.0;
    pre.ig = 0.5;
    pre.igStep = 0.0;
    double in[64] {}, silent[64] {}, feedL[64], feedR[64];
    in[3] = 1.0;
    pre.process (in, silent, 0, 64, feedL, feedR);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (feedL[i], i == 30 ? 0.5 : 0.0) << i;
        EXPECT_EQ (feedR[i], 0.0) << i;
    }
}
} // namespace
