"""The HTML report: one self-contained page, with no script and no external asset.

The page holds the dataset summary, one card per column with its statistics,
its histogram as an inline SVG bar chart and its distinct values, then the
correlations. Every text that comes from the data (file and column names,
values) is HTML-escaped and has its control characters made visible.
"""

import html
import os
from typing import List, Optional, Tuple, Union

from . import _display as d

# Values listed per column card; the rest is counted.
VALUES_SHOWN = 100

_CHART_WIDTH = 320
_CHART_HEIGHT = 96
_CHART_LABEL = 16

# Every rule is scoped to the .quarn element, so the notebook view can share
# the page's style without touching the notebook around it.
_STYLE = """
.quarn { --fg: #1d2330; --muted: #667085; --line: #e3e6ec; --card: #fff; --bg: #f5f6f8;
         --bar: #3f7fd8; --accent: #0d5bd7; --warn: #b54708;
         font: 14px/1.45 system-ui, -apple-system, "Segoe UI", sans-serif; color: var(--fg);
         background: var(--bg); padding: 24px; }
@media (prefers-color-scheme: dark) {
  .quarn { --fg: #e6e8ee; --muted: #98a2b3; --line: #2f3542; --card: #1b1f27; --bg: #12151b;
           --bar: #6ea2f0; --accent: #8cb8ff; --warn: #f0a35e; }
}
.quarn * { box-sizing: border-box; }
.quarn h1 { font-size: 22px; margin: 0 0 4px; word-break: break-all; }
.quarn h2 { font-size: 17px; margin: 28px 0 12px; }
.quarn .path { color: var(--muted); margin: 0 0 16px; word-break: break-all; }
.quarn .summary { display: flex; flex-wrap: wrap; gap: 8px 28px; margin: 0; }
.quarn .summary div { display: flex; flex-direction: column; }
.quarn .summary dt { color: var(--muted); font-size: 12px; }
.quarn .summary dd { margin: 0; font-size: 18px; font-variant-numeric: tabular-nums; }
.quarn .warnings { margin: 12px 0 0; padding: 8px 12px; border-left: 3px solid var(--warn);
                   background: color-mix(in srgb, var(--warn) 10%, transparent); }
.quarn ul.alerts { margin: 0; padding-left: 20px; }
.quarn ul.alerts a { color: var(--fg); font-weight: 600; }
.quarn .cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(360px, 1fr)); gap: 16px; }
.quarn.compact { padding: 12px; }
.quarn.compact h2 { font-size: 15px; margin: 16px 0 8px; }
.quarn.compact .cards { grid-template-columns: repeat(auto-fill, minmax(240px, 1fr)); gap: 10px; }
.quarn.compact .card { padding: 10px 12px; }
.quarn .card { background: var(--card); border: 1px solid var(--line); border-radius: 8px; padding: 14px 16px; }
.quarn .card h3 { margin: 0 0 8px; font-size: 15px; word-break: break-all; }
.quarn .type { display: inline-block; font-size: 11px; font-weight: 600; padding: 1px 7px; margin-left: 6px;
               border-radius: 9px; border: 1px solid var(--accent); color: var(--accent); vertical-align: 2px; }
.quarn .flag { display: inline-block; font-size: 11px; padding: 1px 7px; margin: 0 4px 6px 0; border-radius: 9px;
               background: color-mix(in srgb, var(--warn) 14%, transparent); color: var(--warn); }
.quarn table.stats { border-collapse: collapse; width: 100%; font-variant-numeric: tabular-nums; }
.quarn table.stats th { text-align: left; font-weight: normal; color: var(--muted); padding: 2px 8px 2px 0; }
.quarn table.stats td { text-align: right; padding: 2px 0; }
.quarn svg.histogram { display: block; margin: 12px 0 4px; width: 100%; height: auto; }
.quarn svg.histogram rect { fill: var(--bar); }
.quarn svg.histogram text { fill: var(--muted); font-size: 11px; }
.quarn details { margin-top: 10px; }
.quarn summary { cursor: pointer; color: var(--muted); }
.quarn ul.values { list-style: none; padding: 0; margin: 6px 0 0; display: flex; flex-wrap: wrap; gap: 4px; }
.quarn ul.values li { border: 1px solid var(--line); border-radius: 4px; padding: 0 6px; max-width: 100%;
                      overflow-wrap: anywhere; white-space: pre-wrap; }
.quarn .note { color: var(--muted); }
.quarn table.correlations { border-collapse: collapse; background: var(--card); border: 1px solid var(--line); }
.quarn table.correlations th, .quarn table.correlations td { padding: 6px 12px;
    border-bottom: 1px solid var(--line); text-align: left; }
.quarn table.correlations td.r { text-align: right; font-variant-numeric: tabular-nums; }
.quarn footer { margin-top: 32px; color: var(--muted); font-size: 12px; }
"""


