"""How the reports show a profile's numbers: shared by the terminal and the HTML report.

A statistic that does not apply to a column (a mean of text, the deviation of
a single value) is shown as an empty text, under the same rule as the JSON
report's nulls.
"""

import math
import re
from typing import List, Optional, Tuple

# Arrow values known by their lengths: items of a list or map, bytes of a binary.
LENGTH_TYPES = ("list", "map", "binary")
# Types whose values are texts (text files read dates as texts too).
TEXT_TYPES = ("str", "datetime")
# Values that are not told apart, so they have no distinct count.
UNCOUNTED_TYPES = ("list", "map")

SPARK_LEVELS = "▁▂▃▄▅▆▇█"

# C0 and C1 control characters and DEL: a terminal would act on them, HTML forbids most.
_CONTROL = re.compile("[\x00-\x1f\x7f-\x9f]")
_NAMED_CONTROLS = {"\n": "\\n", "\r": "\\r", "\t": "\\t"}


def visible(text: str) -> str:
    """`text` with its control characters written as escapes (a line break as \\n)."""
    return _CONTROL.sub(lambda m: _NAMED_CONTROLS.get(m.group(), f"\\x{ord(m.group()):02x}"), text)


def number(value: float) -> str:
    """A value for people: whole numbers in full, other values to 6 significant
    digits. No digit grouping: a year or an identifier is not a count."""
    if not math.isfinite(value):
        return str(value)
    if value == int(value) and abs(value) < 1e15:
        return str(int(value))
    return f"{value:.6g}"


def count(value: int) -> str:
    """A count for people, with digit grouping."""
    return f"{value:,}"


def percent(value: float) -> str:
    if value == 0:
        return "0%"
    if value < 0.1:
        return "<0.1%"
    return f"{value:.1f}%"


def _usable(column, value: float, needed: int = 1) -> bool:
    return column.is_numeric and column.valid_count >= needed and math.isfinite(value)


def mean(column) -> str:
    return number(column.mean) if _usable(column, column.mean) else ""


def stddev(column) -> str:
    return number(column.stddev) if _usable(column, column.stddev, 2) else ""


def minimum(column) -> str:
    if not column.is_numeric and column.datetime_min is not None:
        return column.datetime_min
    if column.is_pure_int64 and _usable(column, column.val_min):
        return str(column.exact_int_min)
    return number(column.val_min) if _usable(column, column.val_min) else ""


def maximum(column) -> str:
    if not column.is_numeric and column.datetime_max is not None:
        return column.datetime_max
    if column.is_pure_int64 and _usable(column, column.val_max):
        return str(column.exact_int_max)
    return number(column.val_max) if _usable(column, column.val_max) else ""


def distinct_count(column) -> Tuple[Optional[int], bool]:
    """The distinct count and whether it is exact. The sketch's estimate is
    used only when no exact count was kept, and never exceeds the non-null
    count. None for lists and maps, whose values are not told apart."""
    if column.type_str in UNCOUNTED_TYPES:
        return None, False
    if column.exact_unique_valid:
        return column.unique_exact, True
    return min(column.unique_approx, column.non_null_count), False


def unique_percent(column) -> Optional[float]:
    """Distinct values per 100 non-null values, from the count `distinct_count` gives."""
    distinct_values = distinct_count(column)[0]
    if column.non_null_count <= 0 or distinct_values is None:
        return None
    return distinct_values * 100.0 / column.non_null_count


def distinct(column) -> Tuple[str, bool]:
    """The distinct count as text and whether it is exact (else the sketch's
    estimate); an empty text, marked exact, when there is no count."""
    value, exact = distinct_count(column)
    return ("", True) if value is None else (count(value), exact)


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


def has_lengths(column) -> bool:
    """Whether the column's value lengths are known: texts, lists, maps and binary values."""
    return ((column.type_str == "str" or column.type_str in LENGTH_TYPES)
            and column.non_null_count > 0 and column.min_str_len <= column.max_str_len)


