#include "stats/extremes.hpp"

#include <algorithm>

#include "stats/block_values.hpp"

namespace quarn {

namespace {

// The first value in `x` equal to `target` (a zero: its sign is the first one's).
double first_equal(const double* x, size_t count, double target) noexcept {
    for (size_t i = 0; i < count; ++i) {
        if (x[i] == target) return x[i];
    }
    return target;
}

}  // namespace

void ValueRange::update(const ColumnBlock& block) noexcept {
    for_each_number_run(block, [this](const double* values, size_t count) { update(values, count); });
}

void ValueRange::update(const double* x, size_t count) noexcept {
    if (count == 0) return;
    // PERF NOTE: four independent lanes; equal values are the same bits
    // except the two zeros, so only a zero extreme needs the first one found.
    double lo[4] = {x[0], x[0], x[0], x[0]};
    double hi[4] = {x[0], x[0], x[0], x[0]};
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        for (size_t k = 0; k < 4; ++k) {
            lo[k] = x[i + k] < lo[k] ? x[i + k] : lo[k];
            hi[k] = x[i + k] > hi[k] ? x[i + k] : hi[k];
        }
    }
    for (; i < count; ++i) {
        lo[0] = x[i] < lo[0] ? x[i] : lo[0];
        hi[0] = x[i] > hi[0] ? x[i] : hi[0];
    }
    double block_min = std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3]));
    double block_max = std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]));
    if (block_min == 0.0) block_min = first_equal(x, count, 0.0);
    if (block_max == 0.0) block_max = first_equal(x, count, 0.0);
    if (block_min < min) min = block_min;
    if (block_max > max) max = block_max;
}

void ValueRange::merge(const ValueRange& later) noexcept {
    if (later.min < min) min = later.min;
    if (later.max > max) max = later.max;
}

void ExactIntegers::update(const ColumnBlock& block) noexcept {
    if (!is_pure_int64) return;
    if (block.form == ValueForm::kDouble) {
        if (count_numbers(block) > 0) is_pure_int64 = false;
        return;
    }
    if (block.form != ValueForm::kInteger || block.rows == 0) return;
    const int64_t* ints = block.ints;
    const uint8_t* kinds = block.kinds;
    // PERF NOTE: the common block has no integer above INT64_MAX and no sum
    // overflow: one loop without a branch, the rows that hold no value
    // replaced by neutral values. The first overflow (or such an integer)
    // sends the block through the exact row-by-row walk below.
    bool has_big = false;
    if (kinds != nullptr) {
        for (size_t r = 0; r < block.rows; ++r) has_big |= kinds[r] == static_cast<uint8_t>(CellKind::kBigUnsigned);
    }
    if (!has_big) {
        int64_t lo = min;
        int64_t hi = max;
        int64_t total = sum;
        bool overflow = false;
        for (size_t r = 0; r < block.rows; ++r) {
            // All ones where the row holds a value, else zero: selects by
            // masks, which compilers do not turn back into branches.
            const auto keep = static_cast<uint64_t>(
                -static_cast<int64_t>(kinds == nullptr || kinds[r] == static_cast<uint8_t>(CellKind::kValue)));
            const auto v = static_cast<uint64_t>(ints[r]);
            const auto for_min = static_cast<int64_t>((v & keep) | (static_cast<uint64_t>(INT64_MAX) & ~keep));
            const auto for_max = static_cast<int64_t>((v & keep) | (static_cast<uint64_t>(INT64_MIN) & ~keep));
            lo = for_min < lo ? for_min : lo;
            hi = for_max > hi ? for_max : hi;
            overflow |= __builtin_add_overflow(total, static_cast<int64_t>(v & keep), &total);
        }
        if (!overflow || sum_overflowed) {
            min = lo;
            max = hi;
            if (!sum_overflowed) sum = total;  // a frozen sum stays frozen
            return;
        }
    }
    int64_t lo = min;
    int64_t hi = max;
    int64_t total = sum;
    bool frozen = sum_overflowed;
    for (size_t r = 0; r < block.rows; ++r) {
        const CellKind kind = cell_kind(block, r);
        if (kind == CellKind::kBigUnsigned) {
            frozen = true;  // no int64 sum can hold it
            continue;
        }
        if (kind != CellKind::kValue) continue;
        const int64_t v = ints[r];
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
        int64_t next;
        if (!frozen) {
            if (__builtin_add_overflow(total, v, &next)) {
                frozen = true;  // the sum stays at its last value
            } else {
                total = next;
            }
        }
    }
    min = lo;
    max = hi;
    sum = total;
    sum_overflowed = frozen;
}

void ExactIntegers::merge(const ExactIntegers& later) noexcept {
    if (!(is_pure_int64 && later.is_pure_int64)) {
        is_pure_int64 = false;
        return;
    }
    min = std::min(min, later.min);
    max = std::max(max, later.max);
    int64_t next;
    if (sum_overflowed || later.sum_overflowed || __builtin_add_overflow(sum, later.sum, &next)) {
        sum_overflowed = true;  // the sum stays at this side's value
    } else {
        sum = next;
    }
}

}  // namespace quarn
