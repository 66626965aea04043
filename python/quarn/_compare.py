"""`quarn.compare`: what changed between two versions of a table, read from
their profile states alone (docs/comparison.md).

Each side is a source (`profile_state` reads it), a `DatasetProfile` made with
`keep_state=True`, a `ProfileState`, or a state's bytes (as bytes, or a file
holding them). The statistics come from each side's profile; the distances
from each column's distribution (`ProfileState.value_distribution`): exact
while the exact counts hold every value, else from the sketches, with the
bound that follows from their error.
"""

import math
import os
from dataclasses import dataclass, field, fields
from typing import Any, Dict, List, Optional, Tuple

from tolvane_core import DatasetProfile, ProfileState

from . import _summary

# The first bytes of a stored state (docs/state-format.md).
STATE_MAGIC = b"\x89QRNST\r\n"
VERDICTS = ("same", "shifted", "changed")
# The statistics compared, in order: name, the summary field it comes from (or a quantile level).
STATISTICS = (("null_pct", "null_pct"), ("distinct", "distinct"), ("mean", "mean"), ("std", "std"),
              ("min", "min"), ("max", "max"), ("median", "median"), ("q1", 0.25), ("q3", 0.75))


@dataclass(frozen=True)
class Thresholds:
    """Where a column's verdict turns: a measure at or above its `*_shifted`
    value makes the column "shifted", at or above `*_changed` "changed".
    `null_*` are percentage points of the null share; a change of type is
    always "changed"."""
    ks_shifted: float = 0.1
    ks_changed: float = 0.25
    psi_shifted: float = 0.1
    psi_changed: float = 0.25
    tvd_shifted: float = 0.1
    tvd_changed: float = 0.25
    null_shifted: float = 2.0
    null_changed: float = 10.0

    def __post_init__(self):
        for f in fields(self):
            value = getattr(self, f.name)
            if isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 <= value < math.inf:
                raise ValueError(f"{f.name} must be a finite number of at least 0, got {value!r}")
        for measure in ("ks", "psi", "tvd", "null"):
            shifted, changed = getattr(self, f"{measure}_shifted"), getattr(self, f"{measure}_changed")
            if shifted > changed:
                raise ValueError(f"{measure}_shifted ({shifted}) must not be above {measure}_changed ({changed})")


@dataclass(frozen=True)
class Change:
    """A statistic on both sides; None where it does not apply."""
    old: Optional[float]
    new: Optional[float]

    @property
    def change(self) -> Optional[float]:
        if self.old is None or self.new is None:
            return None
        change = self.new - self.old
        return change if math.isfinite(change) else None


@dataclass
class ColumnComparison:
    """One column present on both sides: its statistics, distances and verdict."""
    name: str
    old_type: str
    new_type: str
    statistics: Dict[str, Change]
    ks: Optional[float] = None            # Kolmogorov–Smirnov distance (int and float columns)
    ks_bound: float = 0.0                 # the most the sketches may move it; 0.0: exact
    psi: Optional[float] = None           # population stability index over psi_edges' bins
    psi_edges: Optional[List[float]] = None
    tvd: Optional[float] = None           # total variation distance over the frequent values
    tvd_bound: float = 0.0
    frequent: List[Tuple[str, float, float]] = field(default_factory=list)  # (value, old share, new share)
    appeared: List[str] = field(default_factory=list)
    vanished: List[str] = field(default_factory=list)
    histogram: Optional[Dict[str, List[float]]] = None  # both sides over shared bins, as shares
    verdict: str = "same"
    reasons: List[str] = field(default_factory=list)
    score: float = 0.0                    # the largest measure over its "changed" threshold

    @property
    def type_changed(self) -> bool:
        return self.old_type != self.new_type


@dataclass
class Side:
    """What a comparison says of one input."""
    file_name: str
    file_path: str
    rows: int
    columns: int