def lengths(column) -> str:
    """The lengths of a column's values: "min – max (mean m)"."""
    if not has_lengths(column):
        return ""
    return (f"{count(column.min_str_len)} – {count(column.max_str_len)} "
            f"(mean {number(column.mean_str_len)})")


def has_histogram(column) -> bool:
    return column.type_str in ("int", "float") and any(column.value_histogram)


def histogram_counts(column) -> List[int]:
    """The bins the reports draw: from the value counts, else the quantile
    sketch, else the 512-value sample (`value_histogram_source`)."""
    return list(column.value_histogram)


def value_text(value) -> str:
    if isinstance(value, bool) or isinstance(value, str):
        return str(value)
    return number(value) if isinstance(value, float) else str(value)


def quartiles(column) -> str:
    """'median M (Q1 – Q3)', prefixed with ~ when the quantiles are approximate; empty without quantiles."""
    if column.median is None:
        return ""
    q = column.quantiles
    text = f"{value_text(q[0.5])} ({value_text(q[0.25])} – {value_text(q[0.75])})"
    return text if column.quantiles_exact else "~" + text


def top_values(column, limit: int = 3, width: int = 16) -> str:
    """The most frequent values with their counts ('a ×3, b ×2'), counts prefixed with ~ when estimated."""
    mark = "" if column.frequent_values_exact else "~"
    shown = []
    for value, n in column.frequent_values[:limit]:
        text = visible(value_text(value))
        if len(text) > width:
            text = text[:width - 1] + "…"
        shown.append(f"{text} ×{mark}{count(n)}")
    return ", ".join(shown)


def sparkline(bins: List[int]) -> str:
    """One block character per bin, scaled to the fullest bin; an empty bin is a blank."""
    top = max(bins) if bins else 0
    if top <= 0:
        return ""
    last = len(SPARK_LEVELS) - 1
    return "".join(" " if b <= 0 else SPARK_LEVELS[round(b * last / top)] for b in bins)


def bin_edges(column) -> Optional[List[float]]:
    """The 17 edges of the 16 equal-width bins from the minimum to the maximum."""
    bins = column.value_histogram
    if not has_histogram(column):
        return None
    low, high = column.val_min, column.val_max
    width = (high - low) / len(bins)
    return [low + i * width for i in range(len(bins))] + [high]


def wrong_width_records(profile) -> int:
    """Records skipped for having the wrong number of fields: each is counted once in every column."""
    return max((c.parse_error_count for c in profile.columns), default=0)


def delimiter_name(delimiter: str) -> str:
    return {"\t": "tab", " ": "space"}.get(delimiter, f"'{visible(delimiter)}'")


def dataset_warnings(profile) -> List[str]:
    """What a reader must know before trusting the numbers: records skipped for
    their width, cells that did not fit their column's type, a guessed delimiter."""
    out = []
    skipped = wrong_width_records(profile)
    if skipped:
        out.append(f"{count(skipped)} record{'s' if skipped != 1 else ''} of the wrong width skipped")
    mismatched = [c for c in profile.columns if c.type_mismatch_count]
    if mismatched:
        cells = sum(c.type_mismatch_count for c in mismatched)
        out.append(f"{count(cells)} mismatched cell{'s' if cells != 1 else ''} in "
                   f"{count(len(mismatched))} column{'s' if len(mismatched) != 1 else ''}")
    if getattr(profile, "delimiter_sniffed", False):
        out.append(f"delimiter {delimiter_name(profile.delimiter)} (sniffed)")
    return out


def duplicate_summary(profile) -> str:
    """"12 duplicate rows", "about 1,200 duplicate rows (± 300, estimated)", or
    "" where no row repeats another."""
    rows = profile.duplicate_rows
    if profile.duplicate_rows_exact and rows == 0:
        return ""
    noun = f"duplicate row{'s' if rows != 1 else ''}"
    if profile.duplicate_rows_exact:
        return f"{count(rows)} {noun}"
    if profile.duplicate_rows_bound > 0:
        return f"about {count(rows)} {noun} (± {count(round(profile.duplicate_rows_bound))}, estimated)"
    return f"{count(rows)} {noun} (lists compared by length)"


