"""The terminal report: the dataset line, one table row per column, then the correlations.

Every text taken from the data goes to rich as a `Text` object, never as
markup, and with its control characters made visible, so a column named
"[red]x" or one holding an escape sequence prints as itself.
"""

import io
import os
import sys
from typing import Optional, TextIO

from rich import box
from rich.console import Console, Group
from rich.table import Table
from rich.text import Text

from . import _display as d

# Width of a report written to a file or a pipe, unless COLUMNS says otherwise.
_PIPE_WIDTH = 160


def _text(text: str, style: str = "") -> Text:
    return Text(d.visible(text), style=style)


# The table's columns in display order: header, right-aligned, (least, most)
# width for the one column that may be cut with an ellipsis (None: never cut).
# Column names and notes are never cut: they are what tells columns apart.
_COLUMNS = (
    ("Column", False, None), ("Type", False, None), ("Non-null", True, None),
    ("Null %", True, None), ("Distinct", True, None), ("Mean", True, None), ("Std", True, None),
    ("Min", True, None), ("Max", True, None), ("Median (Q1 – Q3)", True, None), ("Values", False, (16, 30)),
    ("Top values", False, (16, 40)),
    ("Histogram", False, None), ("Notes", False, None),
)
# Left out in this order while the table is wider than the console: decoration
# first, the notes never. When it still does not fit, each column gets a block.
_DROP_ORDER = ("Top values", "Histogram", "Median (Q1 – Q3)", "Std", "Values", "Non-null", "Mean")
_GAP = 3  # the table's padding between two columns


def _type(c) -> Text:
    """The type, then what the values mean beside it ("str date")."""
    shown = _text(c.type_str, "cyan")
    if c.semantic_type is not None:
        shown.append(" " + c.semantic_type, style="magenta")
    return shown


def _histogram(c) -> Text:
    if d.has_histogram(c):
        return Text(d.sparkline(d.histogram_counts(c)), style="green")
    if c.datetime_min is not None:
        return Text(d.sparkline(c.time_histogram), style="green")
    return Text("")


def _row(c) -> dict:
    distinct, exact = d.distinct(c)
    return {
        "Column": _text(c.name, "bold"),
        "Type": _type(c),
        "Non-null": Text(d.count(c.non_null_count)),
        "Null %": Text(d.percent(c.null_pct), style="red" if c.has_high_nulls else ""),
        "Distinct": Text(distinct if exact else "~" + distinct, style="" if exact else "italic"),
        "Mean": Text(d.mean(c)),
        "Std": Text(d.stddev(c)),
        "Min": _text(d.minimum(c)),
        "Max": _text(d.maximum(c)),
        "Values": _text(f"length {d.lengths(c)}" if c.type_str in d.LENGTH_TYPES and d.has_lengths(c)
                        else d.values_preview(c), "dim"),
        "Median (Q1 – Q3)": Text(d.quartiles(c), style="" if c.quantiles_exact else "italic"),
        "Top values": _text(d.top_values(c)),
        "Histogram": _histogram(c),
        "Notes": _text(", ".join(d.flags(c) + d.meaning_notes(c)), "yellow"),
    }


def _table_layout(rows, width: int):
    """(shown headers, widths) of a table that fits `width`, or None when none does."""
    widths = {}
    for header, _, limits in _COLUMNS:
        natural = max([len(header)] + [r[header].cell_len for r in rows])
        widths[header] = natural if limits is None else (min(natural, limits[0]), min(natural, limits[1]))
    shown = [h for h, _, _ in _COLUMNS
             if h not in ("Values", "Notes", "Histogram", "Median (Q1 – Q3)", "Top values")
             or any(r[h].plain for r in rows)]

    def least_total() -> int:
        return sum(w[0] if isinstance(w, tuple) else w for h, w in widths.items() if h in shown) \
            + _GAP * (len(shown) - 1)

    for header in _DROP_ORDER:
        if least_total() <= width:
            break
        if header in shown:
            shown.remove(header)
    if least_total() > width:
        return None
    # Room beyond the least widths goes to the cut column.
    spare = width - least_total()
    for header in shown:
        if isinstance(widths[header], tuple):
            least, most = widths[header]
            widths[header] = least + min(spare, most - least)
            spare -= widths[header] - least
    return shown, widths


