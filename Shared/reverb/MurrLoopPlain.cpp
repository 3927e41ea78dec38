// The loop written plainly: one sample at a time, one line at a time. This is what the loop
// does; the fast forms (MurrLoopKernel.cpp) do the same steps in another order of work, and a
// test holds each of them to this one.

#include "MurrLoopKernel.h"

#include <cstddef>

namespace murr
{

namespace
{
// Row r, column c of the 16 x 16 Hadamard matrix in Sylvester order: -1 where r AND c has an
// odd number of bits set.
double hadamardSign (int row, int column)
{
    return __builtin_popcount ((unsigned) (row & column)) % 2 != 0 ? -1.0 : 1.0;
}

// The two tails are rows 5 and 10 of the matrix, scaled by 1/4: two combinations of the lines
// at right angles to each other.
constexpr int leftTailRow = 5, rightTailRow = 10;
constexpr double scale = 0.25;

// One section of a line's shelves in transposed direct form II, with its five numbers starting
// at `first` in the shelves' table.
double section (const Shelves& S, int first, int j, double& z0, double& z1, double x)
{
    const double b0 = S.now[first][j], b1 = S.now[first + 1][j], b2 = S.now[first + 2][j];
    const double a1 = S.now[first + 3][j], a2 = S.now[first + 4][j];
    const double v = b0 * x + z0;
    z0 = b1 * x - a1 * v + z1;
    z1 = b2 * x - a2 * v;
    return v;
}
} // namespace

double runLoopPlain (LoopLines& L, Shelves& S, const LoopKernelIo& io)
{
    using C = Shelves;
    auto line = [&] (int j) { return io.buf + (std::size_t) j * (std::size_t) io.stride; };
    int w = io.writeIndex;
    double energy = 0.0;

    for (int i = 0; i < io.n; ++i)
    {
        double y[numLines];
        for (int j = 0; j < numLines; ++j)
        {
            // While the shelves glide, their numbers take one step before each sample.
            if (S.moving)
                for (int k = 0; k < C::numCoefs; ++k)
                    S.now[k][j] += S.step[k][j];

            // The read: D samples back, D between whole samples. N0 is the whole part of
            // D - 0.5, so d = D - N0 lies between 0.5 and 1.5, where the first-order all-pass
            // with c = (1 - d) / (1 + d) delays by d without losing any treble.
            const double D = L.Dc[j] + L.dD[j];
            L.Dc[j] = D;
            const int n0 = (int) (D - 0.5);
            const double d = D - n0, c = (1.0 - d) / (1.0 + d);
            const int r = (w - n0) & io.mask;
            double x = c * (line (j)[r] - L.apz[j]) + line (j)[(r - 1) & io.mask];
            L.apz[j] = x;

            // The decay: three high shelves, two low shelves, the gain.
            for (int k = 0; k < highSections; ++k)
                x = section (S, C::hb0, j, S.hz0[k][j], S.hz1[k][j], x);
            for (int k = 0; k < lowSections; ++k)
                x = section (S, C::lb0, j, S.lz0[k][j], S.lz1[k][j], x);
            y[j] = x * S.now[C::gain][j];
        }

        double tailL = 0.0, tailR = 0.0;
        for (int j = 0; j < numLines; ++j)
        {
            tailL += scale * hadamardSign (leftTailRow, j) * y[j];
            tailR += scale * hadamardSign (rightTailRow, j) * y[j];
        }
        io.tailL[i] = tailL;
        io.tailR[i] = tailR;
        energy += tailL * tailL + tailR * tailR;

        // Back into the lines through the matrix, which with the scale loses nothing; the left
        // feed goes into the even lines, the right into the odd ones.
        for (int row = 0; row < numLines; ++row)
        {
            double mixed = 0.0;
            for (int j = 0; j < numLines; ++j)
                mixed += hadamardSign (row, j) * y[j];
            line (row)[w] = (float) (mixed * scale + io.feedL[i] * L.bL[row] + io.feedR[i] * L.bR[row]);
        }
        w = (w + 1) & io.mask;
    }
    return energy;
}

} // namespace murr
