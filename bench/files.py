"""Names, sizes and descriptions of the generated benchmark files.

Shared by the generator and the runner. It imports nothing heavy on purpose:
the runner stays a small process, and a child's peak RSS as the kernel reports
it (wait4) starts from the parent's own high-water mark at the fork.

Sizes use decimal units: 500K = 500,000 bytes, 20M = 20,000,000, 1G = 10**9.
A generated file NAME has a sidecar NAME.meta.json with its kind, size, seed,
rows, columns, bytes, sha256 and the hash of the generator that wrote it.
"""

from __future__ import annotations

import json
from pathlib import Path

KINDS = ("mixed", "wide", "text", "narrow", "notes", "notes_flat")
DEFAULT_SEED = 42
DEFAULT_DATA_DIR = Path(__file__).resolve().parent / "data"

_UNITS = {"K": 10**3, "M": 10**6, "G": 10**9, "T": 10**12}


def parse_size(text: str) -> int:
    """'20M' -> 20_000_000; accepts an optional trailing 'B' and plain byte counts."""
    s = text.strip().upper().removesuffix("B")
    scale = _UNITS.get(s[-1:], 1)
    number = s[:-1] if s[-1:] in _UNITS else s
    try:
        value = float(number) * scale
    except ValueError:
        raise ValueError(f"not a size: {text!r} (use e.g. 500K, 20M, 1G)") from None
    if value < 1:
        raise ValueError(f"size must be at least 1 byte: {text!r}")
    return int(value)


def size_label(size: int) -> str:
    """The shortest exact decimal label: 1_000_000_000 -> '1G', 1_500_000 -> '1500K'."""
    for unit in ("T", "G", "M", "K"):
        if size % _UNITS[unit] == 0:
            return f"{size // _UNITS[unit]}{unit}"
    return str(size)


def data_path(data_dir: Path, kind: str, size: int, seed: int, fmt: str) -> Path:
    """data_dir/KIND-SIZE-sSEED.FMT, e.g. mixed-1G-s42.csv."""
    return data_dir / f"{kind}-{size_label(size)}-s{seed}.{fmt}"


def parts_path(path: Path) -> Path:
    """The folder of a file's rows split into parts: data_dir/KIND-SIZE-sSEED.parts."""
    return path.with_suffix(".parts")


def meta_path(path: Path) -> Path:
    return path.with_name(path.name + ".meta.json")


def read_meta(path: Path) -> dict | None:
    try:
        return json.loads(meta_path(path).read_text())
    except (OSError, ValueError):
        return None
