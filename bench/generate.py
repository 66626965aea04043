"""Deterministic generator of the benchmark files.

Four kinds of delimited text file, each an endless stream of row blocks cut at
a whole row so that the file is as large as possible without exceeding the
requested size:

  mixed   22 columns: ints, floats, low- and high-cardinality strings, bools,
          dates and timestamps as text, about 5% nulls, a few quoted fields
          with commas (and a rarer few with doubled quotes), and two columns of
          a bounded range, postal codes (integers) and product codes (texts),
          each drawn from a fixed set of a little under 100,000 codes, so that
          a large file holds nearly every code: just under the exact cap
  wide    50 numeric columns driven by 10 shared factors, so that many pairs
          correlate (the widest table the correlation step still covers)
  text    7 columns, two of them long quoted texts with commas
  narrow  3 columns, very many short rows
  notes   6 columns of an order export: an item column with inch marks (12" pipe)
          in unquoted fields, and a quoted free-text note with a line break in
          about 1% of rows
  notes_flat  the same file with each such line break written as a space: the
          same rows and bytes on one line each

Block b of a kind depends only on (seed, kind, b), so a file is byte-for-byte
the same for a given seed and size (with the same numpy and pyarrow), and a
smaller file is a prefix of a larger one. Each block is built with numpy and
turned into text by Arrow compute kernels (casts, element-wise joins), a few
blocks ahead on worker threads, which keeps 1 GB well within a minute or two
on two cores.

Any file can also be written split into parts (--parts N): a folder
KIND-SIZE-sSEED.parts/ of N files part-00.csv, part-01.csv, ..., each with the
header and about 1/N of the rows, cut at row ends, which together hold the
rows of the one file in order (the many-files benchmark).

The mixed kind can also be written as Parquet (the same rows, with typed date
and timestamp columns, one row group per block) for the Arrow benchmarks.

A finished file is renamed into place and described by a sidecar
NAME.meta.json (files.py); a later call reuses a file only when its sidecar
matches, so a changed generator regenerates.

Sizes use decimal units: 500K = 500,000 bytes, 20M = 20,000,000, 1G = 10**9.

    generate.py --kinds mixed,wide --sizes 100M,1G [--parquet] [--parts N] [--seed 42] [--data-dir DIR]

prints one line per file: path, bytes, rows, sha256.
"""

from __future__ import annotations

import argparse
import hashlib
import json
import mmap
import os
import shutil
import sys
import time
from collections import deque
from concurrent.futures import ThreadPoolExecutor
from contextlib import closing
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Iterator

import numpy as np
import pyarrow as pa
import pyarrow.compute as pc
import pyarrow.parquet as pq

from files import DEFAULT_DATA_DIR, DEFAULT_SEED, KINDS, data_path, meta_path, parse_size, parts_path, read_meta

# The two notes kinds share one random stream: the same rows, bytes apart.
_KIND_CODE = {"mixed": 1, "wide": 2, "text": 3, "narrow": 4, "notes": 5, "notes_flat": 5}


# ---------------------------------------------------------------------------
# Value pools. Built once per seed from syllables, so no word list is shipped.
# ---------------------------------------------------------------------------

_SYLLABLES = (
    "ka to ri an el mo sa ve lin dor ta mi ber gen ho ul fa ro si ne "
    "qua pel tor wen dal ix ar bo cy len mar nor os pra run sel tam vik yor zen"
).split()


def _words(rng: np.random.Generator, count: int, min_syl: int, max_syl: int) -> list[str]:
    """Distinct pseudo-words of min_syl..max_syl syllables, in a reproducible order."""
    seen: dict[str, None] = {}
    while len(seen) < count:
        k = int(rng.integers(min_syl, max_syl + 1))
        word = "".join(_SYLLABLES[i] for i in rng.integers(0, len(_SYLLABLES), k))
        seen.setdefault(word, None)
    return list(seen)


def _zipf_weights(n: int, exponent: float) -> np.ndarray:
    w = 1.0 / np.arange(1, n + 1) ** exponent
    return w / w.sum()


