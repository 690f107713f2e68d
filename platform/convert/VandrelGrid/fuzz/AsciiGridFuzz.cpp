// Arbitrary bytes as an ASCII grid: a grid or a reason, never a crash, a leak or another exception;
// a grid read holds every height it declares.
#include <VandrelGrid/AsciiGrid.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const Marivolt::AsciiGrid g = Marivolt::readAsciiGrid(reinterpret_cast<const char*>(data), size);
        if (g.ncols == 0 || g.nrows == 0 || g.heights.size() != g.ncols * g.nrows || !(g.cellsize > 0) ||
            !std::isfinite(g.xllcenter) || !std::isfinite(g.yllcenter) || !std::isfinite(g.x(g.ncols - 1)) ||
            !std::isfinite(g.y(g.nrows - 1))) {
            std::fprintf(stderr, "a grid that does not hold what it declares\n");
            std::abort();
        }
        for (const double z : g.heights)
            if (std::isinf(z))
                std::abort();
    } catch (const std::runtime_error&) {
        // A malformed grid, reported.
    }
    return 0;
}
