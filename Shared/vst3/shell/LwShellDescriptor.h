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

struct ShellDescriptor
{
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
};

/** The edition's descriptor; defined by the edition, called by the shell. */
ShellDescriptor makeShellDescriptor();

} // namespace lw
