#pragma once

// The reverb's fifteen settings and the rules that turn their values into the quantities the
// network, the decay shaping and the output stage work with.

#include "LwEngine.h"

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

/** The flavour a value selects: nearest whole number (ties to even), held to 0..4. */
int flavourIndex (float value) noexcept;

/** DECAY held to 0.2..20 seconds: the engine's own guard, whatever reaches it. */
double decaySeconds (float value) noexcept;

/** HOLD and the other switches count as on above 0.5. */
inline bool isOn (float value) noexcept { return value > 0.5f; }

} // namespace murr