def _e(text: str) -> str:
    """Escaped for HTML text and attribute values, control characters made visible."""
    return html.escape(d.visible(text), quote=True)


def _summary(profile) -> str:
    items = [
        ("Rows", d.count(profile.num_rows)),
        ("Columns", d.count(profile.num_cols)),
        ("Numeric", d.count(profile.num_numeric)),
        ("Other", d.count(profile.num_string)),
        ("Null cells", f"{d.count(profile.total_null_cells)} ({d.percent(profile.overall_null_pct)})"),
        ("Cells", d.count(profile.total_cells)),
    ]
    if profile.scan_time_ms > 0:
        items.append(("Scan time", f"{profile.scan_time_ms:,.1f} ms"))
    if profile.is_sampled:
        items.append(("Sampled", "yes"))
    cells = "".join(f"<div><dt>{_e(k)}</dt><dd>{_e(v)}</dd></div>" for k, v in items)
    return f'<dl class="summary">{cells}</dl>'


def _statistics(c) -> List[Tuple[str, str]]:
    rows = [
        ("Cells", d.count(c.total_count)),
        ("Non-null", d.count(c.non_null_count)),
        ("Null", f"{d.count(c.null_count)} ({d.percent(c.null_pct)})"),
    ]
    if c.type_mismatch_count:
        rows.append(("Type mismatches", f"{d.count(c.type_mismatch_count)} ({d.percent(c.type_mismatch_pct)})"))
    if c.parse_error_count:
        rows.append(("Rows of wrong width", d.count(c.parse_error_count)))
    distinct, exact = d.distinct(c)
    if distinct:
        rows.append(("Distinct" if exact else "Distinct (estimate)", distinct if exact else "~" + distinct))
    share = d.unique_percent(c)
    if share is not None:
        rows.append(("Unique %" if exact else "Unique % (estimate)", d.percent(share)))
    if c.is_numeric:
        for label, value in (("Mean", d.mean(c)), ("Std dev", d.stddev(c)), ("Min", d.minimum(c)),
                             ("Max", d.maximum(c))):
            if value:
                rows.append((label, value))
        if c.valid_count > 1:
            rows += [("Variance", d.number(c.variance)), ("Skewness", d.number(c.skewness)),
                     ("Kurtosis", d.number(c.kurtosis))]
        if c.valid_count > 0:
            rows.append(("Range", d.number(c.range)))
        if c.median is not None:
            label = "Median (Q1 – Q3)" if c.quantiles_exact else "Median (Q1 – Q3, approximate)"
            rows.append((label, d.quartiles(c)))
        if c.is_pure_int64 and c.valid_count > 0:
            rows.append(("Sum", str(c.exact_int_sum)))
    elif d.has_lengths(c):
        rows.append(("Length", d.lengths(c)))
    if c.frequent_values:
        label = "Top values" if c.frequent_values_exact else f"Top values (estimates, ±{d.count(c.frequent_values_error)})"
        rows.append((label, d.top_values(c, limit=10, width=30)))
    return rows + _meaning_rows(c)


