// Built with -mavx2 (CMakeLists.txt); called only where the CPU has AVX2.
#include "correlation/cross_sums.hpp"
#include "correlation/cross_sums_kernel.hpp"

void quarn::cross_sums_avx2(const double* firsts, size_t n_firsts, const double* others, size_t stride, size_t count,
                            size_t rows, double* out) noexcept {
    cross_sums_body(firsts, n_firsts, others, stride, count, rows, out);
}
