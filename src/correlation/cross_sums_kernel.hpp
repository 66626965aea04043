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

// PERF NOTE: `first` against N columns at once: one load of `first` serves N
// products, and the N sums are N independent chains of additions, so the
// adder's latency is hidden.
template <size_t N>
inline void cross_sums_group(const double* first, const double* others, size_t stride, size_t rows,
                             double* out) noexcept {
    Lanes sums[N] = {};
    for (size_t r = 0; r < rows; r += 4) {
        Lanes a;
        __builtin_memcpy(&a, first + r, sizeof a);
        for (size_t j = 0; j < N; ++j) {
            Lanes b;
            __builtin_memcpy(&b, others + j * stride + r, sizeof b);
            sums[j] += a * b;
        }
    }
    for (size_t j = 0; j < N; ++j) out[j] = (sums[j][0] + sums[j][1]) + (sums[j][2] + sums[j][3]);
}

inline void cross_sums_body(const double* first, const double* others, size_t stride, size_t count, size_t rows,
                            double* out) noexcept {
    size_t j = 0;
    for (; j + 4 <= count; j += 4) cross_sums_group<4>(first, others + j * stride, stride, rows, out + j);
    for (; j < count; ++j) cross_sums_group<1>(first, others + j * stride, stride, rows, out + j);
}

}  // namespace
}  // namespace quarn
