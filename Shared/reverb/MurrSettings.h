#pragma once

// The reverb's fifteen settings and the rules that turn their values into the quantities the
// network, the decay shaping and the output stage work with.

#include "LwEngine.h"

#include <cmath>
#include <vector>

namespace murr
{

/** Positions of the settings in the values the frame hands over. */
enum Setting : int
{
    predelay = 0, size, decay, damping, diffusion, width, mix, out,
    bass, mod, lowcut, highcut, flavour, hold, bypass,
    settingCount
};

/** The settings description, in index order. The same list on every call. */
std::vector<lw::SettingInfo> settings();

/** Multiplier on every loop-line length, reflection time and late time: x0.35 at 0 %, x2 at 100 %. */
double scale (double sizePercent) noexcept;

/** Decay time at the top of the band divided by the decay time at 1 kHz. */
double hfRatio (double dampingPercent) noexcept;

/** How deep the loop's and the plate's modulation go for MODULATION: (MODULATION / 100)^1.5. */
double modulationShape (double modPercent) noexcept;

/** The flavour a value selects: nearest whole number (ties to even), held to 0..4. Inline:
    the engine reads it every chunk. */
inline int flavourIndex (float value) noexcept
{
    if (! (value > 0.0f)) // also a value that is not a number
        return 0;
    if (value >= 4.0f)
        return 4;
    // Nearest whole number with ties to the even one, independent of the rounding mode.
    const float below = std::floor (value);
    const float rest = value - below;
    int n = (int) below;
    if (rest > 0.5f || (rest == 0.5f && (n & 1) != 0))
        ++n;
    return n;
}

/** DECAY held to 0.2..20 seconds: the engine's own guard, whatever reaches it. */
inline double decaySeconds (float value) noexcept
{
    if (! (value > 0.2f)) // also a value that is not a number
        return 0.2;
    return value < 20.0f ? (double) value : 20.0;
}

/** HOLD and the other switches count as on above 0.5. */
inline bool isOn (float value) noexcept { return value > 0.5f; }

} // namespace murr
