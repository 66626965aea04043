"""The wide-distinct memory benchmark: a table of many columns in which every
value of a column is distinct, so that every column fills its exact distinct
set as far as its byte budget lets it.

    wide_distinct.py [--size 1G] [--columns 2000] [--data-dir DIR] [--keep]

Writes DIR/widedistinct-SIZE-COLUMNS.csv (about SIZE bytes; the rows follow
from the size and the column count: 1G with 2000 columns is about 100,000
rows), profiles it with quarn.profile in a child process and prints one JSON
line with the file's bytes and rows, the child's peak RSS (resource,
RUSAGE_CHILDREN of a small launcher) and their ratio, and how many columns kept their exact
listing. The file is removed afterwards unless --keep is given.

The default size is the benchmark's: 1 GB, to be run by the lead, not in
tests. The tests keep a small variant (tests/test_memory_budget.py) built by
the same `write_table`.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from files import DEFAULT_DATA_DIR, parse_size, size_label  # noqa: E402

# Text cells ("v1a2f"): the row in hexadecimal after a letter, so every value
# of a column is distinct and no column is numeric.
_CELL_BYTES_ESTIMATE = 7


def write_table(path: Path, columns: int, rows: int) -> int:
    """Writes the table; returns its size in bytes."""
    with open(path, "w", newline="") as f:
        f.write(",".join(f"c{j}" for j in range(columns)) + "\n")
        for i in range(rows):
            f.write(",".join([f"v{i:x}"] * columns) + "\n")
    return path.stat().st_size


_CHILD = """
import json, sys, quarn
p = quarn.profile(sys.argv[1])
print(json.dumps({"rows": p.num_rows, "exact_columns": sum(c.exact_unique_valid for c in p.columns)}))
"""

# A process's peak RSS (ru_maxrss) starts from its parent's resident size at
# the fork, so a large parent (a test runner) would show through. A small
# launcher runs the profiling child and reads that child's peak with
# RUSAGE_CHILDREN, where the child is its only one.
_LAUNCHER = """
import json, resource, subprocess, sys
run = subprocess.run([sys.executable, "-c", sys.argv[1], sys.argv[2]], capture_output=True, text=True, check=True)
outcome = json.loads(run.stdout)
outcome["peak_rss_bytes"] = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
print(json.dumps(outcome))
"""


def profile_in_child(path: Path) -> dict:
    """quarn.profile(path) in a fresh interpreter: its result and peak RSS."""
    run = subprocess.run([sys.executable, "-c", _LAUNCHER, _CHILD, str(path)], capture_output=True, text=True,
                         check=True)
    return json.loads(run.stdout)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", default="1G", help="about this many bytes (default 1G)")
    parser.add_argument("--columns", type=int, default=2000)
    parser.add_argument("--data-dir", type=Path, default=DEFAULT_DATA_DIR)
    parser.add_argument("--keep", action="store_true", help="keep the generated file")
    args = parser.parse_args(argv)
    size = parse_size(args.size)
    rows = max(1, size // (args.columns * _CELL_BYTES_ESTIMATE))
    args.data_dir.mkdir(parents=True, exist_ok=True)
    path = args.data_dir / f"widedistinct-{size_label(size)}-{args.columns}.csv"
    try:
        file_bytes = write_table(path, args.columns, rows)
        outcome = profile_in_child(path)
    finally:
        if not args.keep and path.exists():
            path.unlink()
    outcome.update(file=path.name, file_bytes=file_bytes, columns=args.columns,
                   rss_per_file_byte=round(outcome["peak_rss_bytes"] / file_bytes, 2))
    print(json.dumps(outcome))
    return 0


if __name__ == "__main__":
    sys.exit(main())
