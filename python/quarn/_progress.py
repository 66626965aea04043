"""A progress bar for a long profile of a text file.

The native reader advances a `ProgressCounter` as its chunk tasks read the
file, with the interpreter lock released; a helper thread reads the counter a
few times a second and draws a rich progress bar (percentage, throughput,
time left) on standard error. Only a terminal gets the bar, and only for files
large enough to take a noticeable time.
"""

import contextlib
import sys
import threading
from typing import Iterator

import tolvane_core

# Files below this size are profiled in well under a second: no bar.
MIN_BYTES = 8 * 1000 * 1000

# PERF NOTE: the workers use every core; one wake-up a quarter second, which
# both reads the counter and redraws (rich's own refresh thread is off),
# keeps the bar's share of the machine out of the profile's time.
_REFRESH_SECONDS = 0.25


def wanted(show_progress: bool, size: int, stream=None) -> bool:
    """Whether a bar is shown for a file of `size` bytes."""
    stream = stream if stream is not None else sys.stderr
    isatty = getattr(stream, "isatty", None)
    return bool(show_progress) and size >= MIN_BYTES and callable(isatty) and isatty()


@contextlib.contextmanager
def bar(label: str, size: int, stream=None) -> Iterator["tolvane_core.ProgressCounter"]:
    """Yields a counter to hand to `tolvane_core.profile`; draws its progress
    against `size` bytes on `stream` (standard error) until the block ends."""
    from rich.console import Console
    from rich.progress import (BarColumn, DownloadColumn, Progress, TaskProgressColumn, TextColumn,
                               TimeRemainingColumn, TransferSpeedColumn)

    counter = tolvane_core.ProgressCounter()
    console = Console(file=stream if stream is not None else sys.stderr)
    progress = Progress(TextColumn("{task.description}"), BarColumn(), TaskProgressColumn(),
                        DownloadColumn(), TransferSpeedColumn(), TimeRemainingColumn(),
                        console=console, transient=True, auto_refresh=False)
    task = progress.add_task(_plain(label), total=size)
    stop = threading.Event()

    def follow() -> None:
        while not stop.wait(_REFRESH_SECONDS):
            progress.update(task, completed=min(counter.bytes_done, size), refresh=True)

    watcher = threading.Thread(target=follow, name="quarn-progress", daemon=True)
    with progress:
        watcher.start()
        try:
            yield counter
        finally:
            stop.set()
            watcher.join()


def _plain(label: str) -> str:
    """`label` with its control characters visible and rich's markup escaped,
    so a file name prints as itself."""
    from rich.markup import escape

    from ._display import visible
    return escape(visible(label))
