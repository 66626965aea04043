"""Checks that two quarn JSON reports agree: every published number identical,
apart from the moments and correlations, which may differ by rounding.

    compare_json.py A.json B.json [--ignore KEY]... [--strict]
    compare_json.py DIR_A DIR_B [--ignore KEY]... [--strict]

The reports are compared as text, line by line, after the value of every
ignored member (scan_time_ms unless --ignore is given) is blanked out. Counts,
extremes, exact values, listings, sketch estimates, histograms, messages and
the layout itself must match byte for byte. The members that hold a moment or
a correlation (mean, std, variance, skewness, kurtosis, r) may differ by at
most 1e-9 relative or one unit of their last printed digit, whichever is
larger: a change of summation order moves them by rounding and nothing else.
--strict compares those members as text too. Given two directories (as written
by bench/run.py --dump-json), every *.json file of either is compared with its
namesake in the other.

Exit status: 0 when the reports agree, 1 when any report differs or is
missing, 2 on unreadable input. Differences are listed with their line number
and the column they belong to.
"""

from __future__ import annotations

import argparse
import re
import sys
from decimal import Decimal, InvalidOperation
from pathlib import Path

MAX_LISTED = 20
RELATIVE_TOLERANCE = Decimal("1e-9")
ROUNDING_KEYS = ("mean", "std", "variance", "skewness", "kurtosis", "r")
_NAME = re.compile(r'^\s*"name": "(.*)",?$')
_ROUNDING_MEMBER = re.compile(r'("(?:' + "|".join(ROUNDING_KEYS) + r')"\s*:\s*)(-?[0-9][0-9.eE+-]*)')


def normalized_lines(text: str, ignore: list[str]) -> list[str]:
    for key in ignore:
        text = re.sub(r'("' + re.escape(key) + r'"\s*:\s*)[^,}\]\n]*', r"\1<ignored>", text)
    return text.splitlines()


def _last_digit_unit(number: Decimal) -> Decimal:
    return Decimal(1).scaleb(number.as_tuple().exponent)


def within_rounding(left: str, right: str) -> bool:
    """True when two printed numbers differ by at most 1e-9 relative or one
    unit of the last digit printed (the coarser of the two prints)."""
    try:
        a, b = Decimal(left), Decimal(right)
    except InvalidOperation:
        return left == right
    if not (a.is_finite() and b.is_finite()):
        return left == right
    allowed = max(RELATIVE_TOLERANCE * max(abs(a), abs(b)), _last_digit_unit(a), _last_digit_unit(b))
    return abs(a - b) <= allowed


def lines_agree(left: str, right: str, strict: bool) -> bool:
    if left == right:
        return True
    if strict:
        return False
    # The rest of the line must be identical; only the moment values may move.
    values_a = [m.group(2) for m in _ROUNDING_MEMBER.finditer(left)]
    values_b = [m.group(2) for m in _ROUNDING_MEMBER.finditer(right)]
    if not values_a or len(values_a) != len(values_b):
        return False
    if _ROUNDING_MEMBER.sub(r"\1#", left) != _ROUNDING_MEMBER.sub(r"\1#", right):
        return False
    return all(within_rounding(a, b) for a, b in zip(values_a, values_b))


def _context(lines: list[str], index: int) -> str:
    for line in reversed(lines[: index + 1]):
        match = _NAME.match(line)
        if match:
            return f'column "{match.group(1)}"'
        if line.strip().startswith('"correlations"'):
            return "correlations"
    return "dataset"


def compare_files(a: Path, b: Path, ignore: list[str], strict: bool = False) -> list[str]:
    """Lines describing the differences; empty when the reports agree."""
    lines_a = normalized_lines(a.read_bytes().decode("utf-8", "surrogateescape"), ignore)
    lines_b = normalized_lines(b.read_bytes().decode("utf-8", "surrogateescape"), ignore)
    problems = []
    for i in range(max(len(lines_a), len(lines_b))):
        left = lines_a[i] if i < len(lines_a) else "<end of file>"
        right = lines_b[i] if i < len(lines_b) else "<end of file>"
        if not lines_agree(left, right, strict):
            if len(problems) == MAX_LISTED:
                problems.append("  ... (more differences not listed)")
                break
            problems.append(f"  line {i + 1} ({_context(lines_a if i < len(lines_a) else lines_b, i)}):\n"
                            f"    A: {left.strip()}\n    B: {right.strip()}")
    return problems
def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("a", type=Path)
    parser.add_argument("b", type=Path)
    parser.add_argument("--ignore", action="append", metavar="KEY",
                        help="member whose value is not compared (repeatable; default: scan_time_ms)")
    parser.add_argument("--strict", action="store_true",
                        help="compare the moments and correlations as text too")
    args = parser.parse_args(argv)
    ignore = args.ignore or ["scan_time_ms"]

    if args.a.is_dir() and args.b.is_dir():
        names = sorted({p.name for p in args.a.glob("*.json")} | {p.name for p in args.b.glob("*.json")})
        pairs = [(args.a / n, args.b / n) for n in names]
        if not pairs:
            print(f"no *.json files in {args.a} or {args.b}", file=sys.stderr)
            return 2
    elif args.a.is_file() and args.b.is_file():
        pairs = [(args.a, args.b)]
    else:
        print("give two files or two directories", file=sys.stderr)
        return 2

    differing = 0
    for a, b in pairs:
        missing = [p for p in (a, b) if not p.exists()]
        if missing:
            print(f"MISSING {missing[0]}")
            differing += 1
            continue
        try:
            problems = compare_files(a, b, ignore, args.strict)
        except OSError as e:
            print(f"cannot read: {e}", file=sys.stderr)
            return 2
        if problems:
            differing += 1
            print(f"DIFFERENT A={a} B={b}")
            print("\n".join(problems))
        else:
            rounding = "" if args.strict else ", moments to rounding"
            print(f"identical apart from {', '.join(ignore)}{rounding}: {a.name}")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
