"""A comparison for people and programs: its versioned JSON (schema
docs/comparison-schema.json) and the readable table the command prints.

`SCHEMA_VERSION` rises with every change that is not a pure addition of members.
"""

import json
import math
import sys
from typing import Any, Dict, List, Optional, TextIO

from rich import box
from rich.console import Group
from rich.table import Table
from rich.text import Text

from . import _display as d
from . import terminal

SCHEMA_NAME = "quarn-comparison"
SCHEMA_VERSION = 1

_VERDICT_STYLES = {"same": "green", "shifted": "yellow", "changed": "bold red"}


def _side(side) -> Dict[str, Any]:
    return {"file_name": side.file_name, "file_path": side.file_path, "rows": side.rows, "columns": side.columns}


def _column(c) -> Dict[str, Any]:
    return {
        "column": c.name,
        "verdict": c.verdict,
        "reasons": list(c.reasons),
        "old_type": c.old_type,
        "new_type": c.new_type,
        "statistics": {name: {"old": s.old, "new": s.new, "change": s.change} for name, s in c.statistics.items()},
        "ks": None if c.ks is None else {"value": c.ks, "bound": c.ks_bound, "exact": c.ks_bound == 0},
        "psi": None if c.psi is None else {"value": c.psi, "edges": c.psi_edges},
        "frequent": None if c.tvd is None else {
            "tvd": c.tvd, "bound": c.tvd_bound, "exact": c.tvd_bound == 0,
            "values": [{"value": v, "old_share": a, "new_share": b} for v, a, b in c.frequent],
            "appeared": list(c.appeared), "vanished": list(c.vanished),
        },
        "histogram": c.histogram,
    }


def comparison_dict(comparison) -> Dict[str, Any]:
    """The comparison as plain Python data, its columns most changed first."""
    t = comparison.thresholds
    return {
        "schema": SCHEMA_NAME,
        "schema_version": SCHEMA_VERSION,
        "old": _side(comparison.old),
        "new": _side(comparison.new),
        "thresholds": {name: getattr(t, name) for name in t.__dataclass_fields__},
        "columns_added": list(comparison.added),
        "columns_removed": list(comparison.removed),
        "columns_renamed": [{"old": a, "new": b} for a, b in comparison.renamed],
        "types_changed": [{"column": c.name, "old": c.old_type, "new": c.new_type}
                          for c in comparison.type_changed],
        "columns": [_column(c) for c in comparison.most_changed()],
    }


def comparison_json(comparison, indent: int = 2) -> str:
    return json.dumps(comparison_dict(comparison), indent=indent, ensure_ascii=False, allow_nan=False)


def _short(value: float) -> str:
    """A value in a table cell: whole numbers in full, others to 4 significant digits."""
    return d.number(value) if not math.isfinite(value) or value == int(value) else f"{value:.4g}"


def _moved(change, percent: bool = False) -> str:
    """"old → new", or the one value when both are the same."""
    if change.old is None and change.new is None:
        return ""
    shown = [("" if v is None else (d.percent(v) if percent else _short(v))) for v in (change.old, change.new)]
    return shown[0] if shown[0] == shown[1] else f"{shown[0] or '–'} → {shown[1] or '–'}"


def _distance(value: Optional[float], bound: float = 0.0) -> str:
    if value is None:
        return ""
    return f"{value:.3f}" + (f" ±{bound:.3f}" if bound else "")


def _clip(text: str, width: int = 20) -> str:
    text = d.visible(text)
    return text if len(text) <= width else text[:width - 1] + "…"


def _notes(c) -> str:
    notes = []
    for label, values in (("new", c.appeared), ("gone", c.vanished)):
        if values:
            notes.append(f"{label}: " + ", ".join(_clip(v) for v in values[:3]) + (" …" if len(values) > 3 else ""))
    return "; ".join(notes)


