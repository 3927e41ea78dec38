#include "MurrSettings.h"

#include <cmath>

namespace murr
{

namespace
{
lw::SettingInfo number (const char* id, const char* name, const char* unit,
                        float lo, float hi, float def, int style)
{
    lw::SettingInfo s;
    s.id = id;
    s.name = name;
    s.unit = unit;
    s.min = lo;
    s.max = hi;
    s.def = def;
    s.style = style;
    return s;
}

lw::SettingInfo toggle (const char* id, const char* name)
{
    lw::SettingInfo s;
    s.id = id;
    s.name = name;
    s.kind = lw::SettingInfo::toggle;
    return s;
}
} // namespace

std::vector<lw::SettingInfo> settings()
{
    using S = lw::SettingInfo;
    std::vector<S> list;
    list.reserve (settingCount);
    // Every number names its style: BASS has no unit but travels like a frequency.
    list.push_back (number ("predelay", "PRE-DELAY", "ms", 0.0f, 250.0f, 20.0f, S::time));
    list.push_back (number ("size", "SIZE", "%", 0.0f, 100.0f, 55.0f, S::plain));
    list.push_back (number ("decay", "DECAY", "s", 0.2f, 20.0f, 2.2f, S::time));
    list.push_back (number ("damping", "DAMPING", "%", 0.0f, 100.0f, 40.0f, S::plain));
    list.push_back (number ("diffusion", "DIFFUSION", "%", 0.0f, 100.0f, 80.0f, S::plain));
    list.push_back (number ("width", "WIDTH", "%", 0.0f, 100.0f, 100.0f, S::plain));
    list.push_back (number ("mix", "MIX", "%", 0.0f, 100.0f, 30.0f, S::plain));
    list.push_back (number ("out", "OUTPUT", "dB", -24.0f, 24.0f, 0.0f, S::level));
    list.push_back (number ("bass", "BASS", "", 0.25f, 2.5f, 1.2f, S::frequency));
    list.push_back (number ("mod", "MODULATION", "%", 0.0f, 100.0f, 30.0f, S::plain));
    list.push_back (number ("lowcut", "LOW CUT", "Hz", 20.0f, 1000.0f, 80.0f, S::frequency));
    list.push_back (number ("highcut", "HIGH CUT", "Hz", 1000.0f, 20000.0f, 12000.0f, S::frequency));

    S fl;
    fl.id = "flavour";
    fl.name = "Flavour";
    fl.kind = S::choice;
    fl.options = { "Room", "Hall", "Chamber", "Ambience", "Plate" };
    fl.max = (float) juce::jmax (1, fl.options.size() - 1);
    fl.def = 1.0f;
    list.push_back (fl);

    list.push_back (toggle ("hold", "Hold tail"));
    list.push_back (toggle ("bypass", "Bypass"));
    return list;
}

double scale (double sizePercent) noexcept
{
    return 0.35 * std::pow (2.0 / 0.35, sizePercent / 100.0);
}

double hfRatio (double dampingPercent) noexcept
{
    return std::pow (0.06, dampingPercent / 100.0);
}

double modulationShape (double modPercent) noexcept
{
    return std::pow (modPercent / 100.0, 1.5);
}

} // namespace murr