@dataclass
class Comparison:
    """The result of `quarn.compare(old, new)`."""
    old: Side
    new: Side
    added: List[str]                      # columns only the new side has
    removed: List[str]                    # columns only the old side has
    renamed: List[Tuple[str, str]]        # (removed, added) pairs of the same statistics: suggestions only
    columns: List[ColumnComparison]       # the columns of both sides, in the old side's order
    thresholds: Thresholds

    @property
    def type_changed(self) -> List[ColumnComparison]:
        return [c for c in self.columns if c.type_changed]

    def __getitem__(self, name: str) -> ColumnComparison:
        for c in self.columns:
            if c.name == name:
                return c
        raise KeyError(f"no column {name!r} on both sides")

    def most_changed(self) -> List[ColumnComparison]:
        """The columns by verdict ("changed" first), then by score."""
        order = {v: i for i, v in enumerate(VERDICTS)}
        return sorted(self.columns, key=lambda c: (-order[c.verdict], -c.score))

    def to_dict(self) -> Dict[str, Any]:
        """The comparison as plain data (versioned; see docs/comparison.md)."""
        from . import _compare_output
        return _compare_output.comparison_dict(self)

    def to_json(self, indent: int = 2) -> str:
        from . import _compare_output
        return _compare_output.comparison_json(self, indent)

    def print(self, file=None) -> None:
        """The readable table, most changed columns first."""
        from . import _compare_output
        _compare_output.print_comparison(self, file)

    def to_html(self) -> str:
        from . import compare_html
        return compare_html.to_html(self)

    def write_html(self, path) -> None:
        from . import compare_html
        compare_html.write_html(self, path)

    def _repr_html_(self) -> str:
        from . import compare_html
        return compare_html.notebook_html(self)

    def __repr__(self) -> str:
        counts = {v: sum(1 for c in self.columns if c.verdict == v) for v in VERDICTS}
        return (f"<Comparison {self.old.file_name!r} -> {self.new.file_name!r}: "
                + ", ".join(f"{n} {v}" for v, n in reversed(counts.items()))
                + f"; {len(self.added)} added, {len(self.removed)} removed>")


def compare(old, new, *, ks_shifted: float = 0.1, ks_changed: float = 0.25, psi_shifted: float = 0.1,
            psi_changed: float = 0.25, tvd_shifted: float = 0.1, tvd_changed: float = 0.25,
            null_shifted: float = 2.0, null_changed: float = 10.0, **options) -> Comparison:
    """Compare two versions of a table: which columns came, went, were renamed
    or changed type, and for each column of both how its statistics moved and
    how far apart its two distributions are.

    `old` and `new` are each a source that `quarn.profile` takes (read with
    `options`, its keyword arguments), a `DatasetProfile` made with
    `keep_state=True`, a `ProfileState`, or a state's bytes (`to_bytes()`,
    as bytes or a file holding them: `quarn PATH --save-state FILE`). Two
    stored states compare without reading any data.

    Distances: int and float columns get the Kolmogorov–Smirnov distance
    (`ks`, exact when both sides' counts are exact, else within `ks_bound`)
    and the population stability index over the deciles of the old values
    (`psi`); text, bool and date-text columns the total variation distance over
    the 10 most frequent values of either side (`tvd`, within `tvd_bound`),
    with the frequent values that appeared or vanished. The verdict of a
    column is "changed" when its type changed or a measure reaches its
    `*_changed` threshold, else "shifted" when one reaches its `*_shifted`
    threshold, else "same" (`null_*` are percentage points of nulls).

    Example::

        import quarn as qn
        c = qn.compare("2026-01.csv", "2026-02.csv")
        c.print()
        c["price"].ks, c["price"].verdict
    """
    thresholds = Thresholds(ks_shifted, ks_changed, psi_shifted, psi_changed, tvd_shifted, tvd_changed,
                            null_shifted, null_changed)
    old_state, new_state = _state_of(old, options), _state_of(new, options)
    old_profile, new_profile = old_state.finalize(), new_state.finalize()
    # Each read of `columns` converts every column: read once.
    old_columns, new_columns = old_profile.columns, new_profile.columns
    old_index, new_index = _positions(old_columns), _positions(new_columns)
    columns = []
    for key, i in old_index.items():
        if key in new_index:
            j = new_index[key]
            column = _compare_column(old_columns[i], (old_state, i), new_columns[j], (new_state, j))
            _judge(column, thresholds)
            columns.append(column)
    removed = [i for key, i in old_index.items() if key not in new_index]
    added = [j for key, j in new_index.items() if key not in old_index]
    return Comparison(old=_side(old_profile), new=_side(new_profile), added=[new_columns[j].name for j in added],
                      removed=[old_columns[i].name for i in removed],
                      renamed=_renames([old_columns[i] for i in removed], [new_columns[j] for j in added]),
                      columns=columns, thresholds=thresholds)


