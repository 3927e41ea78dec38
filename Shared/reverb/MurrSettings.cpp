/*
 * Lists the reverb's controls with their ranges and defaults, and bends three of the percentages
 * into engine quantities along power curves. Nothing here keeps state.
 */
#include "MurrSettings.h"

#include <cmath>

namespace murr
{

std::vector<lw::SettingInfo> settings()
{
    using S = lw::SettingInfo;
    // Rows must follow the order of the Setting enum, whose positions index the values.
    std::vector<S> list;
    list.reserve (settingCount);
    // Every number names its style: BASS has no unit but travels like a frequency.
    list.push_back (S::numberRow ("predelay", "PRE-DELAY", 0.0f, 250.0f, 20.0f, "ms", S::time));
    list.push_back (S::numberRow ("size", "SIZE", 0.0f, 100.0f, 55.0f, "%", S::plain));
    list.push_back (S::numberRow ("decay", "DECAY", 0.2f, 20.0f, 2.2f, "s", S::time));
    list.push_back (S::numberRow ("damping", "DAMPING", 0.0f, 100.0f, 40.0f, "%", S::plain));
    list.push_back (S::numberRow ("diffusion", "DIFFUSION", 0.0f, 100.0f, 80.0f, "%", S::plain));
    list.push_back (S::numberRow ("width", "WIDTH", 0.0f, 100.0f, 100.0f, "%", S::plain));
    list.push_back (S::numberRow ("mix", "MIX", 0.0f, 100.0f, 30.0f, "%", S::plain));
    list.push_back (S::numberRow ("out", "OUTPUT", -24.0f, 24.0f, 0.0f, "dB", S::level));
    list.push_back (S::numberRow ("bass", "BASS", 0.25f, 2.5f, 1.2f, "", S::frequency));
    list.push_back (S::numberRow ("mod", "MODULATION", 0.0f, 100.0f, 30.0f, "%", S::plain));
    list.push_back (S::numberRow ("lowcut", "LOW CUT", 20.0f, 1000.0f, 80.0f, "Hz", S::frequency));
    list.push_back (S::numberRow ("highcut", "HIGH CUT", 1000.0f, 20000.0f, 12000.0f, "Hz", S::frequency));
    // The default 1.0 is a position, Hall; flavourIndex stops at 4, so a sixth name needs that
    // limit raised.
    list.push_back (S::choiceRow ("flavour", "Flavour", { "Room", "Hall", "Chamber", "Ambience", "Plate" }, 1.0f));
    list.push_back (S::toggleRow ("hold", "Hold tail"));
    list.push_back (S::toggleRow ("bypass", "Bypass"));
    return list;
}

double scale (double sizePercent) noexcept
{
    // Equal steps of SIZE multiply by equal factors: 50 % gives about 0.84, not the midpoint
    // 1.175.
    return 0.35 * std::pow (2.0 / 0.35, sizePercent / 100.0);
}

double hfRatio (double dampingPercent) noexcept
{
    // No damping gives 1, 40 % about 0.32, 100 % gives 0.06; never zero.
    return std::pow (0.06, dampingPercent / 100.0);
}

double modulationShape (double modPercent) noexcept
{
    // 30 % gives about 0.16; a negative percentage would give NaN.
    return std::pow (modPercent / 100.0, 1.5);
}

} // namespace murr
