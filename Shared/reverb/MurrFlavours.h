#pragma once

// The five flavours. Each is its own build of the network: line lengths, reflection pattern,
// input all-passes, shelf corners, modulation and the balance of early and late sound.

#include <array>

namespace murr
{

constexpr int numLines = 16;
constexpr int maxTaps = 10;
constexpr int maxAllPasses = 6;

struct Tap
{
    double ms = 0.0;     // arrival after the pre-delay at SIZE scale 1
    double gain = 0.0;
    double pan = 0.0;    // -1 left .. +1 right
    int opposite = 0;    // 1: taken from the other input channel
};

struct Flavour
{
    const char* name = "";
    double lo = 0.0, hi = 0.0;   // shortest and longest loop line, ms at scale 1
    double late = 0.0;           // ms from the pre-delayed input to the loop feed, at scale 1
    double erLevel = 0.0;        // energy of the reflections (1 = the untouched sound)
    double lateLevel = 0.0;      // energy of the loop output for a 2 s decay
    int apN = 4;                 // input all-passes per side
    double apScale = 1.0;
    double fHi = 0.0, fLo = 0.0; // corners of the high and low decay shelves, Hz
    double loopMod = 0.0;        // depth factor of the loop-line modulation
    double wobble = 0.0;         // depth factor of the return modulation (the plate's)
    double direct = 0.0;         // share of the diffused input sent straight out
    int numTaps = 0;
    std::array<Tap, maxTaps> er {};

    // Derived when the table is built.
    std::array<double, numLines> lines {}; // ms at scale 1
    double erGain = 0.0;
    double meanLine = 0.0;
};

constexpr int numFlavours = 5;

/** The table, in option order (Room, Hall, Chamber, Ambience, Plate). Built on first use,
    once per process, and shared read-only by every engine. */
const std::array<Flavour, numFlavours>& flavours();

} // namespace murr
