// The bin of a number among the 16 equal-width bins over [lo, hi]: the one
// rule every histogram of a column follows (the sample's, and the weighted
// one of the reports).
#pragma once

#include <cmath>

#include "results/records.hpp"

namespace quarn {

struct BinRule {
    double scale = 1.0;
    double base = 0.0;
    double span = 1.0;

    // For lo < hi. A span beyond the double range (e.g. -1e308 .. 1e308) is
    // measured on halved values, which gives the same ratios without infinities.
    [[nodiscard]] static BinRule over(double lo, double hi) noexcept {
        BinRule rule;
        rule.scale = std::isfinite(hi - lo) ? 1.0 : 0.5;
        rule.base = lo * rule.scale;
        rule.span = hi * rule.scale - rule.base;
        return rule;
    }

    // The last bin takes hi; values below lo take the first.
    [[nodiscard]] int bin(double x) const noexcept {
        const double position = (x * scale - base) / span * static_cast<double>(kHistogramBins);
        if (position >= kHistogramBins - 1) return kHistogramBins - 1;
        if (position > 0) return static_cast<int>(position);  // truncated toward zero
        return 0;
    }
};

}  // namespace quarn
