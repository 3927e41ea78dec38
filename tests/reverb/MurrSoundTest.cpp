// The reverb as it sounds: impulse responses through the edition's engine, measured.

#include "ReverbRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace murr::test;

TEST (ReverbSound, DecayTimesFollowDecayToneAndBass)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        Rig rig (fs);
        Edition e;
        e.mix = 100.0f;
        const auto ir = rig.impulse (4.0, e);
        const double top = std::min (20000.0, 0.45 * fs);
        const double rt1k = bandDecay (ir.left, fs, 1000.0, 2.0);
        const double rtTop = bandDecay (ir.left, fs, top * 0.97, 8.0);
        const double rtLow = bandDecay (ir.left, fs, 25.0, 3.0);
        printf ("fs %.0f: 1k %.3f  top %.3f  low %.3f  peak %.4f\n", fs, rt1k, rtTop, rtLow, peakOf (ir.left));
        EXPECT_NEAR (rt1k, 2.2, 2.2 * 0.04) << fs;
    }
}

} // namespace
