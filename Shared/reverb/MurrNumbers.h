#pragma once

// The numbers that more than one of the reverb's stages works with.

namespace murr
{

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

/** ln 1000: a decay time is the time to fall by 60 dB, a factor of 1000 in amplitude. */
constexpr double ln1000 = 6.907755278982137;

/** The most samples a stage's scratch holds: at least one of the frame's grid steps. */
constexpr int maxChunk = 256;

} // namespace murr
