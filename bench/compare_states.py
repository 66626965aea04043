"""Measures `quarn.compare` of two stored states: what comparing costs once
the data has been read.

    .venv/bin/python bench/compare_states.py OLD NEW [--repeats 5]

OLD and NEW are data files (a mixed benchmark file and its Parquet copy, or
two seeds of bench/generate.py). Each is profiled into a state and stored in
a temporary folder (not timed). The script prints, one per line, the size of
each stored state and the median over --repeats of:

- the whole comparison of the two state files (`quarn.compare(a, b)`);
- its parts: reading and checking both states' bytes (`from_bytes`), and
  finalizing both into their profiles.

Results go to bench/RESULTS.md by the lead, like every benchmark.
"""

from __future__ import annotations

import argparse
import tempfile
from pathlib import Path

import quarn
from state_merge import timed


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old", type=Path)
    parser.add_argument("new", type=Path)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args(argv)

    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for name, source in (("old", args.old), ("new", args.new)):
            path = Path(folder) / f"{name}.qstate"
            path.write_bytes(quarn.profile_state(source, show_progress=False).to_bytes())
            print(f"state of {source.name}: {path.stat().st_size / 1e6:.2f} MB")
            paths.append(path)
        blobs = [p.read_bytes() for p in paths]
        states = [quarn.ProfileState.from_bytes(b) for b in blobs]
        whole = timed(lambda: quarn.compare(*paths), args.repeats)
        read = timed(lambda: [quarn.ProfileState.from_bytes(b) for b in blobs], args.repeats)
        final = timed(lambda: [s.finalize() for s in states], args.repeats)
        print(f"compare of the two state files: {whole * 1000:.1f} ms (median of {args.repeats})")
        print(f"  of which from_bytes of both: {read * 1000:.1f} ms, finalize of both: {final * 1000:.1f} ms")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