def _state_of(side, options) -> ProfileState:
    if isinstance(side, ProfileState):
        return side
    if isinstance(side, DatasetProfile):
        if side.state is None:
            raise ValueError("this profile was made without its state: profile it with "
                             "quarn.profile(..., keep_state=True), or pass its source or a ProfileState")
        return side.state
    if isinstance(side, (bytes, bytearray, memoryview)) and bytes(side[:len(STATE_MAGIC)]) == STATE_MAGIC:
        return ProfileState.from_bytes(bytes(side))
    if isinstance(side, (str, bytes, os.PathLike)) and os.path.isfile(side):
        with open(side, "rb") as f:
            if f.read(len(STATE_MAGIC)) == STATE_MAGIC:
                f.seek(0)
                return ProfileState.from_bytes(f.read())
    from ._profile import profile_state
    return profile_state(side, **options)


def _side(profile) -> Side:
    return Side(profile.file_name, profile.file_path, profile.num_rows, profile.num_cols)


def _positions(columns) -> Dict[Tuple[str, int], int]:
    """Column position by (name, how many earlier columns share the name)."""
    seen: Dict[str, int] = {}
    positions = {}
    for i, c in enumerate(columns):
        k = seen.get(c.name, 0)
        seen[c.name] = k + 1
        positions[(c.name, k)] = i
    return positions


def _statistics(old, new) -> Dict[str, Change]:
    rows = _summary.column_row(old), _summary.column_row(new)
    out = {}
    for name, source in STATISTICS:
        if isinstance(source, float):
            a, b = (c.quantiles[source] if c.quantiles else None for c in (old, new))
        else:
            a, b = (r[source] for r in rows)
        out[name] = Change(*(v if v is None or isinstance(v, int) else _finite(float(v)) for v in (a, b)))
    return out


def _finite(value: float) -> Optional[float]:
    return value if math.isfinite(value) else None


def _compare_column(old, old_side, new, new_side) -> ColumnComparison:
    """`*_side`: (state, column index) of each side."""
    column = ColumnComparison(old.name, old.type_str, new.type_str, _statistics(old, new))
    if old.type_str in _NUMBERS and new.type_str in _NUMBERS:
        a, b = (state.value_distribution(index) for state, index in (old_side, new_side))
        _number_distances(column, a, b)
    elif old.type_str in _CATEGORIES and new.type_str in _CATEGORIES:
        _frequent_distances(column, old, old_side, new, new_side)
    return column


_NUMBERS = ("int", "float")
_CATEGORIES = ("str", "bool", "datetime")


def _number_distances(column: ColumnComparison, old_values, new_values) -> None:
    from . import _distances  # numpy, loaded only when numbers are compared
    a, b = _distances.weighted(*old_values[:2]), _distances.weighted(*new_values[:2])
    column.ks = _distances.ks_distance(a, b)
    if column.ks is not None:
        column.ks_bound = float(old_values[3]) + float(new_values[3])
        column.psi_edges = _distances.psi_edges(a)
        column.psi = _distances.psi(a, b, column.psi_edges)
    column.histogram = _distances.shared_histogram(a, b)


