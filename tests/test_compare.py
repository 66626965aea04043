"""quarn.compare and `quarn compare`: pairs of tables with a known answer, the
distances against independent oracles (scipy's two-sample KS statistic, numpy
bins, collections.Counter), the sides a comparison takes, the JSON against its
schema and the command line."""

import io
import json
import math
import pathlib
import random
from collections import Counter

import jsonschema
import numpy as np
import pyarrow as pa
import pytest
from scipy import stats

import quarn

SCHEMA = json.loads((pathlib.Path(__file__).parent.parent / "docs" / "comparison-schema.json").read_text())
ROWS = 4000


def _table(seed: int, **change):
    """A table of ROWS rows: x ~ N(mean, spread), a category, n (int), a column with some nulls.
    `change` moves one thing: mean, spread, null_share, categories, plus extra/drop/rename/float_n."""
    def rng(name):  # one generator per column: a change to one leaves the others' values as they are
        return random.Random(f"{seed}-{name}")
    mean, spread = change.get("mean", 10.0), change.get("spread", 2.0)
    categories = change.get("categories", "abc")
    null_share = change.get("null_share", 0.15)
    n, x, cat, maybe, price = (rng(name) for name in ("n", "x", "cat", "maybe", "price"))
    ints = [n.randint(0, 60) for _ in range(ROWS)]
    columns = {
        "x": [x.gauss(mean, spread) for _ in range(ROWS)],
        "cat": [cat.choice(categories) for _ in range(ROWS)],
        "n": [v + 0.5 for v in ints] if change.get("float_n") else ints,
        "maybe": [None if maybe.random() < null_share else maybe.random() for _ in range(ROWS)],
        "price": [round(price.uniform(1, 100), 2) for _ in range(ROWS)],
    }
    if change.get("extra"):
        columns["extra"] = list(range(ROWS))
    if change.get("drop"):
        del columns["maybe"]
    if change.get("rename"):
        columns["cost"] = columns.pop("price")
    return pa.table(columns)


def _verdicts(comparison):
    return {c.name: c.verdict for c in comparison.columns}


# (case, change of the new side, the column that must move and its verdict, other checks)
CASES = [
    ("identical", {}, None, None),
    ("shifted_mean", {"mean": 11.5}, "x", "changed"),
    ("widened_spread", {"spread": 6.0}, "x", "changed"),
    ("vanished_category", {"categories": "ab"}, "cat", "changed"),
    ("nulls_doubled", {"null_share": 0.30}, "maybe", "changed"),
    ("int_to_float", {"float_n": True}, "n", "changed"),
    ("column_added", {"extra": True}, None, None),
    ("column_removed", {"drop": True}, None, None),
    ("renamed", {"rename": True}, None, None),
]


@pytest.mark.parametrize("case, change, moved, verdict", CASES, ids=[c[0] for c in CASES])
def test_pairs_with_a_known_answer(case, change, moved, verdict):
    old = _table(1)
    new = _table(1, **change)  # the same seed: every column not changed holds the same values
    c = quarn.compare(old, new)
    expected = {name: "same" for name in ("x", "cat", "n", "maybe", "price")}
    if moved:
        expected[moved] = verdict
    if change.get("drop"):
        del expected["maybe"]
    if change.get("rename"):
        del expected["price"]
    assert _verdicts(c) == expected
    for column in c.columns:
        if column.verdict == "same":
            assert column.ks in (None, 0.0) and column.psi in (None, 0.0) and column.tvd in (None, 0.0)
            assert column.reasons == []
    assert c.added == (["extra"] if change.get("extra") else ["cost"] if change.get("rename") else [])
    assert c.removed == (["maybe"] if change.get("drop") else ["price"] if change.get("rename") else [])
    assert c.renamed == ([("price", "cost")] if change.get("rename") else [])
    assert [t.name for t in c.type_changed] == (["n"] if change.get("float_n") else [])

    if case == "shifted_mean":
        x = c["x"]
        assert x.statistics["mean"].change == pytest.approx(1.5, abs=0.15)
        assert x.ks > 0.25 and x.psi > 0.25 and x.ks_bound == 0.0
    if case == "widened_spread":
        x = c["x"]
        assert x.statistics["std"].new / x.statistics["std"].old == pytest.approx(3.0, rel=0.1)
        assert abs(x.statistics["mean"].change) < 0.5 and x.psi > 0.25
    if case == "vanished_category":
        cat = c["cat"]
        assert cat.vanished == ["c"] and cat.appeared == []
        assert cat.statistics["distinct"].change == -1
    if case == "nulls_doubled":
        maybe = c["maybe"]
        assert maybe.statistics["null_pct"].new == pytest.approx(2 * maybe.statistics["null_pct"].old, rel=0.15)
        assert any(r.startswith("nulls +") for r in maybe.reasons)
    if case == "int_to_float":
        n = c["n"]
        assert (n.old_type, n.new_type) == ("int", "float")
        assert n.reasons[0] == "type int → float"
        assert n.ks == pytest.approx(stats.ks_2samp(old["n"].to_numpy(), new["n"].to_numpy()).statistic)


