#include "MurrFlavours.h"

#include <cmath>

namespace murr
{

namespace
{
// Moves each line off the even grid so that no two lengths are in a simple ratio. The first
// and last are 0: the shortest line is exactly lo and the longest exactly hi.
constexpr double jitter[numLines] = { 0, 0.21, -0.13, 0.08, -0.24, 0.17, -0.06, 0.25,
                                      -0.19, 0.11, -0.09, 0.22, -0.16, 0.05, -0.21, 0 };

struct Fixed
{
    const char* name;
    double lo, hi, late, erLevel, lateLevel;
    int apN;
    double apScale, fHi, fLo, loopMod, wobble, direct;
    int numTaps;
    Tap er[maxTaps];
};

constexpr Fixed fixedTable[numFlavours] = {
    { "Room", 17, 61, 3, 0.32, 0.5, 4, 0.8, 5500, 380, 1, 0, 0, 10,
      { { 3.1, 0.85, -0.6, 0 }, { 5.3, -0.72, 0.5, 0 }, { 8.9, 0.64, -0.2, 1 }, { 11.7, 0.56, 0.7, 0 },
        { 14.9, -0.5, -0.8, 0 }, { 18.7, 0.42, 0.3, 1 }, { 23.3, -0.36, -0.4, 0 }, { 27.1, 0.3, 0.8, 0 },
        { 32.9, 0.24, -0.1, 1 }, { 39.7, -0.19, 0.4, 0 } } },
    { "Hall", 29, 97, 18, 0.16, 0.62, 4, 1.2, 4200, 400, 1.2, 0, 0, 10,
      { { 11.3, 0.7, -0.7, 0 }, { 19.1, 0.62, 0.6, 0 }, { 26.9, -0.55, -0.3, 1 }, { 34.3, 0.5, 0.8, 0 },
        { 43.7, 0.46, -0.9, 0 }, { 53.9, -0.4, 0.2, 1 }, { 61.1, 0.36, -0.5, 0 }, { 71.3, 0.32, 0.9, 0 },
        { 83.9, -0.27, -0.2, 1 }, { 97.3, 0.22, 0.5, 0 } } },
    { "Chamber", 21, 71, 6, 0.28, 0.55, 4, 1, 6500, 380, 0.8, 0, 0, 10,
      { { 4.3, 0.7, -0.5, 0 }, { 7.1, 0.68, 0.6, 0 }, { 10.7, 0.64, -0.8, 1 }, { 13.1, 0.6, 0.3, 0 },
        { 17.9, 0.56, -0.2, 0 }, { 21.7, 0.52, 0.9, 1 }, { 25.3, 0.47, -0.6, 0 }, { 30.1, 0.42, 0.5, 0 },
        { 35.9, 0.36, -0.9, 1 }, { 41.3, 0.3, 0.1, 0 } } },
    { "Ambience", 11, 43, 2, 0.7, 0.2, 4, 0.6, 7500, 360, 0.6, 0, 0, 10,
      { { 2.3, 0.8, -0.4, 0 }, { 4.1, 0.78, 0.5, 0 }, { 6.7, -0.74, -0.9, 1 }, { 9.1, 0.7, 0.8, 0 },
        { 12.7, 0.66, -0.1, 0 }, { 16.3, -0.6, 0.3, 1 }, { 21.1, 0.55, -0.7, 0 }, { 26.9, 0.48, 0.9, 0 },
        { 33.7, -0.4, -0.3, 1 }, { 44.9, 0.32, 0.6, 0 } } },
    { "Plate", 23, 89, 0, 0, 0.7, 6, 1, 9000, 340, 0, 1, 0.5, 0, {} },
};

Flavour build (const Fixed& f)
{
    Flavour r;
    r.name = f.name;
    r.lo = f.lo;
    r.hi = f.hi;
    r.late = f.late;
    r.erLevel = f.erLevel;
    r.lateLevel = f.lateLevel;
    r.apN = f.apN;
    r.apScale = f.apScale;
    r.fHi = f.fHi;
    r.fLo = f.fLo;
    r.loopMod = f.loopMod;
    r.wobble = f.wobble;
    r.direct = f.direct;
    r.numTaps = f.numTaps;
    for (int t = 0; t < f.numTaps; ++t)
        r.er[(size_t) t] = f.er[t];

    // Sixteen lengths spread evenly in ratio between lo and hi, then pushed off the grid.
    double sum = 0.0;
    for (int j = 0; j < numLines; ++j)
    {
        r.lines[(size_t) j] = f.lo * std::pow (f.hi / f.lo, (j + jitter[j]) / 15.0);
        sum += r.lines[(size_t) j];
    }
    r.meanLine = sum * 0.0625;

    // The pans give each output side half of the taps' energy on average.
    double g2 = 0.0;
    for (int t = 0; t < f.numTaps; ++t)
        g2 += f.er[t].gain * f.er[t].gain;
    r.erGain = g2 > 0.0 ? std::sqrt (2.0 * f.erLevel / g2) : 0.0;
    return r;
}
} // namespace

const std::array<Flavour, numFlavours>& flavours()
{
    static const std::array<Flavour, numFlavours> table = [] {
        std::array<Flavour, numFlavours> t;
        for (int i = 0; i < numFlavours; ++i)
            t[(size_t) i] = build (fixedTable[i]);
        return t;
    }();
    return table;
}

} // namespace murr
