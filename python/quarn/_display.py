"""How the reports show a profile's numbers: shared by the terminal and the HTML report.

A statistic that does not apply to a column (a mean of text, the deviation of
a single value) is shown as an empty text, under the same rule as the JSON
report's nulls.
"""

import math
import re
from typing import List, Optional, Tuple

NUMERIC_TYPES = ("int", "float", "bool")
TEXT_TYPES = ("str", "datetime")

SPARK_LEVELS = "▁▂▃▄▅▆▇█"

# C0 and C1 control characters and DEL: a terminal would act on them, HTML forbids most.
_CONTROL = re.compile("[\x00-\x1f\x7f-\x9f]")
_NAMED_CONTROLS = {"\n": "\\n", "\r": "\\r", "\t": "\\t"}


def visible(text: str) -> str:
    """`text` with its control characters written as escapes (a line break as \\n)."""
    return _CONTROL.sub(lambda m: _NAMED_CONTROLS.get(m.group(), f"\\x{ord(m.group()):02x}"), text)


def is_numeric(column) -> bool:
    return column.type_str in NUMERIC_TYPES


def number(value: float) -> str:
    """A compact form: integers with digit grouping, other values to 6 significant digits."""
    if not math.isfinite(value):
        return str(value)
    if value == int(value) and abs(value) < 1e15:
        return f"{int(value):,}"
    return f"{value:.6g}"


def count(value: int) -> str:
    return f"{value:,}"


def percent(value: float) -> str:
    if value == 0:
        return "0%"
    if value < 0.1:
        return "<0.1%"
    return f"{value:.1f}%"


def _usable(column, value: float, needed: int = 1) -> bool:
    return is_numeric(column) and column.valid_count >= needed and math.isfinite(value)


def mean(column) -> str:
    return number(column.mean) if _usable(column, column.mean) else ""


def stddev(column) -> str:
    return number(column.stddev) if _usable(column, column.stddev, 2) else ""


def minimum(column) -> str:
    if column.is_pure_int64 and _usable(column, column.val_min):
        return count(column.exact_int_min)
    return number(column.val_min) if _usable(column, column.val_min) else ""


def maximum(column) -> str:
    if column.is_pure_int64 and _usable(column, column.val_max):
        return count(column.exact_int_max)
    return number(column.val_max) if _usable(column, column.val_max) else ""


def distinct(column) -> Tuple[str, bool]:
    """The distinct count as text and whether it is exact (else the sketch's estimate)."""
    if column.exact_unique_valid:
        return count(column.unique_exact), True
    return count(column.unique_approx), False


def distinct_label(column) -> str:
    text, exact = distinct(column)
    return text if exact else "~" + text


def display_values(column) -> List[str]:
    """The column's listed values for people: numbers of a complete listing in
    numeric order, floats without trailing zeros; texts as listed (byte order)."""
    values = list(column.top_values)
    if column.type_str not in ("int", "float"):
        return values
    keyed = [(float(v), v) for v in values]
    if column.exact_unique_valid and len(values) == column.unique_exact:
        keyed.sort()
    if column.type_str == "int":
        return [v for _, v in keyed]
    return [number(x) for x, _ in keyed]


def values_preview(column, limit: int = 3, width: int = 16) -> str:
    """The first few distinct values, each cut to `width` characters."""
    values = display_values(column)
    shown = [_clip(v, width) for v in values[:limit]]
    more = len(values) - len(shown)
    if column.exact_unique_valid and column.unique_exact > len(values):
        more = column.unique_exact - len(shown)
    text = " · ".join(shown)
    return f"{text} … (+{more:,})" if more > 0 else text


def _clip(text: str, width: int) -> str:
    text = visible(text)
    return text if len(text) <= width else text[:width - 1] + "…"


def has_histogram(column) -> bool:
    return column.type_str in ("int", "float") and any(column.histogram_bins)


def sparkline(bins: List[int]) -> str:
    """One block character per bin, scaled to the fullest bin; an empty bin is a blank."""
    top = max(bins) if bins else 0
    if top <= 0:
        return ""
    last = len(SPARK_LEVELS) - 1
    return "".join(" " if b <= 0 else SPARK_LEVELS[round(b * last / top)] for b in bins)


def bin_edges(column) -> Optional[List[float]]:
    """The 17 edges of the 16 equal-width bins from the minimum to the maximum."""
    bins = column.histogram_bins
    if not has_histogram(column):
        return None
    low, high = column.val_min, column.val_max
    width = (high - low) / len(bins)
    return [low + i * width for i in range(len(bins))] + [high]


def dataset_summary(profile) -> str:
    kinds = f"{count(profile.num_numeric)} numeric, {count(profile.num_string)} other"
    text = (f"{profile.file_name}: {count(profile.num_rows)} rows × {count(profile.num_cols)} columns "
            f"({kinds}), {percent(profile.overall_null_pct)} null cells")
    if profile.scan_time_ms > 0:
        text += f", scanned in {profile.scan_time_ms:,.1f} ms"
    if profile.is_sampled:
        text += " (sampled)"
    return text


def flags(column) -> List[str]:
    out = []
    if column.has_high_nulls:
        out.append("many nulls")
    if column.is_constant and column.non_null_count > 0:
        out.append("constant")
    if column.is_high_cardinality:
        out.append("high cardinality")
    if column.type_mismatch_count:
        out.append(f"{count(column.type_mismatch_count)} mismatched")
    if column.parse_error_count:
        out.append(f"{count(column.parse_error_count)} bad rows")
    for fmt in column.unsupported_types:
        out.append(f"unsupported format {fmt}")
    return out
