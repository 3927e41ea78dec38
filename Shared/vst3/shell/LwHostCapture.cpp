/*
 * Copies tempo, play state, song position and metre from the play head into a HostInfo. Tempo,
 * position and metre are each checked separately, so a refused one keeps its default and the
 * others still count.
 */
#include "LwHostCapture.h"

#include <cmath>

namespace lw
{

HostInfo readHostInfo (juce::AudioPlayHead* playHead)
{
    HostInfo info;

    if (playHead == nullptr)
        return info;

    const auto position = playHead->getPosition();
    if (! position.hasValue())
        return info;

    if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 1.0 && std::isfinite (*bpm))
    {
        info.bpm = *bpm;
        info.hasBpm = true;
    }

    info.playing = position->getIsPlaying();

    if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
    {
        info.ppq = *ppq;
        info.hasPosition = true;
    }

    if (const auto metre = position->getTimeSignature())
    {
        const int upper = metre->numerator, lower = metre->denominator;
        const bool lowerOk = lower == 1 || lower == 2 || lower == 4 || lower == 8 || lower == 16 || lower == 32;

        // Both halves must pass before either is stored: 7/12 leaves the default metre whole, not
        // 7 over the default unit.
        if (upper >= 1 && upper <= 64 && lowerOk)
        {
            info.barBeats = upper;
            info.beatUnit = lower;
        }
    }

    return info;
}

} // namespace lw
