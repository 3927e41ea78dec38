// Runs one chunk of the loop, choosing the form of the kernel that fits it.

#include "MurrLoopKernel.h"

#include "MurrLoopPerSample.h"
#include "MurrLoopGroupPass.h"
#include "MurrLoopMix.h"
#include "LwClones.h"

#include <algorithm>
#include <cmath>

namespace murr
{

namespace
{

// A chunk stage by stage, for lines longer than the chunk: then all of the chunk's reads come
// from samples written before it, so each group of W lines runs its reads, all-pass recursion
// and shelves over the whole chunk (MurrLoopGroupPass.h); the mix and the writes follow for
// the whole chunk (MurrLoopMix.h). Here: where each group reads from, and the order of it all.
template <int W>
LW_INLINE void groupPasses (LoopLines& L, Shelves& S, const LoopKernelIo& io, float* const* lines)
{
    constexpr std::size_t lanesW = W;
    static_assert (LoopScratch::widest >= W);
    double* const ys = io.scratch->ys;
    auto& rows = io.scratch->rows;
    auto& straight = io.scratch->straight;
    const int n = io.n, mask = io.mask, w0 = io.writeIndex;

    for (int j0 = 0; j0 < numLines; j0 += W)
    {
        // A line's N0 holds over the chunk when the two ends agree: D moves linearly.
        GroupReads<W> R;
        bool steady = true;
        int first[lanesW], last[lanesW];
        for (int e = 0; e < W; ++e)
        {
            const int j = j0 + e;
            first[e] = (int) (L.Dc[j] + L.dD[j] - 0.5);
            last[e] = (int) (L.Dc[j] + L.dD[j] * n - 0.5);
            steady = steady && first[e] == last[e];
            R.whole[e] = first[e];
        }
        // Row i of a steady run from sample from on is the line's sample w0 + from + i - 1 - N0
        // (older for sample from + i); unless the ring wraps in between, the rows lie side by
        // side in the line.
        auto steadyLine = [&] (int e, int n0, int from, int count, float* copy) -> const float* {
            const int r0 = (w0 + from - n0 - 1) & mask;
            const float* const line = lines[j0 + e];
            if (r0 + count + 1 <= mask + 1)
                return line + r0;
            for (int i = 0; i <= count; ++i)
                copy[i] = line[(r0 + i) & mask];
            return copy;
        };

        // Where N0 moves by one in the chunk (the usual modulation), the chunk is cut where it
        // moves, and each run is steady.
        auto wholeAt = [&] (int e, int i) { return (int) (L.Dc[j0 + e] + L.dD[j0 + e] * (i + 1) - 0.5); };
        int cuts[lanesW + 1];
        int numCuts = 0;
        bool runs = true;
        for (int e = 0; e < W && runs; ++e)
        {
            if (first[e] == last[e])
                continue;
            runs = std::abs (last[e] - first[e]) == 1;
            // The first sample at the new N0: D moves linearly, so N0 moves once.
            int lo = 0, hi = n - 1;
            while (hi - lo > 1)
            {
                const int mid = (lo + hi) / 2;
                (wholeAt (e, mid) == first[e] ? lo : hi) = mid;
            }
            cuts[numCuts++] = hi;
        }
        // At most W cuts: a few swaps put them in order.
        for (int a = 1; a < numCuts; ++a)
            for (int b = a; b > 0 && cuts[b - 1] > cuts[b]; --b)
                std::swap (cuts[b - 1], cuts[b]);
        numCuts = (int) (std::unique (cuts, cuts + numCuts) - cuts);
        cuts[numCuts] = n;

        GroupNumbers<W> G;
        loadPlain<W> (S, j0, G);
        const bool normalised = ! S.moving && normalise<W> (G);
        io.scratch->took |= (steady ? LoopScratch::tookSteady : runs ? LoopScratch::tookRuns : LoopScratch::tookGeneral)
                            | (normalised ? LoopScratch::tookNormalised : LoopScratch::tookPlainNumbers);
        if (steady || runs)
        {
            for (int c = 0, from = 0; c <= numCuts; from = cuts[c++])
            {
                const int count = cuts[c] - from;
                const float* src[lanesW];
                for (int e = 0; e < W; ++e)
                {
                    const int n0 = from > 0 && first[e] != last[e] && wholeAt (e, from) == last[e] ? last[e] : first[e];
                    R.whole[e] = n0;
                    src[e] = steadyLine (e, n0, from, count, straight[0][e]);
                }
                toRows<W> (src, count + 1, rows[0]);
                R.rows = rows[0];
                if (normalised)
                    runGroup<W, true, true> (L, G, R, j0, ys, from, count);
                else
                    runGroup<W, true, false> (L, G, R, j0, ys, from, count);
            }
        }
        else
        {
            const float* now[lanesW];
            const float* older[lanesW];
            const float* whole[lanesW];
            for (int e = 0; e < W; ++e)
            {
                const int j = j0 + e;
                float* const wh = straight[2][e];
                if (first[e] == last[e])
                {
                    older[e] = steadyLine (e, first[e], 0, n, straight[0][e]);
                    now[e] = older[e] + 1;
                    for (int i = 0; i < n; ++i)
                        wh[i] = (float) first[e];
                }
                else
                {
                    // Each sample read where its own N0 says, and that N0 kept for its d.
                    float* const nw = straight[1][e];
                    float* const ol = straight[0][e];
                    const float* const line = lines[j];
                    for (int i = 0; i < n; ++i)
                    {
                        const int n0 = wholeAt (e, i);
                        const int r = (w0 + i - n0) & mask;
                        nw[i] = line[r];
                        ol[i] = line[(r - 1) & mask];
                        wh[i] = (float) n0;
                    }
                    now[e] = nw;
                    older[e] = ol;
                }
                whole[e] = wh;
            }
            toRows<W> (now, n, rows[0]);
            toRows<W> (older, n, rows[1]);
            toRows<W> (whole, n, rows[2]);
            R.nowRows = rows[0];
            R.olderRows = rows[1];
            R.wholeRows = rows[2];
            if (normalised)
                runGroup<W, false, true> (L, G, R, j0, ys, 0, n);
            else
                runGroup<W, false, false> (L, G, R, j0, ys, 0, n);
        }
        storeMemories<W> (S, j0, G, normalised);
        for (int e = 0; e < W; ++e)
            L.Dc[j0 + e] = L.Dc[j0 + e] + L.dD[j0 + e] * n;
    }
}

// The chunk's line outputs (ys, 16 a row) mixed in place, four lines to a vector, and the tail
// taken; returns the tail's energy. The 0.25 that scales the tail is already in the outputs.
LW_INLINE double mixRows (const LoopKernelIo& io)
{
    double* const ys = io.scratch->ys;
    lw::Doubles4* const y = reinterpret_cast<lw::Doubles4*> (ys);
    double energy = 0.0;
    for (int i = 0; i < io.n; ++i)
    {
        hadamard (y + i * groups);
        // The tail's two combinations are rows 5 and 10 of the same matrix.
        const double tl = ys[i * numLines + 5], tr = ys[i * numLines + 10];
        io.tailL[i] = tl;
        io.tailR[i] = tr;
        energy += tl * tl + tr * tr;
    }
    return energy;
}

// Samples from .. to of the chunk written back, line by line, four samples at a time, so each
// line's samples land next to each other. With the factor 0.25 the matrix is orthogonal and the
// loop itself loses nothing. Each line is fed by one side only: the left feed goes to the even
// lines, the right to the odd ones. The ring may wrap once in the chunk: the part before and
// the part after.
LW_INLINE void writeRows (const LoopLines& L, const LoopKernelIo& io, float* const* lines, int from, int to)
{
    const int w0 = io.writeIndex, mask = io.mask;
    const int beforeWrap = std::min (io.n, mask + 1 - w0);
    writeBack (L, lines, w0, from, std::min (to, beforeWrap), io.scratch->ys, io);
    writeBack (L, lines, w0 - (mask + 1), std::max (from, beforeWrap), to, io.scratch->ys, io);
}

template <int W>
LW_INLINE double byStages (LoopLines& L, Shelves& S, const LoopKernelIo& io, float* const* lines)
{
    groupPasses<W> (L, S, io, lines);
    if constexpr (W == 8)
        return mixAndWriteBack8 (L, lines, io.writeIndex, io.mask, io.scratch->ys, io);
    const double energy = mixRows (io);
    writeRows (L, io, lines, 0, io.n);
    return energy;
}

LW_INLINE bool linesLongerThan (const LoopLines& L, int n)
{
    for (int j = 0; j < numLines; ++j)
    {
        const double first = L.Dc[j] + L.dD[j], last = L.Dc[j] + L.dD[j] * n;
        if (first - 0.5 < n + 1 || last - 0.5 < n + 1)
            return false;
    }
    return true;
}

// Every fast form, for one level: the body of each level's function below.
LW_INLINE double fastForm (LoopForm form, LoopLines& lines, Shelves& shelves, const LoopKernelIo& io)
{
    float* regions[numLines];
    for (int j = 0; j < numLines; ++j)
        regions[j] = io.buf + (size_t) j * (size_t) io.stride;
    switch (form)
    {
        case LoopForm::fourLines: return byStages<4> (lines, shelves, io, regions);
        case LoopForm::eightLines: return byStages<8> (lines, shelves, io, regions);
        case LoopForm::plain:
        case LoopForm::perSample: break;
    }
    return shelves.moving ? perSample<true> (lines, shelves, io, regions)
                          : perSample<false> (lines, shelves, io, regions);
}

// A chunk in two parts: everything but the writes (which alone need the chunk's feed), then the
// writes of any stretch of it. Four lines to a vector, the form a whole chunk takes below
// AVX-512.
LW_INLINE void lineRegions (const LoopKernelIo& io, float** regions)
{
    for (int j = 0; j < numLines; ++j)
        regions[j] = io.buf + (size_t) j * (size_t) io.stride;
}

LW_INLINE double readsBody (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io)
{
    float* regions[numLines];
    lineRegions (io, regions);
    groupPasses<4> (lines, shelves, io, regions);
    return mixRows (io);
}

LW_INLINE void writesBody (const LoopLines& lines, const LoopKernelIo& io, int from, int to)
{
    float* regions[numLines];
    lineRegions (io, regions);
    writeRows (lines, io, regions, from, to);
}

// The levels, chosen by hand rather than by the loader, so that a test can run each of them.
LW_BASELINE double atBaseline (LoopForm form, LoopLines& lines, Shelves& shelves, const LoopKernelIo& io)
{
    return fastForm (form, lines, shelves, io);
}
LW_BASELINE double readsAtBaseline (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io)
{
    return readsBody (lines, shelves, io);
}
LW_BASELINE void writesAtBaseline (const LoopLines& lines, const LoopKernelIo& io, int from, int to)
{
    writesBody (lines, io, from, to);
}
#if LW_VERSIONS
LW_AVX2 double atAvx2 (LoopForm form, LoopLines& lines, Shelves& shelves, const LoopKernelIo& io)
{
    return fastForm (form, lines, shelves, io);
}
LW_AVX2 double readsAtAvx2 (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io)
{
    return readsBody (lines, shelves, io);
}
LW_AVX2 void writesAtAvx2 (const LoopLines& lines, const LoopKernelIo& io, int from, int to)
{
    writesBody (lines, io, from, to);
}
LW_AVX512 double atAvx512 (LoopForm form, LoopLines& lines, Shelves& shelves, const LoopKernelIo& io)
{
    return fastForm (form, lines, shelves, io);
}
LW_AVX512 double readsAtAvx512 (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io)
{
    return readsBody (lines, shelves, io);
}
LW_AVX512 void writesAtAvx512 (const LoopLines& lines, const LoopKernelIo& io, int from, int to)
{
    writesBody (lines, io, from, to);
}
#endif

LoopLevel bestLevel() noexcept
{
    __builtin_cpu_init(); // this runs before the constructors that would otherwise do it
    for (auto level : { LoopLevel::avx512, LoopLevel::avx2 })
        if (levelBuilt (level) && levelRuns (level))
            return level;
    return LoopLevel::baseline;
}

// Worked out once, when the module loads.
const LoopLevel machineLevel = bestLevel();
} // namespace

bool levelBuilt (LoopLevel level) noexcept
{
    return level == LoopLevel::baseline || LW_VERSIONS;
}

bool levelRuns (LoopLevel level) noexcept
{
    __builtin_cpu_init();
    if (level == LoopLevel::avx512)
        return __builtin_cpu_supports ("x86-64-v4") != 0;
    if (level == LoopLevel::avx2)
        return __builtin_cpu_supports ("x86-64-v3") != 0;
    return true;
}

bool formFits (LoopForm form, const LoopLines& lines, int n) noexcept
{
    if (form == LoopForm::fourLines || form == LoopForm::eightLines)
        return n <= maxChunk && linesLongerThan (lines, n);
    return true;
}

double runLoopForm (LoopForm form, [[maybe_unused]] LoopLevel level, LoopLines& lines, Shelves& shelves, const LoopKernelIo& io)
{
    if (form == LoopForm::plain)
        return runLoopPlain (lines, shelves, io);
#if LW_VERSIONS
    if (level == LoopLevel::avx512)
        return atAvx512 (form, lines, shelves, io);
    if (level == LoopLevel::avx2)
        return atAvx2 (form, lines, shelves, io);
#endif
    return atBaseline (form, lines, shelves, io);
}

// The one place where the form is chosen: stage by stage wherever the lines are longer than the
// chunk, eight lines to a vector only where the registers hold eight doubles.
double runLoopKernel (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io)
{
    const LoopForm stages = machineLevel == LoopLevel::avx512 ? LoopForm::eightLines : LoopForm::fourLines;
    return runLoopForm (formFits (stages, lines, io.n) ? stages : LoopForm::perSample, machineLevel, lines, shelves, io);
}

bool partsFit (const LoopLines& lines, int n) noexcept
{
    return n <= maxChunk && linesLongerThan (lines, n);
}

double runLoopReads (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io)
{
#if LW_VERSIONS
    if (machineLevel == LoopLevel::avx512)
        return readsAtAvx512 (lines, shelves, io);
    if (machineLevel == LoopLevel::avx2)
        return readsAtAvx2 (lines, shelves, io);
#endif
    return readsAtBaseline (lines, shelves, io);
}

void runLoopWrites (const LoopLines& lines, const LoopKernelIo& io, int from, int to)
{
#if LW_VERSIONS
    if (machineLevel == LoopLevel::avx512)
        return writesAtAvx512 (lines, io, from, to);
    if (machineLevel == LoopLevel::avx2)
        return writesAtAvx2 (lines, io, from, to);
#endif
    writesAtBaseline (lines, io, from, to);
}

double runLoopBySample (LoopLines& lines, Shelves& shelves, const LoopKernelIo& io)
{
    return runLoopForm (LoopForm::perSample, machineLevel, lines, shelves, io);
}

} // namespace murr
