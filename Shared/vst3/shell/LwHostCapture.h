#pragma once

// What the host's play head says about the song, with the rules that keep implausible
// answers (a tempo of 0.5, an infinite position, a metre of 7/12) out of the engine.

#include "LwEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace lw
{

/** The defaults when there is no play head or it gives no position. */
HostInfo readHostInfo (juce::AudioPlayHead* playHead);

} // namespace lw
