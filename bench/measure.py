"""One benchmark measurement, run by bench/run.py in a fresh process.

    measure.py TOOL FILE --threads N [--json-out PATH]

TOOL is quarn, progress, duckdb, polars or pandas; FILE a .csv or a .parquet file, or a
folder of .csv files read as one table (DuckDB and Polars read FOLDER/*.csv). The
library is imported first, then only the profiling work itself is timed:

  quarn     quarn.profile(FILE)
  progress  quarn.profile(FILE) with its progress bar on, drawn to the null device
  duckdb    SUMMARIZE SELECT * FROM read_csv(FILE)   (read_parquet for Parquet)
  polars    pl.read_csv(FILE).describe()             (pl.read_parquet for Parquet)
  pandas    pd.read_csv(FILE).describe(include='all')

DuckDB and Polars are limited to N threads (quarn's own count); pandas uses
one. Prints one JSON line: {"seconds", "rows", "import_rss_kb"}, where rows is
the number of data rows the tool saw and import_rss_kb the resident-memory
high-water mark after the imports. With --json-out, quarn's JSON report is
written there (the report itself is not timed).
"""

from __future__ import annotations

import argparse
import json
import os
import sys
import time
from pathlib import Path


def _rss_high_water_kb() -> int | None:
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def _sql_text(value: str) -> str:
    return "'" + value.replace("'", "''") + "'"


def _quarn(path: str, threads: int, json_out: str | None):
    import quarn

    def run():
        profile = quarn.profile(path)
        if json_out:
            return profile.num_rows, profile
        return profile.num_rows, None

    def after(profile) -> None:
        if profile is not None:
            Path(json_out).write_text(profile.to_json())

    return run, after


def _files_of(path: str) -> str:
    """What DuckDB and Polars read for `path`: a folder's CSV files by a pattern."""
    return os.path.join(path, "*.csv") if os.path.isdir(path) else path


def _duckdb(path: str, threads: int, json_out: str | None):
    import duckdb

    connection = duckdb.connect()
    connection.execute(f"SET threads = {threads}")
    reader = "read_parquet" if path.endswith(".parquet") else "read_csv"
    query = f"SUMMARIZE SELECT * FROM {reader}({_sql_text(_files_of(path))})"

    def run():
        cursor = connection.execute(query)
        summary = cursor.fetchall()
        count = [d[0] for d in cursor.description].index("count")
        return int(summary[0][count]) if summary else 0, None

    return run, None


def _polars(path: str, threads: int, json_out: str | None):
    os.environ["POLARS_MAX_THREADS"] = str(threads)
    import polars as pl

    reader = pl.read_parquet if path.endswith(".parquet") else pl.read_csv

    def run():
        frame = reader(_files_of(path))
        frame.describe()
        return frame.height, None

    return run, None


def _pandas(path: str, threads: int, json_out: str | None):
    import pandas as pd

    reader = pd.read_parquet if path.endswith(".parquet") else pd.read_csv

    def run():
        frame = reader(path)
        frame.describe(include="all")
        return len(frame), None

    return run, None


def _quarn_progress(path: str, threads: int, json_out: str | None):
    """quarn.profile(FILE) with its progress bar on, as on a terminal: the
    native counter, the thread that follows it and rich's drawing, written to
    the null device instead of a terminal."""
    import functools

    import rich.progress  # noqa: F401  (imported before the clock starts, as the command line has it)

    import quarn._progress as progress

    devnull = open(os.devnull, "w")
    progress.wanted = lambda show_progress, size, stream=None: True
    progress.bar = functools.partial(progress.bar, stream=devnull)
    return _quarn(path, threads, json_out)


TOOLS = {"quarn": _quarn, "progress": _quarn_progress, "duckdb": _duckdb, "polars": _polars, "pandas": _pandas}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tool", choices=sorted(TOOLS))
    parser.add_argument("file")
    parser.add_argument("--threads", type=int, required=True)
    parser.add_argument("--json-out")
    args = parser.parse_args()

    run, after = TOOLS[args.tool](os.path.abspath(args.file), args.threads, args.json_out)
    import_rss_kb = _rss_high_water_kb()
    started = time.perf_counter()
    rows, kept = run()
    seconds = time.perf_counter() - started
    if after is not None:
        after(kept)
    print(json.dumps({"seconds": seconds, "rows": rows, "import_rss_kb": import_rss_kb}), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
