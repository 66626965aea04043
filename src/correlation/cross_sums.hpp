// Sums of products between centred columns of a block: the inner loop of the
// pair statistics (the only part of them that runs per row and pair).
//
// Contract:
// - Columns lie `stride` doubles apart: row i of the firsts (i < n_firsts,
//   1 or 2) starts at firsts + i * stride, column j of the others at
//   others + j * stride. Each holds `rows` values, a multiple of 4 (blocks
//   are padded with zeros).
// - out[i * count + j] = the sum over r of first_i[r] * other_j[r], added up
//   in 4 lanes (lane l takes the rows r with r % 4 == l, in row order,
//   starting from +0.0) and combined as (lane 0 + lane 1) + (lane 2 + lane 3).
//   Every product and every sum is rounded on its own (no fused multiply-add),
//   so each kernel gives the same bits, whatever columns it takes together.
// - Allocates nothing, throws nothing.
#pragma once

#include <cstddef>

namespace quarn {

using CrossSumsKernel = void (*)(const double* firsts, size_t n_firsts, const double* others, size_t stride,
                                 size_t count, size_t rows, double* out) noexcept;

// The x86-64 baseline (SSE2).
void cross_sums_baseline(const double* firsts, size_t n_firsts, const double* others, size_t stride, size_t count,
                         size_t rows, double* out) noexcept;

// AVX2; only to be called where the CPU has it (cross_sums_avx2_runs).
void cross_sums_avx2(const double* firsts, size_t n_firsts, const double* others, size_t stride, size_t count,
                     size_t rows, double* out) noexcept;

[[nodiscard]] bool cross_sums_avx2_runs() noexcept;

// The widest kernel this CPU runs, chosen once per process.
[[nodiscard]] CrossSumsKernel cross_sums_kernel() noexcept;

}  // namespace quarn