# The table's columns: header, right-aligned. Left out in _DROP_ORDER while the
# table is wider than the console; the notes wrap within _NOTES_WIDTH.
_HEADERS = (("Column", False), ("Verdict", False), ("Type", False), ("Null %", True), ("Distinct", True),
            ("Mean", True), ("Std", True), ("Median", True), ("KS", True), ("PSI", True), ("TVD", True),
            ("Notes", False))
_DROP_ORDER = ("Std", "Median", "Distinct", "PSI", "Mean", "Type")
_NOTES_WIDTH = 40


def _row(c) -> dict:
    s = c.statistics
    return {
        "Column": Text(d.visible(c.name), style="bold"),
        "Verdict": Text(c.verdict, style=_VERDICT_STYLES[c.verdict]),
        "Type": Text(c.old_type if not c.type_changed else f"{c.old_type} → {c.new_type}", style="cyan"),
        "Null %": Text(_moved(s["null_pct"], percent=True)),
        "Distinct": Text(_moved(s["distinct"])),
        "Mean": Text(_moved(s["mean"])),
        "Std": Text(_moved(s["std"])),
        "Median": Text(_moved(s["median"])),
        "KS": Text(_distance(c.ks, c.ks_bound)),
        "PSI": Text(_distance(c.psi)),
        "TVD": Text(_distance(c.tvd, c.tvd_bound)),
        "Notes": Text(_notes(c), style="yellow"),
    }


def _table(comparison, width: int) -> Table:
    rows = [_row(c) for c in comparison.most_changed()]
    natural = {h: min(max([len(h)] + [r[h].cell_len for r in rows]), _NOTES_WIDTH if h == "Notes" else 10**6)
               for h, _ in _HEADERS}
    shown = [h for h, _ in _HEADERS if h in ("Column", "Verdict") or any(r[h].plain for r in rows)]
    for header in _DROP_ORDER:
        if sum(natural[h] for h in shown) + 3 * (len(shown) - 1) <= width:
            break
        if header in shown:
            shown.remove(header)
    table = Table(box=box.SIMPLE_HEAD, show_edge=False, pad_edge=False, header_style="bold")
    for header, right in _HEADERS:
        if header in shown:
            table.add_column(header, justify="right" if right else "left", no_wrap=header != "Notes",
                             overflow="fold" if header in ("Column", "Notes") else "ellipsis",
                             max_width=_NOTES_WIDTH if header == "Notes" else None)
    for r in rows:
        table.add_row(*(r[h] for h in shown))
    return table


def _names(names: List[str]) -> str:
    return ", ".join(d.visible(n) for n in names)


def report(comparison, width: int) -> Group:
    """The whole comparison as one rich renderable for a console `width` characters wide."""
    old, new = comparison.old, comparison.new
    parts = [Text(f"{d.visible(old.file_name)} ({d.count(old.rows)} rows, {d.count(old.columns)} columns) → "
                  f"{d.visible(new.file_name)} ({d.count(new.rows)} rows, {d.count(new.columns)} columns)",
                  style="bold")]
    for label, names in (("Added", comparison.added), ("Removed", comparison.removed)):
        if names:
            parts.append(Text(f"{label}: {_names(names)}", style="yellow"))
    for a, b in comparison.renamed:
        parts.append(Text(f"Renamed? {d.visible(a)} → {d.visible(b)} (the same statistics)", style="yellow"))
    parts.append(Text(""))
    if comparison.columns:
        parts.append(_table(comparison, width))
        if any(c.ks_bound or c.tvd_bound for c in comparison.columns):
            parts.append(Text("± the most the sketches may move a distance (no exact counts kept)", style="dim"))
    else:
        parts.append(Text("No column is on both sides.", style="dim"))
    return Group(*parts)


def print_comparison(comparison, file: Optional[TextIO] = None) -> None:
    console = terminal.console_for(file if file is not None else sys.stdout)
    console.print(report(comparison, console.width))
