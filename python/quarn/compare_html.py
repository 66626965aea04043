"""The comparison as one self-contained HTML page, in the style of the profile
report (html_report): no script and no external asset. A card per column of
both sides, most changed first, with its statistics on both sides, its
distances and both distributions drawn over each other: the histograms of
numbers, the shares of the frequent values of texts."""

import os
from typing import List, Union

from . import _display as d
from .html_report import _STYLE, _e

_CHART_WIDTH = 320
_CHART_HEIGHT = 96
_CHART_LABEL = 16
_LABEL_CHARS = 22  # a value's label beside its bars: what fits in half the chart at 11 px

_COMPARE_STYLE = """
.quarn { --old: #98a2b3; }
.quarn svg.overlay rect.old, .quarn svg.shares rect.old { fill: var(--old); fill-opacity: 0.75; }
.quarn svg.overlay rect.new, .quarn svg.shares rect.new { fill: var(--bar); fill-opacity: 0.55; }
.quarn svg.overlay, .quarn svg.shares { display: block; margin: 12px 0 4px; width: 100%; height: auto; }
.quarn svg text { fill: var(--muted); font-size: 11px; }
.quarn .legend { color: var(--muted); font-size: 12px; }
.quarn .legend .old { color: var(--old); } .quarn .legend .new { color: var(--bar); }
.quarn .verdict { display: inline-block; font-size: 11px; font-weight: 600; padding: 1px 7px; margin-left: 6px;
                  border-radius: 9px; vertical-align: 2px; }
.quarn .verdict.same { color: #2e7d32; border: 1px solid #2e7d32; }
.quarn .verdict.shifted { color: var(--warn); border: 1px solid var(--warn); }
.quarn .verdict.changed { color: #fff; background: #c62828; }
.quarn table.stats td { padding-left: 8px; }
.quarn table.stats td.change { color: var(--muted); }
.quarn ul.reasons { margin: 0 0 8px; padding-left: 18px; color: var(--warn); }
"""


def _number(value) -> str:
    return "" if value is None else d.number(value)


def _statistics(c) -> str:
    rows = []
    for name, s in c.statistics.items():
        if s.old is None and s.new is None:
            continue
        change = s.change
        # A change within rounding (moments summed in another order) is no change to show.
        noise = change is None or abs(change) <= 1e-9 * max(abs(s.old), abs(s.new))
        shown = "" if noise else f"{'+' if change > 0 else ''}{d.number(change)}"
        rows.append(f"<tr><th>{_e(name.replace('_', ' '))}</th><td>{_e(_number(s.old))}</td>"
                    f"<td>{_e(_number(s.new))}</td><td class=\"change\">{_e(shown)}</td></tr>")
    for label, value, bound in (("KS", c.ks, c.ks_bound), ("PSI", c.psi, 0.0), ("TVD", c.tvd, c.tvd_bound)):
        if value is not None:
            text = f"{value:.3f}" + (f" ± {bound:.3f}" if bound else "")
            rows.append(f'<tr><th>{label}</th><td colspan="3">{_e(text)}</td></tr>')
    return ('<table class="stats"><thead><tr><th></th><th>old</th><th>new</th><th>change</th></tr></thead>'
            f"<tbody>{''.join(rows)}</tbody></table>")


def _legend() -> str:
    return '<p class="legend"><span class="old">■</span> old · <span class="new">■</span> new</p>'


def overlay_svg(c) -> str:
    """Both sides' shares over the shared bins, the new bars over the old ones."""
    h = c.histogram
    if h is None:
        return ""
    top = max(max(h["old"]), max(h["new"]), 1e-12)
    slot = _CHART_WIDTH / len(h["old"])
    edges = h["edges"]
    bars = []
    for side in ("old", "new"):
        for i, share in enumerate(h[side]):
            height = 0.0 if share == 0 else max(1.0, share / top * _CHART_HEIGHT)
            title = f"{side} {d.number(edges[i])} – {d.number(edges[i + 1])}: {share:.1%}"
            bars.append(f'<rect class="{side}" x="{i * slot + 1:.1f}" y="{_CHART_HEIGHT - height:.1f}" '
                        f'width="{slot - 2:.1f}" height="{height:.1f}"><title>{_e(title)}</title></rect>')
    total = _CHART_HEIGHT + _CHART_LABEL
    return (f'<svg class="overlay" role="img" width="{_CHART_WIDTH}" height="{total}" '
            f'viewBox="0 0 {_CHART_WIDTH} {total}" xmlns="http://www.w3.org/2000/svg">'
            f"<title>Histograms of {_e(c.name)}, old and new</title>{''.join(bars)}"
            f'<text x="0" y="{total - 3}">{_e(d.number(edges[0]))}</text>'
            f'<text x="{_CHART_WIDTH}" y="{total - 3}" text-anchor="end">{_e(d.number(edges[-1]))}</text></svg>'
            + _legend())


