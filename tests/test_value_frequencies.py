"""Value frequencies and quantiles: exact against collections.Counter and
sorted values (numpy's 'lower' quantiles) in one pass, across the chunks of a
text file, the batches of an Arrow stream and merges of ProfileStates;
estimates past the exact counts within their published bounds."""

import collections
import math
import pickle
import random

import numpy as np
import pyarrow as pa
import pytest

import quarn
import tolvane_core

LEVELS = (0.01, 0.05, 0.25, 0.5, 0.75, 0.95, 0.99)


def top_counts(values, n=10):
    counts = collections.Counter(values)
    return sorted(counts.items(), key=lambda item: (-item[1], item[0]))[:n]


def numpy_quantiles(values):
    return {q: np.quantile(np.asarray(values), q, method="lower").item() for q in LEVELS}


def check_exact(column, values, numeric):
    assert column.frequent_values_exact
    assert column.frequent_values == top_counts(values)
    assert column.mode == top_counts(values, 1)[0][0]
    assert column.singleton_count == sum(1 for c in collections.Counter(values).values() if c == 1)
    assert column.frequent_values_error == 0
    if not numeric:
        assert column.quantiles == {} and column.median is None and column.iqr is None
        return
    expected = numpy_quantiles(values)
    assert column.quantiles_exact and column.quantile_rank_error == 0.0
    assert column.quantiles == expected
    assert column.median == expected[0.5]
    assert column.iqr == expected[0.75] - expected[0.25]
    assert sum(column.value_histogram) == len(values) and column.value_histogram_source == "counts"


def columns_of(rows, seed):
    rng = random.Random(seed)
    ints = [rng.choice([rng.randint(-50, 50), 7, 7, 2**62 + rng.randint(0, 3)]) for _ in range(rows)]
    floats = [rng.choice([0.5, -1.25, round(rng.uniform(-1e3, 1e3), 3)]) for _ in range(rows)]
    texts = [rng.choice(["alpha", "beta", "é", "", "gamma" * rng.randint(1, 3)]) + str(rng.randint(0, 20))
             for _ in range(rows)]
    flags = [rng.random() < 0.3 for _ in range(rows)]
    return {"i": ints, "f": floats, "s": texts, "b": flags}


CASES = [(1, 7), (40, 1), (5000, 2), (60000, 3)]  # 60000 rows: a file of several chunks


@pytest.mark.parametrize("rows,seed", CASES)
def test_text_files_count_exactly_in_every_chunk_split(rows, seed, tmp_path):
    data = columns_of(rows, seed)
    path = tmp_path / "t.csv"
    with open(path, "w", encoding="utf-8") as f:
        f.write("i,f,s,b\n")
        for k in range(rows):
            f.write(f"{data['i'][k]},{data['f'][k]!r},x{data['s'][k]},{'true' if data['b'][k] else 'false'}\n")
    p = tolvane_core.profile(str(path), show_progress=False)
    by_name = {c.name: c for c in p.columns}
    check_exact(by_name["i"], data["i"], True)
    check_exact(by_name["f"], data["f"], True)
    check_exact(by_name["s"], ["x" + s for s in data["s"]], False)
    check_exact(by_name["b"], data["b"], False)


