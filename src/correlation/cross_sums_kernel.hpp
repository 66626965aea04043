// The body of the cross-sum kernels (cross_sums.hpp), written once and
// compiled once per instruction set: cross_sums.cpp for the baseline and
// cross_sums_avx2.cpp (built with -mavx2) for AVX2. The lanes are GCC vector
// extensions, so both builds do the same operations per lane in the same
// order. Everything here has internal linkage, so the two builds never stand
// in for each other.
#pragma once

#include <cstddef>

namespace quarn {
namespace {

// Four doubles, one per lane; the baseline build splits each operation in two.
typedef double Lanes __attribute__((vector_size(32)));

// PERF NOTE: F firsts against N others at once (a register tile): each load
// serves F or N products, and the F * N sums are independent chains of
// additions, so the adder's latency is hidden.
template <size_t F, size_t N>
inline void cross_sums_tile(const double* firsts, const double* others, size_t stride, size_t count, size_t rows,
                            double* out) noexcept {
    Lanes sums[F][N] = {};
    for (size_t r = 0; r < rows; r += 4) {
        Lanes a[F];
        for (size_t i = 0; i < F; ++i) __builtin_memcpy(&a[i], firsts + i * stride + r, sizeof(Lanes));
        for (size_t j = 0; j < N; ++j) {
            Lanes b;
            __builtin_memcpy(&b, others + j * stride + r, sizeof b);
            for (size_t i = 0; i < F; ++i) sums[i][j] += a[i] * b;
        }
    }
    for (size_t i = 0; i < F; ++i) {
        for (size_t j = 0; j < N; ++j) out[i * count + j] = (sums[i][j][0] + sums[i][j][1]) + (sums[i][j][2] + sums[i][j][3]);
    }
}

template <size_t F>
inline void cross_sums_with(const double* firsts, const double* others, size_t stride, size_t count, size_t rows,
                            double* out) noexcept {
    size_t j = 0;
    for (; j + 4 <= count; j += 4) cross_sums_tile<F, 4>(firsts, others + j * stride, stride, count, rows, out + j);
    for (; j < count; ++j) cross_sums_tile<F, 1>(firsts, others + j * stride, stride, count, rows, out + j);
}

inline void cross_sums_body(const double* firsts, size_t n_firsts, const double* others, size_t stride, size_t count,
                            size_t rows, double* out) noexcept {
    if (n_firsts == 2) {
        cross_sums_with<2>(firsts, others, stride, count, rows, out);
    } else {
        cross_sums_with<1>(firsts, others, stride, count, rows, out);
    }
}

}  // namespace
}  // namespace quarn
