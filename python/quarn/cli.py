"""The `quarn` command: profile a file and print a readable report, its JSON, or write HTML;
`quarn compare OLD NEW`: what changed between two versions of a table.

Exit codes: 0 success, 1 the source could not be profiled, 2 bad usage,
130 interrupted. Every failure is one line on standard error, never a
traceback. Every line written shows text from the data or the command line
(names, paths) with its control characters escaped: a terminal would obey them.
"""

import argparse
import contextlib
import os
import re
import sys
import warnings
from typing import List, Optional

from rich.console import Console
from rich.text import Text

from . import __version__, _display, _files, html_report, terminal
from ._compare import Thresholds, compare
from ._profile import _TEXT_FORMATS, FORMATS, _known_format, _resolve_format, profile
from ._text import byte_option

EXIT_FAILURE = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130


class _Parser(argparse.ArgumentParser):
    def error(self, message: str):
        self.exit(EXIT_USAGE, f"{self.prog}: error: {message} (see {self.prog} --help)\n")


_FILES_EPILOG = ("Files: delimited text (.csv .tsv .psv .txt, also .gz .bz2 .xz), Parquet, "
                 "Arrow IPC/Feather, JSON (array or one object per line) and Excel (.xlsx).")


def _parser() -> argparse.ArgumentParser:
    p = _Parser(prog="quarn", description="Profile a table: what is in each of its columns. "
                                          "(quarn compare OLD NEW: what changed between two versions.)",
                epilog=_FILES_EPILOG)
    p.add_argument("paths", metavar="PATH", nargs="+",
                   help="the file to profile; several files, a folder or a quoted glob pattern "
                        "(\"data/2026-*.csv\") are profiled as one table, in file order")
    p.add_argument("--json", action="store_true", help="print the JSON report instead of the table")
    p.add_argument("--html", metavar="FILE", help="also write a self-contained HTML report to FILE")
    p.add_argument("--save-state", metavar="FILE",
                   help="also store the profile's state in FILE, for quarn compare (docs/state-format.md)")
    _read_options(p)
    p.add_argument("--union", action="store_true",
                   help="profile files with different columns as one table of all their columns, by name")
    p.add_argument("--version", action="version", version=f"quarn {__version__}")
    return p


def _compare_parser() -> argparse.ArgumentParser:
    p = _Parser(prog="quarn compare",
                description="What changed between two versions of a table: columns added, removed, renamed "
                            "or of another type, and how each column's values moved (docs/comparison.md).",
                epilog="OLD and NEW are data files (read with the options below) or states stored by "
                       "quarn PATH --save-state FILE. " + _FILES_EPILOG)
    p.add_argument("old", metavar="OLD", help="the earlier version: a data file or a stored state")
    p.add_argument("new", metavar="NEW", help="the later version: a data file or a stored state")
    p.add_argument("--json", action="store_true", help="print the comparison as JSON instead of the table")
    p.add_argument("--html", metavar="FILE", help="also write the comparison as a self-contained HTML page")
    thresholds = Thresholds()
    for name, what in (("ks", "Kolmogorov–Smirnov distance"), ("psi", "population stability index"),
                       ("tvd", "distance of the frequent values"), ("null", "change of the null %% (points)")):
        for verdict in ("shifted", "changed"):
            default = getattr(thresholds, f"{name}_{verdict}")
            p.add_argument(f"--{name}-{verdict}", type=float, default=default, metavar="X",
                           help=f"a {what} of at least X makes a column {verdict} (default {default})")
    _read_options(p)
    return p


def _read_options(p: argparse.ArgumentParser) -> None:
    """The options that say how to read a data file."""
    p.add_argument("--format", choices=sorted(FORMATS), help="read PATH as this format, whatever its extension")
    p.add_argument("--delimiter", "-d", metavar="X", type=_byte_text("delimiter"),
                   help="field delimiter of text files (one ASCII character, or \\t)")
    p.add_argument("--quote", metavar="X", type=_byte_text("quote"),
                   help="quote character of text files (default \")")
    p.add_argument("--escape", metavar="X", type=_byte_text("escape"),
                   help="escape character inside quotes of text files (default none)")
    p.add_argument("--encoding", metavar="NAME", default="auto",
                   help="text encoding of text files (default: UTF-8, or UTF-16 by its byte-order mark)")
    p.add_argument("--sheet", metavar="NAME", help="the Excel sheet to read (name or 0-based number)")
    p.add_argument("--null-value", metavar="WORD", action="append", default=[], dest="null_values",
                   help="also read WORD as null (exact match; may be given more than once)")
    p.add_argument("--no-default-nulls", action="store_false", dest="default_nulls",
                   help="do not read NA, N/A, null, None, ?, NaN and #N/A as null")
    p.add_argument("--sample", metavar="N", type=_positive, help="profile only about N rows")
    p.add_argument("--correlate", action="store_true",
                   help="compute correlations even for text files with more than 50 numeric columns")


def _byte_text(name: str):
    def check(text: str) -> str:
        try:
            byte_option(name, text, 0)
        except ValueError as err:
            raise argparse.ArgumentTypeError(str(err)) from None
        return text
    return check


