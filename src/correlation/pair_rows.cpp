#include "correlation/pair_rows.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quarn {

namespace {

// The pairs (a, b), b = a + 1 ... a + len, of one row: x is column a's value,
// ys and present the values and flags of the columns b, and the arrays point
// at the pair (a, a + 1).
struct PairRun {
    double x;
    const double* ys;
    const uint8_t* present;
    size_t len;
    double* count;
    double* mean_a;
    double* mean_b;
    double* m2_a;
    double* m2_b;
    double* co;
};

// Welford's update of one pair, as PairAccumulator::update.
inline void update_one(const PairRun& r, size_t k) noexcept {
    const double n = r.count[k] + 1.0;
    r.count[k] = n;
    const double y = r.ys[k];
    const double dx = r.x - r.mean_a[k];
    r.mean_a[k] += dx / n;
    const double dy_old = y - r.mean_b[k];
    r.mean_b[k] += dy_old / n;
    r.co[k] += (y - r.mean_b[k]) * dx;
    r.m2_a[k] += (r.x - r.mean_a[k]) * dx;
    r.m2_b[k] += (y - r.mean_b[k]) * dy_old;
}

void update_run_scalar(const PairRun& r) noexcept {
    for (size_t k = 0; k < r.len; ++k) {
        if (r.present[k]) update_one(r, k);
    }
}

#if defined(__x86_64__)
// Four pairs at a time. Every lane does the scalar operations in the scalar
// order (no fused multiply-add), and absent lanes keep their old values, so
// the results are bit for bit those of update_run_scalar.
__attribute__((target("avx2"))) void update_run_avx2(const PairRun& r) noexcept {
    const __m256d x = _mm256_set1_pd(r.x);
    const __m256d one = _mm256_set1_pd(1.0);
    size_t k = 0;
    for (; k + 4 <= r.len; k += 4) {
        uint32_t flags;
        __builtin_memcpy(&flags, r.present + k, 4);
        if (flags == 0) continue;
        const __m256i wide = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(static_cast<int>(flags)));
        const __m256d on = _mm256_castsi256_pd(_mm256_cmpgt_epi64(wide, _mm256_setzero_si256()));

        const __m256d count = _mm256_loadu_pd(r.count + k);
        const __m256d mean_a = _mm256_loadu_pd(r.mean_a + k);
        const __m256d mean_b = _mm256_loadu_pd(r.mean_b + k);
        const __m256d y = _mm256_loadu_pd(r.ys + k);

        const __m256d n = _mm256_add_pd(count, one);
        const __m256d dx = _mm256_sub_pd(x, mean_a);
        const __m256d new_mean_a = _mm256_add_pd(mean_a, _mm256_div_pd(dx, n));
        const __m256d dy_old = _mm256_sub_pd(y, mean_b);
        const __m256d new_mean_b = _mm256_add_pd(mean_b, _mm256_div_pd(dy_old, n));
        const __m256d y_dev = _mm256_sub_pd(y, new_mean_b);
        const __m256d co = _mm256_add_pd(_mm256_loadu_pd(r.co + k), _mm256_mul_pd(y_dev, dx));
        const __m256d m2_a = _mm256_add_pd(_mm256_loadu_pd(r.m2_a + k),
                                           _mm256_mul_pd(_mm256_sub_pd(x, new_mean_a), dx));
        const __m256d m2_b = _mm256_add_pd(_mm256_loadu_pd(r.m2_b + k), _mm256_mul_pd(y_dev, dy_old));

        _mm256_storeu_pd(r.count + k, _mm256_blendv_pd(count, n, on));
        _mm256_storeu_pd(r.mean_a + k, _mm256_blendv_pd(mean_a, new_mean_a, on));
        _mm256_storeu_pd(r.mean_b + k, _mm256_blendv_pd(mean_b, new_mean_b, on));
        _mm256_storeu_pd(r.co + k, _mm256_blendv_pd(_mm256_loadu_pd(r.co + k), co, on));
        _mm256_storeu_pd(r.m2_a + k, _mm256_blendv_pd(_mm256_loadu_pd(r.m2_a + k), m2_a, on));
        _mm256_storeu_pd(r.m2_b + k, _mm256_blendv_pd(_mm256_loadu_pd(r.m2_b + k), m2_b, on));
    }
    for (; k < r.len; ++k) {
        if (r.present[k]) update_one(r, k);
    }
}
#endif

using RunUpdater = void (*)(const PairRun&) noexcept;

// Chosen once per process: the results do not depend on the choice.
RunUpdater run_updater() noexcept {
#if defined(__x86_64__)
    static const RunUpdater chosen = __builtin_cpu_supports("avx2") ? update_run_avx2 : update_run_scalar;
    return chosen;
#else
    return update_run_scalar;
#endif
}

}  // namespace

PairColumns::PairColumns(size_t n)
    : n_columns(n),
      count(pair_count(n), 0.0),
      mean_a(pair_count(n), 0.0),
      mean_b(pair_count(n), 0.0),
      m2_a(pair_count(n), 0.0),
      m2_b(pair_count(n), 0.0),
      co_moment(pair_count(n), 0.0) {}

void PairColumns::update_row(const double* values, const uint8_t* present) noexcept {
    const RunUpdater update = run_updater();
    for (size_t a = 0; a + 1 < n_columns; ++a) {
        if (!present[a]) continue;
        const size_t base = static_cast<size_t>(pair_index(a, a + 1, n_columns));
        update(PairRun{values[a], values + a + 1, present + a + 1, n_columns - a - 1, count.data() + base,
                       mean_a.data() + base, mean_b.data() + base, m2_a.data() + base, m2_b.data() + base,
                       co_moment.data() + base});
    }
}

void PairColumns::export_to(std::vector<PairAccumulator>& pairs) const {
    for (size_t z = 0; z < pairs.size() && z < count.size(); ++z) {
        PairAccumulator& p = pairs[z];
        p.count = static_cast<int64_t>(count[z]);
        p.mean_a = mean_a[z];
        p.mean_b = mean_b[z];
        p.m2_a = m2_a[z];
        p.m2_b = m2_b[z];
        p.co_moment = co_moment[z];
    }
}

}  // namespace quarn