@dataclass(frozen=True)
class Pools:
    first: pa.Array  # capitalised first names
    last: pa.Array  # capitalised family names
    first_lower: pa.Array
    last_lower: pa.Array
    vocab: pa.Array  # text tokens: each word plain, with a comma, with a full stop, in quotes
    vocab_size: int  # number of distinct words (vocab holds four variants of each)
    vocab_p: np.ndarray  # Zipf-like word frequencies
    streets: pa.Array
    cities: pa.Array
    sensors: pa.Array
    sensor_p: np.ndarray
    postal_codes: pa.Array  # POSTAL_CODES distinct 6-digit integers
    product_codes: pa.Array  # PRODUCT_CODES distinct texts such as "KX-48213"
    product_p: np.ndarray  # mildly skewed product frequencies


_POOLS: dict[int, Pools] = {}

# The bounded-range columns: a little under the 100,000 distinct values a
# profile keeps exactly, so the exact sets stay alive, nearly full, to the end.
POSTAL_CODES = 96_000
PRODUCT_CODES = 98_000
_PRODUCT_LETTERS = np.frombuffer(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", dtype=np.uint8)


def _product_codes(rng: np.random.Generator) -> pa.Array:
    """PRODUCT_CODES distinct codes of two capital letters, a dash and five digits."""
    picked = rng.choice(26 * 26 * 90_000, PRODUCT_CODES, replace=False)
    letters, number = np.divmod(picked, 90_000)
    first = _PRODUCT_LETTERS[letters // 26].tobytes().decode()
    second = _PRODUCT_LETTERS[letters % 26].tobytes().decode()
    return pa.array([f"{a}{b}-{n + 10_000}" for a, b, n in zip(first, second, number.tolist())])


def _pools(seed: int) -> Pools:
    if seed not in _POOLS:
        rng = np.random.default_rng([seed, 0])
        first = [w.capitalize() for w in _words(rng, 200, 2, 3)]
        last = [w.capitalize() for w in _words(rng, 500, 2, 4)]
        words = _words(rng, 4000, 1, 4)
        vocab = words + [w + "," for w in words] + [w + "." for w in words] + [f'"{w}"' for w in words]
        streets = [w.capitalize() for w in _words(rng, 300, 2, 3)]
        cities = [w.capitalize() for w in _words(rng, 1000, 2, 4)]
        _POOLS[seed] = Pools(
            first=pa.array(first),
            last=pa.array(last),
            first_lower=pa.array([w.lower() for w in first]),
            last_lower=pa.array([w.lower() for w in last]),
            vocab=pa.array(vocab),
            vocab_size=len(words),
            vocab_p=_zipf_weights(len(words), 1.05),
            streets=pa.array(streets),
            cities=pa.array(cities),
            sensors=pa.array([f"s{i:04d}" for i in range(1, 501)]),
            sensor_p=_zipf_weights(500, 0.6),
            postal_codes=pa.array(rng.choice(900_000, POSTAL_CODES, replace=False) + 100_000),
            product_codes=_product_codes(rng),
            product_p=_zipf_weights(PRODUCT_CODES, 0.4),
        )
    return _POOLS[seed]


# ---------------------------------------------------------------------------
# Column helpers: typed Arrow arrays with nulls, and their CSV text.
# ---------------------------------------------------------------------------


def _nulls(rng: np.random.Generator, n: int, rate: float) -> np.ndarray | None:
    return rng.random(n) < rate if rate > 0 else None


def _with_nulls(values: pa.Array, mask: np.ndarray | None) -> pa.Array:
    if mask is None:
        return values
    return pc.if_else(pa.array(mask), pa.scalar(None, values.type), values)


def _text(values: pa.Array) -> pa.Array:
    """Arrow's own text form: shortest round-trip floats, true/false, ISO dates."""
    return values if pa.types.is_string(values.type) else pc.cast(values, pa.string())


def _quoted_where_needed(values: pa.Array) -> pa.Array:
    """CSV text of a string column: quote only fields holding a comma or a quote."""
    needs = pc.or_(pc.match_substring(values, ","), pc.match_substring(values, '"'))
    return pc.if_else(needs, _quoted(values), values)


def _quoted(values: pa.Array) -> pa.Array:
    doubled = pc.replace_substring(values, '"', '""')
    return pc.binary_join_element_wise('"', doubled, '"', "")


def _take(pool: pa.Array, index: np.ndarray) -> pa.Array:
    return pool.take(pa.array(index))


def _choice(rng: np.random.Generator, n: int, p: np.ndarray) -> np.ndarray:
    """Weighted choice by inverse CDF (one uniform per value, vectorised)."""
    cdf = np.cumsum(p)
    return np.minimum(np.searchsorted(cdf, rng.random(n) * cdf[-1], side="right"), len(p) - 1)


def _hex_ids(rng: np.random.Generator, n: int, width: int) -> pa.Array:
    """Random lower-case hexadecimal strings of a fixed width, built in one buffer."""
    nibbles = rng.integers(0, 16, (n, width), dtype=np.uint8)
    data = np.frombuffer(b"0123456789abcdef", dtype=np.uint8)[nibbles]
    offsets = np.arange(0, n * width + 1, width, dtype=np.int32)
    return pa.StringArray.from_buffers(n, pa.py_buffer(offsets), pa.py_buffer(data.tobytes()))


def _token_text(rng: np.random.Generator, pools: Pools, lengths: np.ndarray,
                comma: float, stop: float, quote: float) -> pa.Array:
    """One text per row of lengths[i] tokens: Zipf words, some with a comma, full
    stop or quotes around them, joined by spaces."""
    total = int(lengths.sum())
    word = _choice(rng, total, pools.vocab_p)
    u = rng.random(total)
    variant = (u < comma).astype(np.int64) + 2 * ((u >= comma) & (u < comma + stop)) \
        + 3 * ((u >= comma + stop) & (u < comma + stop + quote))
    tokens = _take(pools.vocab, word + variant * pools.vocab_size)
    offsets = np.zeros(len(lengths) + 1, dtype=np.int32)
    np.cumsum(lengths, out=offsets[1:])
    return pc.binary_join(pa.ListArray.from_arrays(pa.array(offsets), tokens), " ")


@dataclass
class Block:
    table: pa.Table  # typed values (what the Parquet file holds)
    text: list[pa.Array]  # CSV text of every column, quoted where the file quotes


def _block(columns: list[tuple[str, pa.Array, pa.Array]]) -> Block:
    names = [name for name, _, _ in columns]
    table = pa.table([typed for _, typed, _ in columns], names=names)
    return Block(table, [text for _, _, text in columns])


def _plain(name: str, typed: pa.Array) -> tuple[str, pa.Array, pa.Array]:
    return name, typed, _text(typed)


def _string(name: str, typed: pa.Array, always_quote: bool = False) -> tuple[str, pa.Array, pa.Array]:
    return name, typed, _quoted(typed) if always_quote else _quoted_where_needed(typed)


# ---------------------------------------------------------------------------
# The four kinds. Each builds rows [first_row, first_row + n) of its stream.
# ---------------------------------------------------------------------------

_COUNTRIES = pa.array(
    "US DE GB FR NO SE DK FI NL BE ES IT PT PL CZ AT CH IE IS EE LV LT HU SK SI HR RO BG GR TR "
    "CA MX BR AR CL JP KR IN AU NZ".split())
_STATUSES = pa.array(["delivered", "shipped", "pending", "returned", "cancelled"])
_DEPARTMENTS = "Garden Kitchen Books Toys Sports Music Office Health Beauty Tools " \
    "Pets Baby Auto Games Food Shoes Jewelry Outdoor Lighting Storage".split()
_KINDS_OF = "Basics Premium Sale Outlet Refurbished Bundles Gifts Seasonal Imports Local".split()
_CATEGORIES = pa.array([f"{d}/{k}" for d in _DEPARTMENTS for k in _KINDS_OF])
_STREET_SUFFIX = pa.array(["Street", "Road", "Avenue", "Lane", "Way", "Place", "Court", "Drive"])
_DOMAINS = pa.array(["example.com", "mail.test", "post.example.org", "inbox.test", "corp.example.net"])
_LANGS = pa.array(["en", "de", "fr", "no", "sv", "es", "it", "nl", "pl", "pt", "fi", "da"])
_DAY_2015 = 16436  # days from 1970-01-01 to 2015-01-01
_SECOND_2020 = 1577836800  # seconds from 1970-01-01 to 2020-01-01


def _mixed(rng: np.random.Generator, pools: Pools, first_row: int, n: int) -> Block:
    def nulls(rate: float) -> np.ndarray | None:
        return _nulls(rng, n, rate)

    first = rng.integers(0, len(pools.first), n)
    last = rng.integers(0, len(pools.last), n)
    names = pc.binary_join_element_wise(_take(pools.first, first), _take(pools.last, last), " ")
    email = pc.binary_join_element_wise(
        _take(pools.first_lower, first), ".", _take(pools.last_lower, last),
        _text(pa.array(rng.integers(1, 1000, n))), "@",
        _take(_DOMAINS, _choice(rng, n, _zipf_weights(len(_DOMAINS), 1.0))), "")
    street = pc.binary_join_element_wise(
        _text(pa.array(rng.integers(1, 400, n))),
        _take(pools.streets, rng.integers(0, len(pools.streets), n)),
        _take(_STREET_SUFFIX, rng.integers(0, len(_STREET_SUFFIX), n)), " ")
    # About 3% of addresses carry ", Apt N" (so the field is quoted), and one in a
    # thousand names its building in quotes (so the quoted field doubles them).
    apt = rng.random(n)
    building = pc.binary_join_element_wise('The "', _take(pools.streets, rng.integers(0, 300, n)), '" ', street, "")
    address = pc.if_else(pa.array(apt < 0.001), building, street)
    address = pc.if_else(pa.array(apt < 0.03),
                         pc.binary_join_element_wise(address, _text(pa.array(rng.integers(1, 60, n))), ", Apt "),
                         address)
    comment = _token_text(rng, pools, rng.integers(1, 7, n), comma=0.03, stop=0.05, quote=0.0)

    return _block([
        _plain("order_id", pa.array(np.arange(first_row + 1, first_row + n + 1, dtype=np.int64))),
        _plain("customer_id", pa.array(rng.integers(1, 2_000_001, n), mask=nulls(0.02))),
        _plain("age", pa.array(rng.integers(18, 96, n), mask=nulls(0.08))),
        _plain("quantity", pa.array(rng.geometric(0.25, n).astype(np.int64), mask=nulls(0.03))),
        _plain("amount", pa.array(np.round(rng.lognormal(3.5, 1.0, n), 2), mask=nulls(0.05))),
        _plain("discount", pa.array(np.round(rng.random(n) * 0.5, 3), mask=nulls(0.30))),
        _plain("temperature", pa.array(np.round(rng.normal(12.0, 9.0, n), 1), mask=nulls(0.04))),
        _plain("score", pa.array(rng.random(n), mask=nulls(0.02))),
        _string("country", _with_nulls(_take(_COUNTRIES, _choice(rng, n, _zipf_weights(len(_COUNTRIES), 1.2))),
                                       nulls(0.01))),
        _string("status", _take(_STATUSES, _choice(rng, n, np.array([0.6, 0.2, 0.1, 0.06, 0.04])))),
        _string("category", _with_nulls(_take(_CATEGORIES, _choice(rng, n, _zipf_weights(len(_CATEGORIES), 0.8))),
                                        nulls(0.02))),
        _string("customer_name", _with_nulls(names, nulls(0.03))),
        _string("email", _with_nulls(email, nulls(0.06))),
        _string("session_id", _hex_ids(rng, n, 16)),
        _plain("is_active", pa.array(rng.random(n) < 0.7, mask=nulls(0.02))),
        _plain("is_verified", pa.array(rng.random(n) < 0.4, mask=nulls(0.10))),
        _plain("signup_date", pa.array((_DAY_2015 + rng.integers(0, 4018, n)).astype(np.int32),
                                       type=pa.date32(), mask=nulls(0.03))),
        _plain("last_login", pa.array(_SECOND_2020 + rng.integers(0, 6 * 365 * 86400, n),
                                      type=pa.timestamp("s"), mask=nulls(0.10))),
        _string("address", _with_nulls(address, nulls(0.05))),
        _string("comment", _with_nulls(comment, nulls(0.04))),
        # Drawn last, so the columns before them keep their values.
        _plain("postal_code", _with_nulls(_take(pools.postal_codes, rng.integers(0, POSTAL_CODES, n)), nulls(0.02))),
        _string("product_code", _with_nulls(_take(pools.product_codes, _choice(rng, n, pools.product_p)),
                                            nulls(0.01))),
    ])


def _wide(rng: np.random.Generator, pools: Pools, first_row: int, n: int) -> Block:
    # Column j loads on factor j % 10 with a loading that grows with j // 10, so
    # pairs in a group correlate with |r| from about 0.1 to 0.9, some negatively.
    factors = rng.standard_normal((n, 10))
    columns = []
    for j in range(50):
        loading = 0.35 + 0.15 * (j // 10)
        sign = -1.0 if j % 7 == 3 else 1.0
        x = sign * loading * factors[:, j % 10] + np.sqrt(1.0 - loading**2) * rng.standard_normal(n)
        mask = _nulls(rng, n, 0.01)
        if j < 10:
            values = pa.array(np.rint(5000.0 + 1000.0 * x).astype(np.int64), mask=mask)
        else:
            scale = 10.0 ** (j % 5 - 1)
            values = pa.array(np.round(50.0 * scale + 10.0 * scale * x, 4), mask=mask)
        columns.append(_plain(f"x{j + 1:02d}", values))
    return _block(columns)


def _text_heavy(rng: np.random.Generator, pools: Pools, first_row: int, n: int) -> Block:
    author = pc.binary_join_element_wise(_take(pools.first, rng.integers(0, len(pools.first), n)),
                                         _take(pools.last, rng.integers(0, len(pools.last), n)), " ")
    title = _token_text(rng, pools, rng.integers(3, 13, n), comma=0.04, stop=0.0, quote=0.002)
    body = _token_text(rng, pools, rng.integers(30, 400, n), comma=0.08, stop=0.07, quote=0.003)
    return _block([
        _plain("post_id", pa.array(np.arange(first_row + 1, first_row + n + 1, dtype=np.int64))),
        _string("author", author),
        _string("lang", _take(_LANGS, _choice(rng, n, _zipf_weights(len(_LANGS), 1.3)))),
        _plain("created", pa.array(_SECOND_2020 + rng.integers(0, 6 * 365 * 86400, n), type=pa.timestamp("s"))),
        _plain("likes", pa.array(rng.geometric(0.02, n).astype(np.int64) - 1, mask=_nulls(rng, n, 0.03))),
        _string("title", _with_nulls(title, _nulls(rng, n, 0.01)), always_quote=True),
        _string("body", _with_nulls(body, _nulls(rng, n, 0.02)), always_quote=True),
    ])


def _narrow(rng: np.random.Generator, pools: Pools, first_row: int, n: int) -> Block:
    sensor = _choice(rng, n, pools.sensor_p)
    return _block([
        _plain("ts", pa.array(_SECOND_2020 + (np.arange(first_row, first_row + n, dtype=np.int64) // 8))),
        _string("sensor", _take(pools.sensors, sensor)),
        _plain("value", pa.array(np.round(sensor * 0.1 + rng.normal(0.0, 2.0, n), 3), mask=_nulls(rng, n, 0.02))),
    ])


_INCH_ITEMS = pa.array([f'{size}" {thing}' for size in ("1/2", "3/4", "1", "1 1/4", "2", "12")
                        for thing in ("pipe", "bolt", "hose", "flange")]
                       + ["steel rod", "gasket set", "washer", "ball valve"])
# Where a note goes on to a second line, and what the flat twin writes there
# instead (as many bytes).
NOTE_LINE_BREAK = "\n- "
_NOTE_FLAT_BREAK = " - "


def _notes(rng: np.random.Generator, pools: Pools, first_row: int, n: int, line_breaks: bool) -> Block:
    first = _token_text(rng, pools, rng.integers(4, 20, n), comma=0.05, stop=0.05, quote=0.0)
    second = _token_text(rng, pools, rng.integers(2, 10, n), comma=0.05, stop=0.0, quote=0.0)
    two_lines = pa.array(rng.random(n) < 0.01)
    joined = pc.binary_join_element_wise(first, second, NOTE_LINE_BREAK if line_breaks else _NOTE_FLAT_BREAK)
    item = _take(_INCH_ITEMS, rng.integers(0, len(_INCH_ITEMS), n))
    return _block([
        _plain("order_id", pa.array(np.arange(first_row + 1, first_row + n + 1, dtype=np.int64))),
        # Written as they are: a quote inside an unquoted field is an ordinary byte.
        ("item", item, item),
        _plain("qty", pa.array(rng.integers(1, 50, n).astype(np.int64))),
        _plain("price", pa.array(np.round(rng.uniform(0.5, 500.0, n), 2))),
        _string("note", _with_nulls(pc.if_else(two_lines, joined, first), _nulls(rng, n, 0.05)),
                always_quote=True),
        _string("status", _take(_STATUSES, rng.integers(0, len(_STATUSES), n))),
    ])


@dataclass(frozen=True)
class Kind:
    build: Callable[[np.random.Generator, Pools, int, int], Block]
    rows_per_block: int  # about 10 MB of text per block


_KIND_LAYOUTS = {
    "mixed": Kind(_mixed, 50_000),
    "wide": Kind(_wide, 20_000),
    "text": Kind(_text_heavy, 6_000),
    "narrow": Kind(_narrow, 400_000),
    "notes": Kind(lambda rng, pools, first, n: _notes(rng, pools, first, n, True), 100_000),
    "notes_flat": Kind(lambda rng, pools, first, n: _notes(rng, pools, first, n, False), 100_000),
}


# ---------------------------------------------------------------------------
# Writing.
# ---------------------------------------------------------------------------


def _csv_rows(block: Block) -> tuple[memoryview, np.ndarray]:
    """The block's CSV body and the end offset of each row within it."""
    lines = pc.binary_join_element_wise(*block.text, ",", null_handling="replace", null_replacement="")
    lines = pc.binary_join_element_wise(lines, "", "\n")
    offsets = np.frombuffer(lines.buffers()[1], dtype=np.int32)[lines.offset: lines.offset + len(lines) + 1]
    data = memoryview(lines.buffers()[2])[offsets[0]: offsets[-1]]
    return data, (offsets[1:] - offsets[0]).astype(np.int64)


def _build_block(kind: str, seed: int, index: int) -> tuple[Block, memoryview, np.ndarray]:
    layout = _KIND_LAYOUTS[kind]
    rng = np.random.default_rng([seed, _KIND_CODE[kind], index])
    block = layout.build(rng, _pools(seed), index * layout.rows_per_block, layout.rows_per_block)
    return (block, *_csv_rows(block))


def _blocks(kind: str, seed: int) -> Iterator[tuple[Block, memoryview, np.ndarray]]:
    """Blocks 0, 1, 2, ... in order, built a few ahead on worker threads (numpy's
    generators and Arrow's kernels release the interpreter lock). Each block
    has its own random stream, so the threads cannot change a byte."""
    _pools(seed)  # built once, before the threads share it
    workers = min(os.cpu_count() or 1, 4)
    pool = ThreadPoolExecutor(workers)
    pending: deque = deque()
    index = 0
    try:
        while True:
            while len(pending) <= workers:
                pending.append(pool.submit(_build_block, kind, seed, index))
                index += 1
            yield pending.popleft().result()
    finally:
        pool.shutdown(wait=True, cancel_futures=True)


def _generator_hash() -> str:
    return hashlib.sha256(Path(__file__).read_bytes()).hexdigest()[:16]


def _is_current(path: Path, kind: str, size: int, seed: int) -> bool:
    meta = read_meta(path)
    return (path.exists() and meta is not None and meta.get("generator") == _generator_hash()
            and meta.get("kind") == kind and meta.get("size") == size and meta.get("seed") == seed
            and meta.get("bytes") == path.stat().st_size)


def generate(kind: str, size: int, seed: int = DEFAULT_SEED, data_dir: Path = DEFAULT_DATA_DIR,
             parquet: bool = False, force: bool = False, log=None) -> dict[str, Path]:
    """Write KIND-SIZE-sSEED.csv (and .parquet when asked) into data_dir unless
    current copies exist. Returns {"csv": path, ["parquet": path]}."""
    if kind not in _KIND_LAYOUTS:
        raise ValueError(f"unknown kind {kind!r}; choose from {', '.join(KINDS)}")
    data_dir.mkdir(parents=True, exist_ok=True)
    paths = {"csv": data_path(data_dir, kind, size, seed, "csv")}
    if parquet:
        paths["parquet"] = data_path(data_dir, kind, size, seed, "parquet")
    if not force and all(_is_current(p, kind, size, seed) for p in paths.values()):
        return paths

    started = time.perf_counter()
    layout = _KIND_LAYOUTS[kind]
    csv_tmp = paths["csv"].with_name(paths["csv"].name + ".partial")
    pq_tmp = paths["parquet"].with_name(paths["parquet"].name + ".partial") if parquet else None
    digest = hashlib.sha256()
    written = rows = 0
    writer = None
    try:
        with open(csv_tmp, "wb") as out, closing(_blocks(kind, seed)) as blocks:
            for block_index, (block, data, row_ends) in enumerate(blocks):
                if block_index == 0:
                    header = (",".join(block.table.column_names) + "\n").encode()
                    out.write(header)
                    digest.update(header)
                    written = len(header)
                # Keep the whole rows that fit; the first row always, so a file is never empty.
                keep = int(np.searchsorted(row_ends, size - written, side="right"))
                if rows == 0:
                    keep = max(keep, 1)
                if keep > 0:
                    chunk = data[: int(row_ends[keep - 1])]
                    out.write(chunk)
                    digest.update(chunk)
                    written += len(chunk)
                    rows += keep
                    if parquet:
                        table = block.table.slice(0, keep)
                        if writer is None:
                            writer = pq.ParquetWriter(pq_tmp, table.schema, compression="snappy")
                        writer.write_table(table, row_group_size=layout.rows_per_block)
                if keep < layout.rows_per_block or written >= size:
                    columns = len(block.table.column_names)
                    break
        if writer is not None:
            writer.close()
            writer = None
    except BaseException:
        if writer is not None:
            writer.close()
        for tmp in (csv_tmp, pq_tmp):
            if tmp is not None and tmp.exists():
                tmp.unlink()
        raise

    seconds = time.perf_counter() - started
    base = {"kind": kind, "size": size, "seed": seed, "rows": rows,
            "columns": columns, "generator": _generator_hash(),
            "seconds": round(seconds, 2)}
    outputs = [("csv", csv_tmp, digest.hexdigest())]
    if parquet:
        outputs.append(("parquet", pq_tmp, _sha256_file(pq_tmp)))
    for fmt, tmp, sha in outputs:
        final = paths[fmt]
        meta = dict(base, format=fmt, bytes=tmp.stat().st_size, sha256=sha)
        os.replace(tmp, final)
        meta_path(final).write_text(json.dumps(meta, indent=1) + "\n")
        if log:
            log(f"generated {final.name}: {meta['bytes']:,} bytes, {rows:,} rows, "
                f"{seconds:.1f} s, sha256 {sha[:16]}")
    return paths


def split_into_parts(csv_path: Path, parts: int, log=None) -> Path:
    """Writes the rows of csv_path into `parts` files of about equal size in
    the folder parts_path(csv_path), unless a current copy is there, cutting
    at line ends: for the kinds without line breaks inside a record (all but
    notes). Returns the folder."""
    folder = parts_path(csv_path)
    source_meta = read_meta(csv_path)
    if source_meta["kind"] == "notes":
        raise ValueError("notes files hold line breaks inside records: they are not split at line ends")
    meta = read_meta(folder)
    if (meta is not None and folder.is_dir() and meta.get("parts") == parts
            and meta.get("source_sha256") == source_meta["sha256"]):
        return folder
    started = time.perf_counter()
    tmp = folder.with_name(folder.name + ".partial")
    shutil.rmtree(tmp, ignore_errors=True)
    tmp.mkdir(parents=True)
    with open(csv_path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
        body = data.find(b"\n") + 1
        header = data[:body]
        cuts = [body]
        for k in range(1, parts):
            target = body + (len(data) - body) * k // parts
            cuts.append(max(cuts[-1], data.find(b"\n", target) + 1 or len(data)))
        cuts.append(len(data))
        written = 0
        digest = hashlib.sha256()  # of the parts' bytes one after the other
        for k in range(parts):
            with open(tmp / f"part-{k:02d}.csv", "wb") as out:
                for piece in (header, data[cuts[k]:cuts[k + 1]]):
                    out.write(piece)
                    digest.update(piece)
                    written += len(piece)
    shutil.rmtree(folder, ignore_errors=True)
    os.replace(tmp, folder)
    meta = {key: source_meta[key] for key in ("kind", "size", "seed", "rows", "columns")}
    meta.update(format="csv parts", parts=parts, bytes=written, sha256=digest.hexdigest(),
                source_sha256=source_meta["sha256"],
                generator=_generator_hash(), seconds=round(time.perf_counter() - started, 2))
    meta_path(folder).write_text(json.dumps(meta, indent=1) + "\n")
    if log:
        log(f"split {csv_path.name} into {parts} parts in {folder.name}: {written:,} bytes")
    return folder


def _sha256_file(path: Path) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(1 << 22), b""):
            digest.update(piece)
    return digest.hexdigest()


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        description="Write deterministic benchmark files (sizes in decimal units: 500K, 20M, 1G).")
    parser.add_argument("--kinds", default=",".join(KINDS),
                        help=f"comma-separated subset of {','.join(KINDS)} (default: all)")
    parser.add_argument("--sizes", default="20M", help="comma-separated target sizes, each kind at each size")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--data-dir", type=Path, default=DEFAULT_DATA_DIR)
    parser.add_argument("--parquet", action="store_true", help="also write the Parquet version of mixed files")
    parser.add_argument("--force", action="store_true", help="regenerate even when current files exist")
    parser.add_argument("--parts", type=int, default=0,
                        help="also write each text file split into this many parts, in a folder")
    args = parser.parse_args(argv)
    kinds = [k for k in args.kinds.split(",") if k]
    for kind in kinds:
        if kind not in KINDS:
            parser.error(f"unknown kind {kind!r}; choose from {', '.join(KINDS)}")
    try:
        sizes = [parse_size(s) for s in args.sizes.split(",") if s]
    except ValueError as e:
        parser.error(str(e))

    def log(line: str) -> None:
        print(line, file=sys.stderr, flush=True)

    for kind in kinds:
        for size in sizes:
            paths = generate(kind, size, args.seed, args.data_dir, parquet=args.parquet and kind == "mixed",
                             force=args.force, log=log)
            for path in paths.values():
                meta = read_meta(path)
                print(f"{path}\t{meta['bytes']}\t{meta['rows']}\t{meta['sha256']}")
            if args.parts > 0:
                folder = split_into_parts(paths["csv"], args.parts, log=log)
                print(f"{folder}\t{read_meta(folder)['bytes']}\t{read_meta(folder)['rows']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