def column_table(profile, width: int) -> Optional[Table]:
    """One row per column, or None when even the narrowest table is wider than
    `width`. Numbers, names and notes are never cut; the values preview ends
    in an ellipsis; decorative columns are left out on a narrow console."""
    rows = [_row(c) for c in profile.columns]
    layout = _table_layout(rows, width)
    if layout is None:
        return None
    shown, widths = layout
    table = Table(box=box.SIMPLE_HEAD, show_edge=False, pad_edge=False, header_style="bold")
    for header, right, limits in _COLUMNS:
        if header not in shown:
            continue
        justify = "right" if right else "left"
        if limits is not None:
            table.add_column(header, justify=justify, no_wrap=True, overflow="ellipsis",
                             width=widths[header])
        else:
            table.add_column(header, justify=justify, no_wrap=True, min_width=widths[header])
    for r in rows:
        table.add_row(*(r[h] for h in shown))
    return table


# The statistics of a column block, in order: label, row key.
_BLOCK_FIELDS = (("non-null", "Non-null"), ("null", "Null %"), ("distinct", "Distinct"),
                 ("mean", "Mean"), ("std", "Std"), ("min", "Min"), ("max", "Max"))


def column_blocks(profile) -> Group:
    """One block per column for a console too narrow for the table: the full
    name and type, a line of statistics, the values and the notes, each line
    wrapped by the console rather than cut."""
    parts = []
    for c in profile.columns:
        r = _row(c)
        head = _text(c.name, "bold")
        head.append("  ")
        head.append_text(r["Type"])
        parts.append(head)
        stats = Text("  ")
        for label, key in _BLOCK_FIELDS:
            if r[key].plain:
                if len(stats) > 2:
                    stats.append(" · ", style="dim")
                stats.append(f"{label} ", style="dim")
                stats.append_text(r[key])
        parts.append(stats)
        if r["Values"].plain:
            parts.append(Text("  values ", style="dim") + r["Values"])
        if r["Notes"].plain:
            parts.append(Text("  notes ", style="dim") + r["Notes"])
    return Group(*parts)


def correlation_table(profile) -> Table:
    table = Table(box=box.SIMPLE_HEAD, show_edge=False, pad_edge=False, header_style="bold")
    table.add_column("Column pair", overflow="fold")
    table.add_column("r", justify="right")
    table.add_column("Direction")
    table.add_column("Strength")
    for r in profile.correlations:
        pair = _text(r.col_a, "bold")
        pair.append(" ↔ ")
        pair.append(d.visible(r.col_b), style="bold")
        table.add_row(pair, f"{r.r:+.3f}", _text(r.direction), _text(r.strength.replace("_", " ")))
    return table


def report(profile, width: int) -> Group:
    """The whole report as one rich renderable for a console `width` characters wide."""
    parts = [_text(d.dataset_summary(profile), "bold"), Text("")]
    if profile.columns:
        table = column_table(profile, width)
        parts.append(table if table is not None else column_blocks(profile))
        if not all(c.exact_unique_valid for c in profile.columns):
            parts.append(Text("~ estimated distinct count (no exact count kept)", style="dim"))
    parts.append(Text(""))
    if profile.correlation_skipped:
        parts.append(Text("Correlations skipped: more than 50 numeric columns "
                          "(force them with --correlate, or correlate=True in Python).", style="yellow"))
    elif profile.correlations:
        parts.append(Text("Correlations (|r| ≥ 0.5)", style="bold"))
        parts.append(correlation_table(profile))
    else:
        parts.append(Text("No correlations with |r| ≥ 0.5.", style="dim"))
    return Group(*parts)


def console_for(file: Optional[TextIO] = None) -> Console:
    file = file if file is not None else sys.stdout
    console = Console(file=file, highlight=False)
    if not console.is_terminal and "COLUMNS" not in os.environ:
        console = Console(file=file, highlight=False, width=_PIPE_WIDTH)
    return console


def print_report(profile, file: Optional[TextIO] = None) -> None:
    """Prints the readable report of `profile` to `file` (standard output by default)."""
    console = console_for(file)
    console.print(report(profile, console.width))


def report_text(profile, width: int = _PIPE_WIDTH) -> str:
    """The readable report as plain text, without colours."""
    buffer = io.StringIO()
    Console(file=buffer, width=width, highlight=False, color_system=None).print(report(profile, width))
    return buffer.getvalue()