def _meaning_rows(c) -> List[Tuple[str, str]]:
    """What the values mean, the range of dates and times, and the checks of texts and numbers."""
    rows = []
    if c.semantic_type is not None:
        rows.append(("Meaning", d.meaning(c)))
        if c.semantic_mismatch_count:
            rows.append(("Not matching", d.count(c.semantic_mismatch_count)))
    if c.datetime_min is not None:
        rows += [("Earliest", c.datetime_min), ("Latest", c.datetime_max), ("Span", d.span(c))]
        if c.datetime_distinct_count >= 0:
            rows.append(("Distinct times", d.count(c.datetime_distinct_count)))
    if c.leading_trailing_space_count:
        rows.append(("Outer spaces", d.count(c.leading_trailing_space_count)))
    if c.empty_count:
        rows.append(("Empty texts", d.count(c.empty_count)))
    if c.type_str in ("int", "float") and c.valid_count > 0:
        rows += [("Zeros", d.count(c.zero_count)), ("Negatives", d.count(c.negative_count))]
    return rows


def histogram_svg(c) -> str:
    """The column's 16 bins as an inline SVG bar chart, each bar titled with its
    range and count; a column of dates or times gets its bins over time."""
    edges = d.bin_edges(c)
    if edges is None:
        return time_histogram_svg(c)
    bins = d.histogram_counts(c)
    titles = [f"{d.number(edges[i])} – {d.number(edges[i + 1])}" for i in range(len(bins))]
    return _bars_svg(c, bins, titles, d.number(edges[0]), d.number(edges[-1]), "Histogram")


def time_histogram_svg(c) -> str:
    """The dates or times of the column in 16 equal bins from the earliest to the latest."""
    if c.datetime_min is None:
        return ""
    bins = c.time_histogram
    width = c.datetime_span_seconds / len(bins)
    titles = [f"{c.datetime_min} + {d.number(i * width)} s" for i in range(len(bins))]
    return _bars_svg(c, bins, titles, c.datetime_min, c.datetime_max, "Time histogram")


def _bars_svg(c, bins, titles: List[str], left: str, right: str, what: str) -> str:
    """Bars of `bins` scaled to the fullest, each titled "title: count", the axis labelled left and right."""
    top = max(max(bins), 1)
    slot = _CHART_WIDTH / len(bins)
    bars = []
    for i, count in enumerate(bins):
        height = 0.0 if count == 0 else max(1.0, count / top * _CHART_HEIGHT)
        x = i * slot + 1
        y = _CHART_HEIGHT - height
        title = f"{titles[i]}: {d.count(count)}"
        bars.append(f'<rect x="{x:.1f}" y="{y:.1f}" width="{slot - 2:.1f}" height="{height:.1f}">'
                    f"<title>{_e(title)}</title></rect>")
    total_height = _CHART_HEIGHT + _CHART_LABEL
    label_y = total_height - 3
    return (f'<svg class="histogram" role="img" width="{_CHART_WIDTH}" height="{total_height}" '
            f'viewBox="0 0 {_CHART_WIDTH} {total_height}" xmlns="http://www.w3.org/2000/svg">'
            f"<title>{what} of {_e(c.name)}</title>{''.join(bars)}"
            f'<text x="0" y="{label_y}">{_e(left)}</text>'
            f'<text x="{_CHART_WIDTH}" y="{label_y}" text-anchor="end">{_e(right)}</text>'
            "</svg>")


def frequency_svg(c) -> str:
    """The most frequent values as horizontal bars, each titled with its value and count."""
    if not c.frequent_values:
        return ""
    row = 16
    top = c.frequent_values[0][1]
    mark = "" if c.frequent_values_exact else "~"
    bars = []
    for i, (value, n) in enumerate(c.frequent_values):
        width = max(1.0, n / top * (_CHART_WIDTH / 2)) if top > 0 else 1.0
        text = d.visible(d.value_text(value))
        title = f"{text}: {mark}{d.count(n)}"
        y = i * row
        bars.append(f'<rect x="{_CHART_WIDTH / 2:.1f}" y="{y + 2}" width="{width:.1f}" height="{row - 4}">'
                    f"<title>{_e(title)}</title></rect>"
                    f'<text x="{_CHART_WIDTH / 2 - 4:.1f}" y="{y + row - 4}" text-anchor="end">'
                    f"{_e(text[:24])}</text>")
    height = row * len(c.frequent_values)
    label = "Most frequent values" if c.frequent_values_exact else \
        f"Most frequent values (estimates, counts within {d.count(c.frequent_values_error)})"
    return (f'<svg class="frequencies" role="img" width="{_CHART_WIDTH}" height="{height}" '
            f'viewBox="0 0 {_CHART_WIDTH} {height}" xmlns="http://www.w3.org/2000/svg">'
            f"<title>{_e(label)} of {_e(c.name)}</title>{''.join(bars)}</svg>")


