// One-line text forms of the result records (their Python repr).
#pragma once

#include <string>

#include "results/records.hpp"

namespace quarn {

[[nodiscard]] std::string to_text(const ColumnProfile& column);         // <ColumnProfile 'id' (int)>
[[nodiscard]] std::string to_text(const CorrelationResult& correlation); // <Correlation 'x' <-> 'y' r=0.912346>
[[nodiscard]] std::string to_text(const DatasetProfile& profile);       // <DatasetProfile 't.csv' 4 rows x 2 cols>

}  // namespace quarn