@pytest.mark.parametrize("pieces", [1, 3, 7])
def test_arrow_batches_and_state_merges_count_like_one_pass(pieces):
    data = columns_of(9000, pieces)
    whole = pa.table({"i": pa.array(data["i"], pa.int64()), "f": data["f"], "s": data["s"], "b": data["b"]})
    one_pass = quarn.profile(whole, name="t", batch_size=777)
    bounds = [len(whole) * k // pieces for k in range(pieces + 1)]
    states = [quarn.profile_state(whole.slice(bounds[k], bounds[k + 1] - bounds[k]), name="t", batch_size=500)
              for k in range(pieces)]
    merged = quarn.ProfileState.from_bytes(states[0].to_bytes())
    for state in states[1:]:
        merged.merge(pickle.loads(pickle.dumps(state)))
    for p in (one_pass, merged.finalize()):
        by_name = {c.name: c for c in p.columns}
        for name, numeric in (("i", True), ("f", True), ("s", False), ("b", False)):
            check_exact(by_name[name], data[name], numeric)


def past_the_cap(rows=300000, seed=5):
    rng = random.Random(seed)
    # Three heavy values and a long tail of distinct ones: past 100000 distinct values.
    heavy = [11, 22, 33]
    return [heavy[k % 3] if k % 5 == 0 else rng.randint(1000, 10**9) for k in range(rows)]


def test_past_the_cap_estimates_stay_within_their_bounds():
    values = past_the_cap()
    texts = [f"t{v}" for v in values]
    floats = [v / 8 for v in values]
    table = pa.table({"i": pa.array(values, pa.int64()), "s": texts, "f": floats})
    states = [quarn.profile_state(table.slice(k * 100000, 100000), name="t") for k in range(3)]
    merged = quarn.ProfileState.from_bytes(states[0].to_bytes())
    for state in states[1:]:
        merged.merge(state)
    for p in (quarn.profile(table, name="t", batch_size=4096), merged.finalize()):
        for column, column_values in zip(p.columns, (values, texts, floats)):
            truth = collections.Counter(column_values)
            assert not column.frequent_values_exact and column.singleton_count is None
            bound = column.frequent_values_error
            assert 0 < bound <= len(column_values) / 257
            shown = dict(column.frequent_values)
            for value, count in truth.most_common(3):
                assert value in shown, (column.name, value)
            for value, count in column.frequent_values:
                assert truth[value] - bound <= count <= truth[value]
            if column.name == "s":
                assert column.quantiles == {}
                continue
            assert not column.quantiles_exact and column.quantile_rank_error == pytest.approx(0.0165)
            ordered = sorted(column_values)
            n = len(ordered)
            for q, value in column.quantiles.items():
                # The ranks the value takes in the data: within the rank error of the asked one.
                low = np.searchsorted(ordered, value, side="left")
                high = np.searchsorted(ordered, value, side="right") - 1
                target = math.floor(n * q + (1 - q) - 1)
                distance = 0 if low <= target <= high else min(abs(low - target), abs(high - target))
                assert distance <= 0.0165 * n, (column.name, q)
            assert sum(column.value_histogram) == n and column.value_histogram_source == "sketch"


@pytest.mark.parametrize("rows", [150000, 1500000])
def test_states_round_trip_with_counts_and_sketches(rows):
    # 1.5 million values take the quantile sketch past its first levels to its
    # sampler, with a group left open at the end.
    values = past_the_cap(150000)
    if rows > len(values):
        values = values + np.random.default_rng(5).integers(0, 10**12, rows - len(values)).tolist()
    table = pa.table({"i": pa.array(values, pa.int64()), "s": [f"t{v % 500}" for v in values]})
    state = quarn.profile_state(table, name="t")
    data = state.to_bytes()
    back = quarn.ProfileState.from_bytes(data)
    assert back.to_bytes() == data
    a, b = state.finalize(), back.finalize()
    for x, y in zip(a.columns, b.columns, strict=True):
        for key in ("frequent_values", "frequent_values_exact", "frequent_values_error", "singleton_count",
                    "quantiles", "quantiles_exact", "quantile_rank_error", "median", "iqr"):
            assert getattr(x, key) == getattr(y, key), (x.name, key)
        assert list(x.value_histogram) == list(y.value_histogram)
    # What follows merges into the read state as into the one it was written from.
    more = quarn.profile_state(table.slice(0, 70001), name="t")
    assert quarn.ProfileState.from_bytes(data).merge(more).to_bytes() == state.merge(more).to_bytes()


def test_columns_without_values_or_frequencies():
    table = pa.table({"n": pa.array([None, None], pa.int64()), "l": pa.array([[1], [2]])})
    for column in quarn.profile(table, name="t").columns:
        assert column.frequent_values == [] and column.mode is None
        assert column.quantiles == {} and column.median is None and column.iqr is None


def test_reports_show_median_quartiles_and_top_values(tmp_path):
    from rich.console import Console

    from quarn import terminal
    rng = random.Random(11)
    cities = ["Lisbon", "Porto", "Braga", "Faro"]
    rows = [(k, rng.choice(cities), round(rng.lognormvariate(3, 0.5), 2)) for k in range(400)]
    path = tmp_path / "orders.csv"
    path.write_text("order_id,city,amount\n" + "".join(f"{k},{c},{a}\n" for k, c, a in rows), encoding="utf-8")
    p = quarn.profile(str(path))
    console = Console(width=200, color_system=None, highlight=False)
    with console.capture() as capture:
        console.print(terminal.report(p, 200))
    text = capture.get()
    amounts = [a for _, _, a in rows]
    q = numpy_quantiles(amounts)
    assert "Median (Q1 – Q3)" in text and "Top values" in text
    assert f"{q[0.5]:g}" in text and f"{q[0.25]:g}" in text and f"{q[0.75]:g}" in text
    (city, n), = top_counts([c for _, c, _ in rows], 1)
    assert f"{city} ×{n}" in text
    by_name = {c["column"]: c for c in quarn.report_dict(p)["columns"]}
    assert by_name["city"]["frequencies"]["top"][0] == {"value": city, "count": n, "pct": n * 100 / 400}
    assert by_name["amount"]["quantiles"]["median"] == q[0.5]