def test_renamed_is_only_suggested_for_the_same_statistics():
    old = _table(1)
    new = _table(1, rename=True)
    new = new.set_column(new.column_names.index("cost"), "cost", pa.array([v + 1 for v in new["cost"].to_pylist()]))
    c = quarn.compare(old, new)
    assert c.renamed == [] and c.added == ["cost"] and c.removed == ["price"]
    empty = pa.array([None] * 5, pa.float64())
    c = quarn.compare(pa.table({"a": empty, "k": range(5)}), pa.table({"b": empty, "k": range(5)}))
    assert c.renamed == [] and c.added == ["b"] and c.removed == ["a"]


def _ks_pair(old_values, new_values):
    c = quarn.compare(pa.table({"v": old_values}), pa.table({"v": new_values}))
    return c["v"], stats.ks_2samp(old_values, new_values).statistic


@pytest.mark.parametrize("old_shift, new_shift, size", [
    (0.0, 0.0, 3000), (0.0, 0.2, 3000), (0.0, 1.0, 500), (5.0, 0.0, 20000),
])
def test_ks_is_scipys_statistic_while_both_sides_are_exact(old_shift, new_shift, size):
    gen = np.random.default_rng(7)
    old = gen.normal(old_shift, 1.0, size)
    new = gen.normal(new_shift, 1.0, size + 123)
    column, expected = _ks_pair(old, new)
    assert column.ks_bound == 0.0
    assert column.ks == pytest.approx(expected, abs=1e-12)


def test_ks_of_integers_with_ties_is_scipys_statistic():
    gen = np.random.default_rng(3)
    old, new = gen.integers(0, 20, 5000), gen.integers(2, 25, 4000)
    column, expected = _ks_pair(old, new)
    assert column.ks == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize("new_shift", [0.0, 0.05, 0.3])
def test_ks_past_the_exact_counts_is_within_its_bound(new_shift):
    gen = np.random.default_rng(11)
    old = gen.normal(0.0, 1.0, 150000)
    new = gen.normal(new_shift, 1.0, 140000)
    column, expected = _ks_pair(old, new)
    assert column.ks_bound > 0
    assert abs(column.ks - expected) <= column.ks_bound


def test_ks_with_one_side_exact_carries_one_rank_error():
    gen = np.random.default_rng(5)
    old = gen.normal(0.0, 1.0, 150000)
    new = gen.normal(0.1, 1.0, 2000)
    column, expected = _ks_pair(old, new)
    assert column.ks_bound == pytest.approx(0.0165)
    assert abs(column.ks - expected) <= column.ks_bound


@pytest.mark.parametrize("size", [3000, 150000], ids=["exact", "sketch"])
def test_distances_of_identical_inputs_are_exactly_zero(size):
    gen = np.random.default_rng(2)
    values = gen.normal(0.0, 1.0, size)
    words = [f"w{int(v * 50) % 500}" for v in values]
    table = pa.table({"v": values, "w": words, "b": values > 0})
    c = quarn.compare(table, table)
    for column in c.columns:
        assert column.verdict == "same"
        assert (column.ks, column.psi, column.tvd) in ((0.0, 0.0, None), (None, None, 0.0))


def _numpy_psi(old, new, edges):
    """PSI over bins (-inf, e1], ..., (ek, inf) counted with numpy on the raw values."""
    def shares(values):
        counts = np.bincount(np.searchsorted(edges, values, side="left"), minlength=len(edges) + 1)
        return np.maximum(counts / len(values), 1e-4)
    p, q = shares(old), shares(new)
    return float(np.sum((q - p) * np.log(q / p)))


