// The fixed-layout JSON report of a dataset profile.
#pragma once

#include <string>

#include "results/records.hpp"

namespace quarn {

// Renders the profile as JSON text with a fixed two-space layout. Reals are
// written with "%f"; mean, std, val_min and val_max are "null" outside
// numeric columns with values. Never fails on any field content.
[[nodiscard]] std::string to_json(const DatasetProfile& profile);

}  // namespace quarn
