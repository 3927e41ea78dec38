#pragma once

// The LV2 bundle's Turtle files, written from an edition's descriptor: the plug-in, its ports
// (LwLv2Ports.h), its editor and its factory presets. A build tool prints them; the tests read
// them back through lilv.

#include "LwShellDescriptor.h"

#include <utility>
#include <vector>

namespace lw::lv2
{

struct BundleInfo
{
    juce::String uri;         // the plug-in's URI; never changes once shipped
    juce::String binary;      // the module's file name inside the bundle
    juce::String name, vendor, version;
    juce::String pluginClass; // LV2's class, e.g. "ReverbPlugin"
};

/** A factory preset: the values it sets, by parameter id, in the rows' units. */
struct Preset
{
    juce::String name, group;
    std::vector<std::pair<juce::String, float>> values;
};

/** The descriptor's factory presets (none for a descriptor that has no such list). */
std::vector<Preset> presetsOf (const ShellDescriptor& d);

juce::String manifestTurtle (const BundleInfo& info, const std::vector<Preset>& presets);
juce::String pluginTurtle (const ShellDescriptor& d, const BundleInfo& info);
juce::String uiTurtle (const BundleInfo& info);
/** Empty when there are no presets (the manifest then names no presets file). */
juce::String presetsTurtle (const ShellDescriptor& d, const BundleInfo& info, const std::vector<Preset>& presets);

/** The URI of a preset, stable for its name. */
juce::String presetUri (const BundleInfo& info, const Preset& p);

/** A float as Turtle writes a number: the shortest text that reads back as the same float. */
juce::String number (float v);

} // namespace lw::lv2
