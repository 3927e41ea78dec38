#pragma once

// Everything that makes one plug-in of the series what it is, in one plain value.
// The shell (processor, state, editor) reads it and names nothing of any edition itself.

#include "LwEngine.h"

#include <vector>

namespace lw
{

/** The embedded web files, as the binary-resource generator produces them. */
struct ResourceTable
{
    const char* const* names = nullptr;
    int count = 0;
    const char* (*getResource) (const char* name, int& size) = nullptr;
    const char* (*sourceFileName) (const char* name) = nullptr;
};

/** One setting of a preset, as a plain value in its row's units (an option's index, a switch's 0 or 1). */
struct PresetValue
{
    juce::String id;
    float value = 0.0f;
};

/** A preset the edition ships. It lists only the settings it sets; every other setting keeps
    whatever value it has when the preset is applied. */
struct FactoryPreset
{
    juce::String name;
    juce::String group; // what the preset is filed under in a menu
    std::vector<PresetValue> values;
};

struct ShellDescriptor
{
    juce::String name; // the plug-in's name; empty: the name the build gives the plug-in
    int editorWidth = 900;
    int editorHeight = 660;
    std::vector<SettingInfo> params;
    juce::String bypassId = "bypass";
    bool engineHandlesBypass = false;
    bool sideChain = false;
    bool wantsMidi = false;
    bool isInstrument = false;
    bool isMidiEffect = false;
    ResourceTable resources;
    EngineFactory engineFactory;
    std::vector<FactoryPreset> factoryPresets;
    juce::String presetGroupId; // the options row whose text files a user preset under a group
    juce::String stateTag = "LWPLUGIN"; // the saved state's root tag, which tells editions apart
};

/** The edition's descriptor; defined by the edition, called by the shell. */
ShellDescriptor makeShellDescriptor();

} // namespace lw