@pytest.mark.parametrize("shift, spread", [(0.0, 1.0), (0.3, 1.0), (0.0, 2.5), (4.0, 1.0)])
def test_psi_is_a_direct_numpy_computation_on_the_same_bins(shift, spread):
    gen = np.random.default_rng(9)
    old = np.round(gen.normal(0.0, 1.0, 5000), 3)
    new = np.round(gen.normal(shift, spread, 6000), 3)
    column = quarn.compare(pa.table({"v": old}), pa.table({"v": new}))["v"]
    edges = sorted(set(np.quantile(old, np.arange(1, 10) / 10, method="lower").tolist()))
    assert column.psi_edges == edges
    assert column.psi == pytest.approx(_numpy_psi(old, new, np.array(edges)), rel=1e-9, abs=1e-12)


def test_tvd_and_frequent_values_against_counter():
    rng = random.Random(4)
    weights_old = {f"v{i}": 30 - i for i in range(14)}
    weights_new = {f"v{i}": 30 - abs(i - 14) * 2 for i in range(8, 22)}
    old = rng.choices(list(weights_old), weights=list(weights_old.values()), k=6000)
    new = rng.choices(list(weights_new), weights=list(weights_new.values()), k=5000)
    column = quarn.compare(pa.table({"s": old}), pa.table({"s": new}))["s"]
    a, b = Counter(old), Counter(new)
    top = list(dict.fromkeys([v for v, _ in a.most_common(10)] + [v for v, _ in b.most_common(10)]))
    assert sorted(v for v, _, _ in column.frequent) == sorted(top)
    p = [a[v] / len(old) for v in top]
    q = [b[v] / len(new) for v in top]
    expected = 0.5 * (sum(abs(x - y) for x, y in zip(p, q)) + abs(sum(p) - sum(q)))
    assert column.tvd == pytest.approx(expected, abs=1e-12) and column.tvd_bound == 0.0
    assert set(column.appeared) == {v for v, _ in b.most_common(10) if a[v] == 0}
    assert set(column.vanished) == {v for v, _ in a.most_common(10) if b[v] == 0}
    assert column.appeared and column.vanished


def test_tvd_past_the_exact_counts_is_within_its_bound():
    rng = random.Random(8)
    old = [f"u{i}" for i in range(101000)] + ["hot"] * 120000 + ["warm"] * 5000
    new = [f"n{i}" for i in range(105000)] + ["hot"] * 5000 + ["warm"] * 120000
    rng.shuffle(old)
    rng.shuffle(new)
    column = quarn.compare(pa.table({"s": old}), pa.table({"s": new}))["s"]
    assert column.tvd_bound > 0
    a, b = Counter(old), Counter(new)
    values = [v for v, _, _ in column.frequent]
    p = [a[v] / len(old) for v in values]
    q = [b[v] / len(new) for v in values]
    truth = 0.5 * (sum(abs(x - y) for x, y in zip(p, q)) + abs(sum(p) - sum(q)))
    assert abs(column.tvd - truth) <= column.tvd_bound
    assert column.verdict == "changed"
    # A summary of frequent values cannot tell that a value is absent.
    assert column.appeared == [] and column.vanished == []


def test_thresholds_are_settable_and_checked():
    old, new = _table(1), _table(1, mean=10.6)
    ks = quarn.compare(old, new)["x"].ks
    assert quarn.compare(old, new, ks_shifted=ks, ks_changed=1.0, psi_shifted=5, psi_changed=5)["x"].verdict \
        == "shifted"
    assert quarn.compare(old, new, ks_shifted=ks + 0.01, ks_changed=1.0, psi_shifted=5,
                         psi_changed=5)["x"].verdict == "same"
    assert quarn.compare(old, new, ks_changed=ks, psi_changed=5, psi_shifted=5)["x"].verdict == "changed"
    for bad in ({"ks_shifted": 0.5, "ks_changed": 0.2}, {"null_changed": -1}, {"tvd_shifted": "x"},
                {"psi_changed": float("inf")}, {"ks_shifted": float("nan")}):
        with pytest.raises(ValueError):
            quarn.compare(old, new, **bad)