def quantile_svg(c) -> str:
    """A box from the 0.25 to the 0.75 quantile with the median, whiskers to the 0.05 and 0.95 quantiles."""
    q = c.quantiles
    if not q:
        return ""
    low, high = float(q[0.05]), float(q[0.95])
    span = high - low
    pad = 8

    def x(v) -> float:
        return pad + ((float(v) - low) / span * (_CHART_WIDTH - 2 * pad) if span > 0 else (_CHART_WIDTH - 2 * pad) / 2)

    mid = 14
    kind = "exact" if c.quantiles_exact else f"approximate, rank error {c.quantile_rank_error:.2%}"
    title = (f"{d.value_text(q[0.05])} · {d.value_text(q[0.25])} · {d.value_text(q[0.5])} · "
             f"{d.value_text(q[0.75])} · {d.value_text(q[0.95])} ({kind})")
    return (f'<svg class="quantiles" role="img" width="{_CHART_WIDTH}" height="{2 * mid}" '
            f'viewBox="0 0 {_CHART_WIDTH} {2 * mid}" xmlns="http://www.w3.org/2000/svg">'
            f"<title>Quantiles of {_e(c.name)}: {_e(title)}</title>"
            f'<line x1="{x(q[0.05]):.1f}" y1="{mid}" x2="{x(q[0.95]):.1f}" y2="{mid}" stroke="currentColor"/>'
            f'<rect x="{x(q[0.25]):.1f}" y="4" width="{max(1.0, x(q[0.75]) - x(q[0.25])):.1f}" height="{2 * mid - 8}"/>'
            f'<line x1="{x(q[0.5]):.1f}" y1="2" x2="{x(q[0.5]):.1f}" y2="{2 * mid - 2}" stroke="white" '
            f'stroke-width="2"/></svg>')


def _values(c) -> str:
    values = d.display_values(c)
    if not c.exact_unique_valid:
        listable = c.type_str in ("int", "float", "str") and c.non_null_count > 0
        return '<p class="note">Too many distinct values for an exact listing.</p>' if listable else ""
    if not values:
        return ""
    shown = values[:VALUES_SHOWN]
    items = "".join(f"<li>{_e(v)}</li>" for v in shown)
    more = c.unique_exact - len(shown)
    rest = f'<p class="note">and {d.count(more)} more</p>' if more > 0 else ""
    return (f"<details{' open' if len(shown) <= 20 else ''}><summary>Values "
            f"({d.count(c.unique_exact)} distinct)</summary>"
            f'<ul class="values">{items}</ul>{rest}</details>')


# The statistics a compact card keeps.
_COMPACT_ROWS = ("Non-null", "Null", "Distinct", "Distinct (estimate)", "Mean", "Min", "Max", "Length")


def _card(index: int, c, compact: bool = False) -> str:
    flags = "".join(f'<span class="flag">{_e(f)}</span>' for f in d.flags(c))
    statistics = _statistics(c)
    if compact:
        statistics = [(k, v) for k, v in statistics if k in _COMPACT_ROWS]
    stats = "".join(f"<tr><th>{_e(k)}</th><td>{_e(v)}</td></tr>" for k, v in statistics)
    values = "" if compact else _values(c)
    meaning = f'<span class="type">{_e(c.semantic_type)}</span>' if c.semantic_type is not None else ""
    return (f'<article class="card" id="column-{index}">'
            f'<h3>{_e(c.name)}<span class="type">{_e(c.type_str)}</span>{meaning}</h3>'
            f"{flags and f'<div>{flags}</div>'}"
            f'<table class="stats">{stats}</table>{histogram_svg(c)}{quantile_svg(c)}{frequency_svg(c)}'
            f"{values}</article>")