def _label(value) -> str:
    """A frequent value as the text it is compared by (booleans as true and false)."""
    return str(value).lower() if isinstance(value, bool) else str(value)


def _counts(side, labels: List[str]) -> Optional[Tuple[Dict[str, int], int, float]]:
    """(the count of each of `labels`, the count of all values, the most a count falls short:
    0.0 when exact)."""
    state, index = side
    found = state.value_distribution(index, labels)
    if found is None:
        return None
    values, weights, _, error, total = found
    if not isinstance(values, list):  # bool columns: their numbers 0 and 1
        values = [_label(bool(x)) for x in values.tolist()]
    counts = dict.fromkeys(labels, 0)
    for value, weight in zip(values, weights.tolist()):
        if value in counts:
            counts[value] += weight
    return counts, total, float(error)


def _frequent_distances(column: ColumnComparison, old, old_side, new, new_side) -> None:
    from . import _distances
    old_top = [_label(v) for v, _ in old.frequent_values]
    new_top = [_label(v) for v, _ in new.frequent_values]
    values = list(dict.fromkeys(old_top + new_top))
    a, b = _counts(old_side, values), _counts(new_side, values)
    if a is None or b is None:
        return
    found = _distances.frequent_distance(values, *a, *b)
    if found is None:
        return
    column.tvd, column.tvd_bound = found
    column.frequent = [(v, a[0][v] / a[1], b[0][v] / b[1]) for v in values]
    # Only a side that counts every value can say a value is not there.
    column.appeared = [v for v in new_top if a[0][v] == 0] if a[2] == 0 else []
    column.vanished = [v for v in old_top if b[0][v] == 0] if b[2] == 0 else []


def _judge(column: ColumnComparison, t: Thresholds) -> None:
    level = 0
    if column.type_changed:
        level = 2
        column.score = math.inf
        column.reasons.append(f"type {column.old_type} → {column.new_type}")
    null_change = column.statistics["null_pct"].change
    bound = {"KS": column.ks_bound, "TVD": column.tvd_bound}
    for label, value, shifted, changed, unit in (
            ("KS", column.ks, t.ks_shifted, t.ks_changed, ""),
            ("PSI", column.psi, t.psi_shifted, t.psi_changed, ""),
            ("TVD", column.tvd, t.tvd_shifted, t.tvd_changed, ""),
            ("nulls", None if null_change is None else abs(null_change), t.null_shifted, t.null_changed,
             " points")):
        if value is None:
            continue
        column.score = max(column.score, value / changed if changed > 0 else (math.inf if value > 0 else 0.0))
        reached = 2 if value >= changed else (1 if value >= shifted else 0)
        if reached:
            level = max(level, reached)
            shown = f"{null_change:+.1f}" if label == "nulls" else f"{value:.3f}"
            error = f" ± {bound[label]:.3f}" if bound.get(label) else ""
            column.reasons.append(f"{label} {shown}{error}{unit} ≥ {changed if reached == 2 else shifted}")
    column.verdict = VERDICTS[level]


def _signature(column) -> Tuple:
    """What a renamed column keeps: its summary but the name, and its frequent values."""
    row = _summary.column_row(column)
    del row["column"]
    shown = tuple(float(f"{v:.12g}") if isinstance(v, float) else v for v in row.values())
    return shown + (tuple((str(v), n) for v, n in column.frequent_values),)


def _renames(removed, added) -> List[Tuple[str, str]]:
    """Each removed column paired with the first unpaired added one of the same statistics
    (columns of no value have nothing to tell them apart: never)."""
    free = [(c.name, _signature(c)) for c in added if c.non_null_count > 0]
    pairs = []
    for column in (c for c in removed if c.non_null_count > 0):
        signature = _signature(column)
        match = next((k for k, (_, other) in enumerate(free) if other == signature), None)
        if match is not None:
            pairs.append((column.name, free.pop(match)[0]))
    return pairs