def dataset_summary(profile) -> str:
    """The report's first line: size, kinds, nulls, time, then the warnings."""
    kinds = f"{count(profile.num_numeric)} numeric, {count(profile.num_string)} other"
    text = (f"{profile.file_name}: {count(profile.num_rows)} rows × {count(profile.num_cols)} columns "
            f"({kinds}), {percent(profile.overall_null_pct)} null cells")
    duplicates = duplicate_summary(profile)
    if duplicates:
        text += f", {duplicates}"
    if profile.scan_time_ms > 0:
        text += f", scanned in {profile.scan_time_ms:,.1f} ms"
    if profile.is_sampled:
        text += " (sampled)"
    warnings = dataset_warnings(profile)
    if warnings:
        text += "; " + "; ".join(warnings)
    return text


def alerts(profile) -> List[Tuple[str, str]]:
    """(column name, flag) for every flag of every column, in column order."""
    return [(c.name, flag) for c in profile.columns for flag in flags(c)]


# A text column whose distinct values exceed this share of its non-null values
# looks like identifiers or free text rather than categories.
HIGH_CARDINALITY_PCT = 90.0


def flags(column) -> List[str]:
    """The column's warnings for people, judged on the shown (exact where known)
    counts. "constant" and "high cardinality" exclude each other, and only text
    is called high-cardinality: distinct numbers are what measurements are."""
    out = []
    if column.has_high_nulls:
        out.append("many nulls")
    distinct_values, _ = distinct_count(column)
    share = unique_percent(column)
    if column.non_null_count > 0 and distinct_values is not None and distinct_values <= 1:
        out.append("constant")
    elif column.type_str == "str" and share is not None and share > HIGH_CARDINALITY_PCT:
        out.append("high cardinality")
    if column.type_mismatch_count:
        out.append(f"{count(column.type_mismatch_count)} mismatched")
    if column.parse_error_count:
        out.append(f"{count(column.parse_error_count)} bad rows")
    for fmt in column.unsupported_types:
        out.append(f"unsupported format {fmt}")
    return out


def meaning(column) -> str:
    """What the values mean beside their type, with the format: "date (DD/MM/YYYY)"; empty without one."""
    if column.semantic_type is None:
        return ""
    return f"{column.semantic_type} ({column.semantic_format})" if column.semantic_format else column.semantic_type


def date_range(column) -> str:
    """The earliest and the latest date or time as ISO text; empty for other columns."""
    if column.datetime_min is None:
        return ""
    return f"{column.datetime_min} – {column.datetime_max}"


def span(column) -> str:
    """The time between the earliest and the latest value, in the largest unit that keeps it above 1."""
    seconds = column.datetime_span_seconds
    for unit, size in (("days", 86400.0), ("hours", 3600.0), ("minutes", 60.0)):
        if seconds >= size:
            return f"{number(seconds / size)} {unit}"
    return f"{number(seconds)} seconds"


def meaning_notes(column) -> List[str]:
    """Notes on the meaning and the checks of texts and numbers: values that do
    not match the meaning, the dates of epoch numbers, texts with outer spaces,
    empty texts."""
    out = []
    if column.semantic_type is not None and column.semantic_mismatch_count:
        out.append(f"{count(column.semantic_mismatch_count)} not {column.semantic_type}")
    if column.is_numeric and column.datetime_min is not None:
        out.append(f"{column.semantic_format} {date_range(column)}")
    if column.leading_trailing_space_count:
        out.append(f"{count(column.leading_trailing_space_count)} with outer spaces")
    if column.empty_count:
        out.append(f"{count(column.empty_count)} empty")
    return out