def _warnings(profile) -> str:
    warnings = d.dataset_warnings(profile)
    if not warnings:
        return ""
    return f'<p class="warnings">{_e("; ".join(warnings).capitalize())}</p>'


def _alerts(profile) -> str:
    """Every flag of every column, each linked to the column's card."""
    items = "".join(
        f'<li><a href="#column-{i}">{_e(c.name)}</a>: {_e(flag)}</li>'
        for i, c in enumerate(profile.columns) for flag in d.flags(c))
    if not items:
        return '<p class="note">No alerts.</p>'
    return f'<ul class="alerts">{items}</ul>'


def _duplicates(profile) -> str:
    """The duplicate-row count and the example rows (1-based data rows)."""
    summary = d.duplicate_summary(profile)
    if not summary:
        return '<p class="note">No row repeats an earlier row.</p>'
    items = "".join(f"<li>row {d.count(row)} repeats row {d.count(first)}</li>"
                    for row, first in profile.duplicate_row_examples)
    examples = f'<ul class="duplicates">{items}</ul>' if items else ""
    return f'<p class="duplicate-rows">{_e(summary[0].upper() + summary[1:])}.</p>{examples}'


def _correlations(profile) -> str:
    if profile.correlation_skipped:
        return '<p class="note">Correlations were skipped: more than 50 numeric columns.</p>'
    if not profile.correlations:
        return '<p class="note">No pair of numeric columns with |r| ≥ 0.5.</p>'
    rows = "".join(
        f"<tr><td>{_e(r.col_a)}</td><td>{_e(r.col_b)}</td><td class=\"r\">{r.r:+.3f}</td>"
        f"<td>{_e(r.direction)}</td><td>{_e(r.strength.replace('_', ' '))}</td></tr>"
        for r in profile.correlations)
    return ('<table class="correlations"><thead><tr><th>Column</th><th>Column</th><th>r</th>'
            f"<th>Direction</th><th>Strength</th></tr></thead><tbody>{rows}</tbody></table>")


def to_html(profile, title: Optional[str] = None) -> str:
    """The HTML report of `profile` as one self-contained page."""
    heading = title if title is not None else profile.file_name
    cards = "".join(_card(i, c) for i, c in enumerate(profile.columns))
    path = f'<p class="path">{_e(profile.file_path)}</p>' if profile.file_path != heading else ""
    return (
        '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
        '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
        f"<title>{_e(heading)} · quarn profile</title>\n<style>{_STYLE}\nbody {{ margin: 0; }}</style>\n"
        '</head>\n<body>\n<div class="quarn">\n'
        f"<header><h1>{_e(heading)}</h1>{path}"
        f"{_summary(profile)}{_warnings(profile)}</header>\n"
        f'<h2>Alerts</h2>\n<section class="alerts">{_alerts(profile)}</section>\n'
        f'<h2>Columns</h2>\n<section class="cards">{cards}</section>\n'
        f'<h2>Duplicate rows</h2>\n<section class="duplicates">{_duplicates(profile)}</section>\n'
        f"<h2>Correlations</h2>\n<section>{_correlations(profile)}</section>\n"
        "<footer>Profiled with quarn.</footer>\n</div>\n</body>\n</html>\n")


def write_html(profile, path: Union[str, "os.PathLike[str]"], title: Optional[str] = None) -> None:
    """Writes the HTML report of `profile` to `path` (UTF-8)."""
    with open(path, "w", encoding="utf-8") as f:
        f.write(to_html(profile, title))


def notebook_html(profile) -> str:
    """A compact view for notebooks: one element with its own scoped style, the
    summary, the warnings, the alerts and a compact card per column."""
    cards = "".join(_card(i, c, compact=True) for i, c in enumerate(profile.columns))
    return (f'<div class="quarn compact"><style>{_STYLE}</style>'
            f"<strong>{_e(profile.file_name)}</strong>{_summary(profile)}{_warnings(profile)}"
            f'<h2>Alerts</h2><section class="alerts">{_alerts(profile)}</section>'
            f'<h2>Columns</h2><section class="cards">{cards}</section></div>')
