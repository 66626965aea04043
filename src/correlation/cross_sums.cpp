/*
 * Picks the cross-sum kernel for the running CPU; both candidates give the same bits, so the
 * choice changes speed only.
 */
#include "correlation/cross_sums.hpp"

#include "correlation/cross_sums_kernel.hpp"

namespace quarn {

void cross_sums_baseline(const double* firsts, size_t n_firsts, const double* others, size_t stride, size_t count,
                         size_t rows, double* out) noexcept {
    cross_sums_body(firsts, n_firsts, others, stride, count, rows, out);
}

bool cross_sums_avx2_runs() noexcept { return __builtin_cpu_supports("avx2") != 0; }

CrossSumsKernel cross_sums_kernel() noexcept {
    // A function-local static is initialised once, even with concurrent first calls.
    static const CrossSumsKernel chosen = cross_sums_avx2_runs() ? cross_sums_avx2 : cross_sums_baseline;
    return chosen;
}

}  // namespace quarn
