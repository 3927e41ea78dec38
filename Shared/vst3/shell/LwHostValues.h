#pragma once

// A VST3 host is told once, after it has loaded and prepared the plug-in, to read every
// parameter's value again. Some hosts rebuild their list of parameters after loading and start
// it from zero (Carla 2.5.9 shows every control at its lowest until it is moved); the standard
// "values changed" restart makes them read the true values, and changes nothing for the others
// as long as nothing has moved yet (the processor drops the request once something has: see
// its timer).

#include <juce_audio_processors/juce_audio_processors.h>

namespace lw
{

class HostValueRefresh : public juce::VST3ClientExtensions
{
public:
    void setIComponentHandler (Steinberg::FUnknown* handler) override { componentHandler = handler; }

    /** Message thread. The first call asks the host (when it is a VST3 host) to read every
        value again; later calls do nothing. */
    void refreshHostValuesOnce();

    /** Message thread. The host is not asked after all: later calls of refreshHostValuesOnce
        do nothing. */
    void dropHostValuesRefresh() { refreshed = true; }

private:
    Steinberg::FUnknown* componentHandler = nullptr; // the wrapper's, for as long as it is set
    bool refreshed = false;
};

} // namespace lw
