#pragma once

// A shell processor's parameters in their own units (seconds, percent, switches as 0 or 1), as
// the tests state them, rather than the host's 0..1.

#include "LwShellProcessor.h"

namespace lw::test
{

// Sets a parameter as a host would, telling the processor's listeners.
inline void setPlain (ShellProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float plain (ShellProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

} // namespace lw::test