def test_sides_may_be_sources_profiles_states_bytes_and_state_files(tmp_path, write_file):
    old_csv = write_file("old.csv", "a,b\n1,x\n2,y\n3,x\n")
    new_csv = write_file("new.csv", "a,b\n1,x\n5,z\n3,z\n")
    expected = quarn.compare(old_csv, new_csv).to_dict()
    state = quarn.profile_state(new_csv)
    stored = tmp_path / "new.state"
    stored.write_bytes(state.to_bytes())
    for new in (quarn.profile(new_csv, keep_state=True), state, state.to_bytes(), str(stored), stored):
        assert quarn.compare(old_csv, new).to_dict() == expected
    with pytest.raises(ValueError, match="keep_state=True"):
        quarn.compare(old_csv, quarn.profile(new_csv))


def test_profile_keeps_its_state_only_when_asked(write_file):
    path = write_file("t.csv", "a,b\n1,x\n2,y\n")
    kept = quarn.profile(path, keep_state=True)
    assert quarn.profile(path).state is None
    assert isinstance(kept.state, quarn.ProfileState) and kept.state.num_rows == 2
    assert kept.to_json() == kept.state.finalize().to_json()
    with pytest.raises(TypeError, match="keep_state"):
        quarn.profile_state(path, keep_state=True)


def test_the_json_follows_its_schema_most_changed_first():
    c = quarn.compare(_table(1), _table(1, mean=11.5, categories="ab", extra=True))
    document = json.loads(c.to_json())
    jsonschema.validate(document, SCHEMA)
    assert document["schema"] == "quarn-comparison" and document["schema_version"] == 1
    order = {"changed": 0, "shifted": 1, "same": 2}
    ranks = [order[column["verdict"]] for column in document["columns"]]
    assert ranks == sorted(ranks)
    x = next(column for column in document["columns"] if column["column"] == "x")
    assert x["ks"]["value"] == c["x"].ks and x["ks"]["exact"] is True
    assert math.isclose(sum(x["histogram"]["old"]), 1.0) and math.isclose(sum(x["histogram"]["new"]), 1.0)


def _csv(table) -> str:
    names = table.column_names
    rows = zip(*(table[n].to_pylist() for n in names))
    return ",".join(names) + "\n" + "".join(
        ",".join("" if v is None else repr(v) if isinstance(v, float) else str(v) for v in row) + "\n"
        for row in rows)


def test_command_compares_csv_files_and_saved_states_alike(run, write_file, tmp_path):
    old = write_file("old.csv", _csv(_table(1)))
    new = write_file("new.csv", _csv(_table(1, mean=11.5, categories="ab", extra=True)))
    code, table_text, _ = run("compare", old, new)
    assert code == 0
    names = ["x", "cat", "n", "maybe", "price"]
    lines = [line.split()[0] for line in table_text.splitlines() if line.split() and line.split()[0] in names]
    assert lines[:2] in (["x", "cat"], ["cat", "x"]) and sorted(lines) == sorted(names)
    assert "Added: extra" in table_text

    code, out, _ = run("compare", old, new, "--json")
    assert code == 0
    from_csv = json.loads(out)
    jsonschema.validate(from_csv, SCHEMA)
    assert from_csv["columns_added"] == ["extra"]
    assert {c["column"]: c["verdict"] for c in from_csv["columns"]} == \
        {"x": "changed", "cat": "changed", "n": "same", "maybe": "same", "price": "same"}

    old_state, new_state = tmp_path / "old.qstate", tmp_path / "new.qstate"
    assert run(old, "--save-state", old_state)[0] == 0
    code, _, err = run(new, "--json", "--save-state", new_state)
    assert code == 0 and "state written" in err
    code, out, _ = run("compare", old_state, new_state, "--json")
    assert code == 0 and json.loads(out) == from_csv
    code, out, _ = run("compare", old_state, new, "--json")
    assert code == 0 and json.loads(out) == from_csv


