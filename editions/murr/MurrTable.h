#pragma once

// The full edition's one table: its host parameters (the reverb's fifteen settings, in the
// reverb's order, passed straight through) and its factory presets, each with the numbers it
// was tuned to. Everything else that lists a parameter or a preset (the descriptor, the page's
// table, the LV2 ports and presets, the render tool's options) is made from here.

#include "LwShellDescriptor.h"

#include <vector>

namespace lw::murrEdition
{

/** The host parameters: the reverb's settings, ids, names, units, ranges, defaults and travel. */
std::vector<SettingInfo> rows();

/** The option texts of FLAVOUR, in index order. */
juce::StringArray flavours();

/** A factory preset as it is tuned: every setting a preset sets (all but MIX, OUTPUT, BYPASS and
    HOLD), and the decay it is meant to have, measured as the reverb's RT60 at 1 kHz. */
struct Preset
{
    const char* name;
    int flavour;        // index into flavours()
    float rt60;         // seconds at 1 kHz: what a measurement of the preset must find
    float predelay;     // ms
    float size;         // %
    float decay;        // s
    float damping;      // %
    float diffusion;    // %
    float width;        // %
    float bass;         // decay at 20 Hz over decay at 1 kHz
    float mod;          // %
    float lowcut;       // Hz
    float highcut;      // Hz
};

/** The factory presets in the order the host lists them; the first is the fresh instance. */
const std::vector<Preset>& presets();

/** The presets as the descriptor carries them: name, flavour as the group, values by id. */
std::vector<FactoryPreset> factoryPresets();

/** The name of the edition, as the page and the settings call it. */
inline const char* editionName() { return "Fenwild Murr"; }

} // namespace lw::murrEdition
