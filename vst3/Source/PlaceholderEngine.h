#pragma once

// A stand-in engine on the frame, used by the descriptor until the reverb takes its place:
// the edition's five values as its settings, the frame's MIX and bypass, and a pass-through run.

#include "LwFxProcessor.h"

namespace lw
{

class PlaceholderEngine final : public fx::Processor
{
public:
    PlaceholderEngine();

    /** The signal rings on for the DECAY time, so hosts see a tail that follows it. */
    double tailSeconds (const float* settings) override;

protected:
    void run (double* left, double* right, int count) override;
};

} // namespace lw