def test_command_thresholds_and_errors(run, write_file):
    old = write_file("old.csv", _csv(_table(1)))
    new = write_file("new.csv", _csv(_table(1, mean=10.6)))
    default = json.loads(run("compare", old, new, "--json")[1])
    ks = next(c["ks"]["value"] for c in default["columns"] if c["column"] == "x")
    code, out, _ = run("compare", old, new, "--json", "--ks-changed", ks, "--psi-changed", 9, "--psi-shifted", 9)
    assert code == 0
    assert next(c["verdict"] for c in json.loads(out)["columns"] if c["column"] == "x") == "changed"
    code, _, err = run("compare", old, new, "--ks-shifted", 0.5, "--ks-changed", 0.1)
    assert code == 1 and err.startswith("quarn: error: ks_shifted")
    code, _, err = run("compare", old, write_file("missing.bin", b"") + ".nope")
    assert code == 1 and "No such file" in err
    code, _, err = run("compare", old)
    assert code == 2


def test_html_page_holds_a_card_per_common_column(write_file, tmp_path, run):
    old = write_file("old.csv", _csv(_table(1)))
    new = write_file("new.csv", _csv(_table(1, spread=6.0, drop=True)))
    page = tmp_path / "cmp.html"
    code, _, err = run("compare", old, new, "--html", page)
    assert code == 0 and "written" in err
    html = page.read_text(encoding="utf-8")
    assert html.count('<article class="card"') == 4
    assert "removed: maybe" in html
    assert html.count('<svg class="overlay"') == 3  # x, n, price: the numbers
    assert "http" not in html.replace('xmlns="http://www.w3.org/2000/svg"', "")


@pytest.mark.parametrize("width", [80, 120, 200])
def test_table_fits_the_console_most_changed_first(monkeypatch, width):
    monkeypatch.setenv("COLUMNS", str(width))
    c = quarn.compare(_table(1), _table(1, mean=11.5, categories="ab", null_share=0.4))
    buffer = io.StringIO()
    c.print(file=buffer)
    lines = buffer.getvalue().splitlines()
    assert max(len(line) for line in lines) <= width
    rows = [line.split() for line in lines if line.split() and line.split()[0] in {"x", "cat", "n", "maybe", "price"}]
    assert [(r[0], r[1]) for r in rows] == [(col.name, col.verdict) for col in c.most_changed()]
    assert [col.verdict for col in c.most_changed()] == ["changed"] * 3 + ["same"] * 2


def test_columns_of_one_name_pair_up_in_order():
    old = pa.table([pa.array([1, 2, 3]), pa.array(["a", "b", "c"]), pa.array([7.5, 8.5, 9.5])], names=["k", "k", "v"])
    new = pa.table([pa.array([1, 2, 3]), pa.array(["a", "b", "d"])], names=["k", "k"])
    c = quarn.compare(old, new)
    assert [(col.name, col.old_type, col.new_type) for col in c.columns] == [("k", "int", "int"), ("k", "str", "str")]
    assert c.removed == ["v"] and c.added == []
    assert c.columns[1].vanished == ["c"] and c.columns[1].appeared == ["d"]
    assert "1 changed" in repr(c) and "1 removed" in repr(c)


def test_value_distribution_of_a_state():
    state = quarn.profile_state(pa.table({"i": [3, 1, 3, None], "s": ["b", "a", "b", None],
                                          "l": [[1], [2], None, [3]]}))
    values, counts, exact, error, total = state.value_distribution(0)
    assert values.tolist() == [1.0, 3.0] and counts.tolist() == [1, 2]
    assert exact is True and error == 0.0 and total == 3
    texts, counts, exact, _, total = state.value_distribution(1)
    assert sorted(zip(texts, counts.tolist())) == [("a", 1), ("b", 2)] and exact and total == 3
    assert state.value_distribution(1, ["b", "zz"])[:2][1].tolist() == [2, 0]
    assert state.value_distribution(2) is None
    with pytest.raises(IndexError, match="no column 3"):
        state.value_distribution(3)


def test_extreme_values_still_give_valid_json():
    old = pa.table({"v": [-1.7e308, 0.0, 1.7e308, float("inf"), float("nan")], "w": [1.0, 2.0, 3.0, 4.0, 5.0]})
    new = pa.table({"v": [1.7e308, 1.7e308, -1.7e308, float("-inf"), 2.0], "w": [1.0, 2.0, 3.0, 4.0, 50.0]})
    c = quarn.compare(old, new)
    document = json.loads(c.to_json())
    jsonschema.validate(document, SCHEMA)
    assert c["v"].histogram is None and c["v"].ks is not None
    assert c["w"].statistics["max"].change == 45.0
