/*
 * Builds bracketed one-line texts from record fields by plain concatenation; names are inserted
 * unescaped.
 */
#include "results/text_forms.hpp"

#include <cstdio>

namespace quarn {

std::string to_text(const ColumnProfile& column) {
    return "<ColumnProfile '" + column.name + "' (" + column.type_str + ")>";
}

std::string to_text(const CorrelationResult& correlation) {
    // The longest finite double under "%f" takes 317 characters (sign, 309 digits, point, six
    // decimals), so 400 suffices.
    char r[400];
    std::snprintf(r, sizeof r, "%f", correlation.r);
    return "<Correlation '" + correlation.col_a + "' <-> '" + correlation.col_b + "' r=" + r + ">";
}

std::string to_text(const DatasetProfile& profile) {
    return "<DatasetProfile '" + profile.file_name + "' " + std::to_string(profile.num_rows) +
           " rows x " + std::to_string(profile.num_cols) + " cols>";
}

}  // namespace quarn
