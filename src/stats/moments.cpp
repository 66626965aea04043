#include "stats/moments.hpp"

#include <cmath>

#include "stats/block_values.hpp"

namespace quarn {

namespace {

// Mean of the values: their sum over their count, except that a run of equal
// values has exactly that value as its mean (a sum would round), so its
// central sums are exactly 0. When the sum leaves the double range (values
// near the largest double), the values are summed scaled by 2^-64 instead,
// which no count of finite values can overflow.
double mean_of(const double* x, size_t count) noexcept {
    const double first = x[0];
    // PERF NOTE: four independent sums, so the additions overlap.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    bool equal = true;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        s0 += x[i];
        s1 += x[i + 1];
        s2 += x[i + 2];
        s3 += x[i + 3];
        equal &= (x[i] == first) & (x[i + 1] == first) & (x[i + 2] == first) & (x[i + 3] == first);
    }
    for (; i < count; ++i) {
        s0 += x[i];
        equal &= x[i] == first;
    }
    if (equal) return first;
    const double n = static_cast<double>(count);
    const double sum = (s0 + s1) + (s2 + s3);
    if (std::isfinite(sum)) return sum / n;
    double scaled = 0.0;
    for (i = 0; i < count; ++i) scaled += x[i] * 0x1p-64;
    return scaled / n * 0x1p64;
}

}  // namespace

void Moments::update(const ColumnBlock& block) noexcept {
    for_each_number_run(block, [this](const double* values, size_t count) { update(values, count); });
}

void Moments::update(const double* x, size_t count) noexcept {
    if (count == 0) return;
    Moments block;
    block.n = static_cast<int64_t>(count);
    block.mean = mean_of(x, count);
    // Second pass: central sums about the block's own mean (no cancellation
    // growing with the row count).
    double a2[2] = {0.0, 0.0}, a3[2] = {0.0, 0.0}, a4[2] = {0.0, 0.0};
    size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        for (size_t k = 0; k < 2; ++k) {
            const double d = x[i + k] - block.mean;
            const double d2 = d * d;
            a2[k] += d2;
            a3[k] += d2 * d;
            a4[k] += d2 * d2;
        }
    }
    for (; i < count; ++i) {
        const double d = x[i] - block.mean;
        const double d2 = d * d;
        a2[0] += d2;
        a3[0] += d2 * d;
        a4[0] += d2 * d2;
    }
    block.m2 = a2[0] + a2[1];
    block.m3 = a3[0] + a3[1];
    block.m4 = a4[0] + a4[1];
    merge(block);
}

void Moments::merge(const Moments& later) noexcept {
    if (later.n == 0) return;
    if (n == 0) {
        *this = later;
        return;
    }
    // Pairwise combination of central moments (Chan, Golub and LeVeque 1979;
    // Pebay 2008 for m3 and m4).
    const double n_a = static_cast<double>(n);
    const double n_b = static_cast<double>(later.n);
    const double total = n_a + n_b;
    const double delta = later.mean - mean;
    const double delta2 = delta * delta;
    // delta * (n_b / total) cannot overflow where n_b * delta would; means
    // near the largest double whose difference overflows are weighted
    // instead, which stays finite (the central sums are then beyond the
    // double range anyway).
    const double new_mean = std::isfinite(delta) ? mean + delta * (n_b / total)
                                                 : mean * (n_a / total) + later.mean * (n_b / total);
    const double new_m2 = m2 + later.m2 + delta2 * n_a * n_b / total;
    const double new_m3 = m3 + later.m3 + delta2 * delta * n_a * n_b * (n_a - n_b) / (total * total) +
                          3.0 * delta * (n_a * later.m2 - n_b * m2) / total;
    const double new_m4 = m4 + later.m4 +
                          delta2 * delta2 * n_a * n_b * (n_a * n_a - n_a * n_b + n_b * n_b) / (total * total * total) +
                          6.0 * delta2 * (n_a * n_a * later.m2 + n_b * n_b * m2) / (total * total) +
                          4.0 * delta * (n_a * later.m3 - n_b * m3) / total;
    n += later.n;
    mean = new_mean;
    m2 = new_m2;
    m3 = new_m3;
    m4 = new_m4;
}

MomentFigures Moments::finalize() const noexcept {
    MomentFigures f;
    if (n <= 0) return f;
    const double count = static_cast<double>(n);
    f.mean = mean;
    if (n == 1) return f;
    f.variance = m2 / (count - 1.0);
    f.stddev = std::sqrt(f.variance);
    if (n == 2 || !(f.stddev > 1e-10)) return f;
    f.skewness = count / ((count - 1.0) * (count - 2.0)) * m3 / (f.stddev * f.stddev * f.stddev);
    if (n == 3) return f;
    f.kurtosis = (count + 1.0) * count / ((count - 1.0) * (count - 2.0) * (count - 3.0)) * m4 / (f.variance * f.variance) -
                 3.0 * (count - 1.0) * (count - 1.0) / ((count - 2.0) * (count - 3.0));
    return f;
}

}  // namespace quarn