def _positive(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value <= 0:
        raise argparse.ArgumentTypeError(f"must be positive: {text}")
    return value


def _sheet(text: Optional[str]):
    return int(text) if text is not None and text.isdigit() else text


def _message(err: BaseException) -> str:
    """One line describing `err` for a person."""
    if isinstance(err, OSError) and err.filename is not None:
        text = f"{err.strerror or err}: {err.filename}"
    elif isinstance(err, UnicodeDecodeError):
        text = "the file's text is not UTF-8; name its encoding with --encoding (for example latin-1)"
    elif isinstance(err, (RuntimeError, ValueError, OSError, ImportError)):
        text = str(err)
    else:
        text = f"{type(err).__name__}: {err}"
    text = text.removeprefix("[quarn] ")
    return " ".join(part.strip() for part in text.splitlines() if part.strip())


def _fail(message: str, code: int) -> int:
    print(f"quarn: error: {_display.visible(message)}", file=sys.stderr)
    return code


def _source(args: argparse.Namespace):
    """One path as given (a file, a folder or a pattern), or the list of several."""
    return args.paths[0] if len(args.paths) == 1 else args.paths


def _is_text_file(args: argparse.Namespace) -> bool:
    first = args.paths[0]
    try:
        if _files.is_many(_source(args)):
            first = _files.expand(_source(args), lambda path: _known_format(path, args.format)).paths[0]
        return _resolve_format(first, args.format)[0] in _TEXT_FORMATS
    except (ValueError, OSError):
        return False  # profile() reports it


# JSON may hold DEL and the C1 controls raw; written as \u escapes the text is the same JSON.
_RAW_IN_JSON = re.compile("[\x7f-\x9f]")


def _json_for_terminal(report: str) -> str:
    return _RAW_IN_JSON.sub(lambda m: f"\\u{ord(m.group()):04x}", report)


def _show_warning(message, category, filename, lineno, file=None, line=None) -> None:
    print(f"quarn: warning: {_display.visible(str(message))}", file=sys.stderr)


def _run(args: argparse.Namespace) -> int:
    # Text files show their own progress bar when they are large enough to need one.
    spinner = contextlib.nullcontext()
    if sys.stderr.isatty() and not _is_text_file(args):
        shown = args.paths[0] if len(args.paths) == 1 else f"{len(args.paths)} files"
        spinner = Console(stderr=True).status(Text(f"Profiling {_display.visible(shown)} …"))
    with spinner:
        result = profile(_source(args), union=args.union, keep_state=args.save_state is not None,
                         **_reading(args))
    if args.save_state:
        with open(args.save_state, "wb") as f:
            f.write(result.state.to_bytes())
        print(f"quarn: state written to {_display.visible(args.save_state)}", file=sys.stderr)
    if args.html:
        html_report.write_html(result, args.html)
        print(f"quarn: HTML report written to {_display.visible(args.html)}", file=sys.stderr)
    if args.json:
        sys.stdout.write(_json_for_terminal(result.to_json()))
    else:
        terminal.print_report(result)
    sys.stdout.flush()
    return 0


def _reading(args: argparse.Namespace) -> dict:
    """The keyword arguments of `profile` that the read options give."""
    return dict(format=args.format, delimiter=args.delimiter, quote_char=args.quote, escape_char=args.escape,
                encoding=args.encoding, sheet=_sheet(args.sheet), is_sampled=args.sample is not None,
                sample_size=args.sample if args.sample is not None else 1000000, correlate=args.correlate,
                null_values=args.null_values, default_nulls=args.default_nulls, show_progress=True)


def _run_compare(args: argparse.Namespace) -> int:
    thresholds = {name: getattr(args, name) for name in Thresholds.__dataclass_fields__}
    result = compare(args.old, args.new, **thresholds, **_reading(args))
    if args.html:
        result.write_html(args.html)
        print(f"quarn: HTML comparison written to {_display.visible(args.html)}", file=sys.stderr)
    if args.json:
        sys.stdout.write(_json_for_terminal(result.to_json()) + "\n")
    else:
        result.print()
    sys.stdout.flush()
    return 0


def main(argv: Optional[List[str]] = None) -> int:
    arguments = sys.argv[1:] if argv is None else list(argv)
    comparing = arguments[:1] == ["compare"]
    args = (_compare_parser() if comparing else _parser()).parse_args(arguments[1:] if comparing else arguments)
    if hasattr(sys.stdout, "reconfigure"):
        # A terminal or pipe without UTF-8 still gets the report, with "?" for the bars.
        sys.stdout.reconfigure(errors="replace")
    try:
        with warnings.catch_warnings():
            warnings.showwarning = _show_warning
            return _run_compare(args) if comparing else _run(args)
    except KeyboardInterrupt:
        return _fail("interrupted", EXIT_INTERRUPTED)
    except BrokenPipeError:
        # The reader of our output went away (`quarn x.csv | head`): nothing left to say.
        # Point standard output at /dev/null so the interpreter's final flush stays quiet.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 0
    except Exception as err:  # the command's contract: one line, never a traceback
        return _fail(_message(err), EXIT_FAILURE)


if __name__ == "__main__":
    sys.exit(main())
