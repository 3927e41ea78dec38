#include "MurrTable.h"

#include "reverb/MurrSettings.h"

namespace lw::murrEdition
{

std::vector<SettingInfo> rows()
{
    // The reverb's own list: the edition hides nothing and renames nothing.
    return murr::settings();
}

juce::StringArray flavours()
{
    return rows()[(size_t) murr::Setting::flavour].options;
}

const std::vector<Preset>& presets()
{
    enum { room, hall, chamber, ambience, plate };

    // name, flavour, RT60 at 1 kHz (s), pre-delay (ms), size, decay (s), damping, diffusion, width,
    // bass, modulation, low cut (Hz), high cut (Hz). The first row is the reverb's defaults, so a
    // fresh instance is that preset, unchanged. DECAY is the RT60 the reverb is asked for; where
    // the measured tail differs (the shortest, whose early sound weighs in), DECAY is set so that
    // the measurement meets the RT60 column.
    static const std::vector<Preset> table = {
        { "Default Hall",     hall,     2.2f, 20.0f,  55.0f, 2.2f, 40.0f, 80.0f, 100.0f, 1.2f, 30.0f,  80.0f, 12000.0f },

        { "Drum Room",        room,     0.8f,  4.0f,  38.0f, 0.8f, 35.0f, 70.0f, 100.0f, 1.0f, 10.0f, 100.0f, 12000.0f },
        { "Vocal Room",       room,     1.1f, 12.0f,  45.0f, 1.1f, 45.0f, 80.0f,  90.0f, 0.9f, 20.0f, 150.0f, 10000.0f },
        { "Small Studio",     room,     0.6f,  2.0f,  25.0f, 0.6f, 40.0f, 75.0f,  80.0f, 1.0f, 10.0f, 120.0f, 11000.0f },
        { "Live Room",        room,     1.4f,  8.0f,  60.0f, 1.4f, 30.0f, 85.0f, 100.0f, 1.1f, 25.0f,  80.0f, 14000.0f },
        { "Wood Room",        room,     1.0f,  6.0f,  50.0f, 1.0f, 60.0f, 80.0f, 100.0f, 1.2f, 15.0f,  90.0f,  8000.0f },

        { "Concert Hall",     hall,     2.6f, 28.0f,  75.0f, 2.6f, 40.0f, 85.0f, 100.0f, 1.3f, 30.0f,  60.0f, 11000.0f },
        { "Cathedral",        hall,     7.5f, 45.0f, 100.0f, 7.5f, 50.0f, 90.0f, 100.0f, 1.5f, 35.0f,  50.0f,  9000.0f },
        { "Strings Hall",     hall,     3.2f, 35.0f,  80.0f, 3.2f, 45.0f, 85.0f, 100.0f, 1.3f, 35.0f,  70.0f, 10000.0f },
        { "Small Hall",       hall,     1.6f, 15.0f,  45.0f, 1.6f, 35.0f, 80.0f, 100.0f, 1.1f, 25.0f,  90.0f, 12000.0f },
        { "Dark Hall",        hall,     3.0f, 25.0f,  70.0f, 3.0f, 75.0f, 85.0f, 100.0f, 1.6f, 30.0f,  50.0f,  5000.0f },

        { "Vocal Chamber",    chamber,  1.5f, 18.0f,  50.0f, 1.5f, 40.0f, 80.0f,  90.0f, 1.0f, 25.0f, 150.0f, 10000.0f },
        { "Echo Chamber",     chamber,  2.0f, 10.0f,  60.0f, 2.0f, 30.0f, 65.0f, 100.0f, 1.1f, 20.0f, 100.0f, 12000.0f },
        { "Stone Chamber",    chamber,  2.4f, 14.0f,  65.0f, 2.4f, 25.0f, 85.0f, 100.0f, 1.2f, 20.0f,  80.0f, 13000.0f },
        { "Snare Chamber",    chamber,  1.2f,  6.0f,  40.0f, 1.2f, 35.0f, 75.0f, 100.0f, 1.0f, 15.0f, 200.0f, 11000.0f },

        { "Close Ambience",   ambience, 0.4f,  0.0f,  20.0f, 0.38f, 40.0f, 70.0f, 100.0f, 1.0f, 10.0f, 150.0f, 14000.0f },
        { "Drum Ambience",    ambience, 0.6f,  2.0f,  35.0f, 0.6f, 35.0f, 75.0f, 100.0f, 1.0f, 10.0f, 120.0f, 13000.0f },
        { "Voice Ambience",   ambience, 0.5f,  5.0f,  30.0f, 0.5f, 50.0f, 80.0f,  80.0f, 0.9f, 15.0f, 200.0f, 10000.0f },
        { "Wide Ambience",    ambience, 0.9f,  8.0f,  55.0f, 0.9f, 30.0f, 80.0f, 100.0f, 1.0f, 20.0f, 100.0f, 16000.0f },

        { "Vocal Plate",      plate,    1.8f, 30.0f,  55.0f, 1.8f, 35.0f, 85.0f, 100.0f, 1.0f, 30.0f, 180.0f,  9500.0f },
        { "Drum Plate",       plate,    1.2f, 10.0f,  45.0f, 1.2f, 30.0f, 80.0f, 100.0f, 1.0f, 25.0f, 150.0f, 12000.0f },
        { "Bright Plate",     plate,    2.2f, 20.0f,  60.0f, 2.2f, 15.0f, 80.0f, 100.0f, 1.0f, 30.0f, 120.0f, 16000.0f },
        { "Long Plate",       plate,    4.5f, 40.0f,  75.0f, 4.5f, 45.0f, 90.0f, 100.0f, 1.1f, 40.0f, 100.0f,  8000.0f },
    };
    return table;
}

std::vector<FactoryPreset> factoryPresets()
{
    const auto names = flavours();
    std::vector<FactoryPreset> list;
    for (const auto& p : presets())
    {
        FactoryPreset f;
        f.name = p.name;
        f.group = names[p.flavour];
        // In the host's order of the parameters.
        f.values = { { "predelay", p.predelay }, { "size", p.size }, { "decay", p.decay },
                     { "damping", p.damping }, { "diffusion", p.diffusion }, { "width", p.width },
                     { "bass", p.bass }, { "mod", p.mod }, { "lowcut", p.lowcut },
                     { "highcut", p.highcut }, { "flavour", (float) p.flavour } };
        list.push_back (std::move (f));
    }
    return list;
}

} // namespace lw::murrEdition
