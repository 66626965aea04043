"""Distances between two distributions of a column, each given as its values
with their weights (`ProfileState.value_distribution`).

Numbers: sorted float64 values with uint64 weights. The cumulative weight at
a point is what both the Kolmogorov–Smirnov distance and the shared bins of
the population stability index are read from, so a sketch's weighted values
give both the same way the exact counts do.
"""

from typing import Dict, List, NamedTuple, Optional, Sequence, Tuple

import numpy as np

# Deciles of the old values cut the bins of the population stability index.
PSI_LEVELS = (0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9)
# A bin's share is at least this in the index, so an empty bin does not make it infinite.
PSI_FLOOR = 1e-4
# Bins of the overlaid histograms.
HISTOGRAM_BINS = 16


class Weighted(NamedTuple):
    """One side's distribution: ascending distinct values, their weights, and
    the running total of the weights (`totals[i]`: the weight of the first i
    values), computed once for every distance read from it."""
    values: np.ndarray
    weights: np.ndarray
    totals: np.ndarray

    @property
    def total(self) -> float:
        return float(self.totals[-1])


def weighted(values: np.ndarray, weights: np.ndarray) -> Weighted:
    return Weighted(values, weights, np.concatenate(([0.0], np.cumsum(weights, dtype=np.float64))))


def _cumulative(side: Weighted, points: np.ndarray, right: bool = True) -> np.ndarray:
    """The weight of the values at most (`right`) or below each point."""
    return side.totals[np.searchsorted(side.values, points, side="right" if right else "left")]


def ks_distance(old: Weighted, new: Weighted) -> Optional[float]:
    """The largest gap between the two cumulative distributions, over every value
    of either side; None when a side has no values."""
    na, nb = old.total, new.total
    if na == 0 or nb == 0:
        return None
    # At its own values a side's cumulative weight is its running total; only
    # the other side's is looked up (sorted points: one pass each).
    at_old = np.abs(old.totals[1:] / na - _cumulative(new, old.values) / nb)
    at_new = np.abs(_cumulative(old, new.values) / na - new.totals[1:] / nb)
    return float(max(at_old.max(), at_new.max()))


def lower_quantiles(side: Weighted, levels: Sequence[float]) -> List[float]:
    """The value of rank floor(q (n - 1)) at each level q (numpy's method 'lower'), from weighted values."""
    ranks = np.floor(np.asarray(levels) * (side.total - 1))
    return [float(side.values[i]) for i in np.searchsorted(side.totals[1:], ranks, side="right")]


def psi_edges(side: Weighted) -> Optional[List[float]]:
    """The inner edges of the shared bins: the distinct deciles of the old values."""
    if len(side.values) == 0:
        return None
    return sorted(set(lower_quantiles(side, PSI_LEVELS)))


def bin_shares(side: Weighted, edges: Sequence[float], right: bool = True) -> np.ndarray:
    """Each bin's share of the weight, bins (-inf, e1], (e1, e2], ..., (ek, inf),
    or, with `right` False, (-inf, e1), [e1, e2), ..., [ek, inf)."""
    total = side.total
    inner = _cumulative(side, np.asarray(edges, dtype=np.float64), right)
    return np.diff(np.concatenate(([0.0], inner, [total]))) / total


def psi(old: Weighted, new: Weighted, edges: Sequence[float]) -> Optional[float]:
    """The population stability index over the bins of `edges`: the sum of
    (new share - old share) * ln(new share / old share), each share at least PSI_FLOOR."""
    if old.total == 0 or new.total == 0:
        return None
    p = np.maximum(bin_shares(old, edges), PSI_FLOOR)
    q = np.maximum(bin_shares(new, edges), PSI_FLOOR)
    return float(np.sum((q - p) * np.log(q / p)))


def shared_histogram(old: Weighted, new: Weighted) -> Optional[Dict[str, List[float]]]:
    """Both sides over HISTOGRAM_BINS equal bins from the smaller minimum to the
    larger maximum (the last bin holds its right edge), each as shares of its weight."""
    sides = [side for side in (old, new) if len(side.values) > 0]
    if len(sides) < 2:
        return None
    lo = min(float(s.values[0]) for s in sides)
    hi = max(float(s.values[-1]) for s in sides)
    if not np.isfinite(hi - lo):
        return None  # bins wider than the largest float
    if not lo < hi:
        hi = lo + 1.0
    edges = np.linspace(lo, hi, HISTOGRAM_BINS + 1)
    return {"edges": edges.tolist(), "old": bin_shares(old, edges[1:-1], right=False).tolist(),
            "new": bin_shares(new, edges[1:-1], right=False).tolist()}


def frequent_distance(values: Sequence[str], old: Dict[str, int], old_total: int, old_error: float,
                      new: Dict[str, int], new_total: int, new_error: float) -> Optional[Tuple[float, float]]:
    """(distance, bound): the total variation distance over `values` (the
    frequent values of either side) and one bucket of all other values, from
    counts that fall short by at most `*_error`; the bound is how far those
    shortfalls may move it. None when a side has no values."""
    if old_total <= 0 or new_total <= 0:
        return None
    p = [old[v] / old_total for v in values]
    q = [new[v] / new_total for v in values]
    rest = abs((1.0 - sum(p)) - (1.0 - sum(q)))
    distance = 0.5 * (sum(abs(x - y) for x, y in zip(p, q)) + rest)
    bound = min(1.0, len(values) * (old_error / old_total + new_error / new_total))
    return min(1.0, distance), bound
