"""Measures the serialized profile state: its size for a whole file, and the
time to merge many states of parts of it.

    .venv/bin/python bench/state_merge.py FILE [--parts 1000] [--repeats 3]

FILE is a mixed benchmark file (bench/generate.py): its CSV or its Parquet
copy. The script prints, one per line:

- the size of the file's whole state (`quarn.profile_state(FILE).to_bytes()`);
- the table read with pyarrow and cut into --parts slices of consecutive rows,
  each profiled into its own state (not timed); their total and largest sizes;
- the median over --repeats of the time to merge the --parts states in order,
  from states in memory, and from their bytes (from_bytes included).

Results go to bench/RESULTS.md by the lead, like every benchmark.
"""

from __future__ import annotations

import argparse
import statistics
import time
from pathlib import Path

import pyarrow.csv as pacsv
import pyarrow.parquet as pq

import quarn


def read_table(path: Path):
    if path.suffix == ".parquet":
        return pq.read_table(path)
    return pacsv.read_csv(path)


def merged(states):
    whole = states[0].copy()
    for state in states[1:]:
        whole.merge(state)
    return whole


def timed(run, repeats: int) -> float:
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file", type=Path)
    parser.add_argument("--parts", type=int, default=1000)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args(argv)

    start = time.perf_counter()
    whole = quarn.profile_state(args.file, show_progress=False)
    seconds = time.perf_counter() - start
    print(f"whole state: {len(whole.to_bytes()):,} bytes for {whole.num_rows:,} rows x "
          f"{len(whole.column_names)} columns (profiled in {seconds:.2f} s)")

    table = read_table(args.file)
    rows = table.num_rows
    bounds = [rows * k // args.parts for k in range(args.parts + 1)]
    states = [quarn.profile_state(table.slice(bounds[k], bounds[k + 1] - bounds[k]), batch_size=1 << 20)
              for k in range(args.parts)]
    blobs = [state.to_bytes() for state in states]
    print(f"{args.parts} states of {rows // args.parts:,} rows each: {sum(map(len, blobs)):,} bytes in all, "
          f"the largest {max(map(len, blobs)):,}")

    in_memory = timed(lambda: merged(states), args.repeats)
    from_bytes = timed(lambda: merged([quarn.ProfileState.from_bytes(b) for b in blobs]), args.repeats)
    print(f"merge of {args.parts} states in order: {in_memory:.3f} s from memory, "
          f"{from_bytes:.3f} s from bytes (from_bytes included)")
    result = merged(states).finalize()
    print(f"merged profile: {result.num_rows:,} rows, {result.num_cols} columns")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