def shares_svg(c) -> str:
    """The frequent values as pairs of bars: the old share above the new one."""
    if not c.frequent:
        return ""
    row = 20
    top = max(max(a, b) for _, a, b in c.frequent) or 1.0
    half = _CHART_WIDTH / 2
    bars = []
    for i, (value, old, new) in enumerate(c.frequent):
        y = i * row
        text = d.visible(value)
        for k, (side, share) in enumerate((("old", old), ("new", new))):
            width = 0.0 if share == 0 else max(1.0, share / top * half)
            bars.append(f'<rect class="{side}" x="{half:.1f}" y="{y + 2 + k * 8}" width="{width:.1f}" height="7">'
                        f"<title>{_e(f'{text}: {side} {share:.1%}')}</title></rect>")
        bars.append(f'<text x="{half - 4:.1f}" y="{y + row - 5}" text-anchor="end">{_e(text if len(text) <= _LABEL_CHARS else text[:_LABEL_CHARS - 1] + "…")}</text>')
    height = row * len(c.frequent)
    return (f'<svg class="shares" role="img" width="{_CHART_WIDTH}" height="{height}" '
            f'viewBox="0 0 {_CHART_WIDTH} {height}" xmlns="http://www.w3.org/2000/svg">'
            f"<title>Frequent values of {_e(c.name)}, old and new</title>{''.join(bars)}</svg>" + _legend())


def _values(label: str, values: List[str]) -> str:
    if not values:
        return ""
    items = "".join(f"<li>{_e(v)}</li>" for v in values)
    return f'<p class="note">{_e(label)}</p><ul class="values">{items}</ul>'


def _card(index: int, c) -> str:
    kind = c.old_type if not c.type_changed else f"{c.old_type} → {c.new_type}"
    reasons = "".join(f"<li>{_e(r)}</li>" for r in c.reasons)
    reasons = f'<ul class="reasons">{reasons}</ul>' if reasons else ""
    return (f'<article class="card" id="column-{index}">'
            f'<h3>{_e(c.name)}<span class="type">{_e(kind)}</span>'
            f'<span class="verdict {c.verdict}">{c.verdict}</span></h3>'
            f"{reasons}{_statistics(c)}{overlay_svg(c)}{shares_svg(c)}"
            f"{_values('Frequent values that appeared', c.appeared)}"
            f"{_values('Frequent values that vanished', c.vanished)}</article>")


def _summary(comparison) -> str:
    counts = {v: sum(1 for c in comparison.columns if c.verdict == v) for v in ("changed", "shifted", "same")}
    items = [("Old rows", d.count(comparison.old.rows)), ("New rows", d.count(comparison.new.rows)),
             ("Changed", str(counts["changed"])), ("Shifted", str(counts["shifted"])), ("Same", str(counts["same"])),
             ("Added", str(len(comparison.added))), ("Removed", str(len(comparison.removed)))]
    cells = "".join(f"<div><dt>{_e(k)}</dt><dd>{_e(v)}</dd></div>" for k, v in items)
    return f'<dl class="summary">{cells}</dl>'


def _columns_moved(comparison) -> str:
    items = [f"<li>added: {_e(n)}</li>" for n in comparison.added]
    items += [f"<li>removed: {_e(n)}</li>" for n in comparison.removed]
    items += [f"<li>renamed? {_e(a)} → {_e(b)} (the same statistics)</li>" for a, b in comparison.renamed]
    if not items:
        return '<p class="note">The same columns on both sides.</p>'
    return f'<ul class="alerts">{"".join(items)}</ul>'


def _body(comparison) -> str:
    heading = f"{comparison.old.file_name} → {comparison.new.file_name}"
    cards = "".join(_card(i, c) for i, c in enumerate(comparison.most_changed()))
    return (f'<header><h1>{_e(heading)}</h1><p class="path">{_e(comparison.old.file_path)} → '
            f"{_e(comparison.new.file_path)}</p>{_summary(comparison)}</header>\n"
            f'<h2>Columns added, removed or renamed</h2>\n<section class="moved">{_columns_moved(comparison)}'
            "</section>\n"
            f'<h2>Columns of both</h2>\n<section class="cards">{cards}</section>\n')


def to_html(comparison) -> str:
    """The comparison as one self-contained page."""
    heading = f"{comparison.old.file_name} → {comparison.new.file_name}"
    return (
        '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
        '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
        f"<title>{_e(heading)} · quarn comparison</title>\n"
        f"<style>{_STYLE}{_COMPARE_STYLE}\nbody {{ margin: 0; }}</style>\n"
        '</head>\n<body>\n<div class="quarn">\n'
        f"{_body(comparison)}"
        "<footer>Compared with quarn.</footer>\n</div>\n</body>\n</html>\n")


def notebook_html(comparison) -> str:
    """The comparison as one element with its own scoped style, for notebooks."""
    return f'<div class="quarn compact"><style>{_STYLE}{_COMPARE_STYLE}</style>{_body(comparison)}</div>'


def write_html(comparison, path: Union[str, "os.PathLike[str]"]) -> None:
    """Writes the comparison's page to `path` (UTF-8)."""
    with open(path, "w", encoding="utf-8") as f:
        f.write(to_html(comparison))
