"""quarn: what is in every column of a table, in one fast parallel pass.

    import quarn as qn
    p = qn.profile("data.csv")          # also .parquet, .json, .xlsx, a DataFrame...
    qn.print_report(p)                  # the readable report in the terminal
    qn.write_html(p, "report.html")     # a self-contained HTML page
    print(p.to_json())                  # the JSON report
    qn.compare("jan.csv", "feb.csv").print()   # what changed between two versions
    p["price"]                          # one column's profile
    p.to_pandas()                       # one row per column (or p.to_polars())
"""

from importlib.metadata import PackageNotFoundError, version

from tolvane_core import ArrowProfiler, ColumnProfile, CorrelationResult, DatasetProfile, ProfileState

from . import _methods
from ._compare import Comparison, compare
from ._profile import profile, profile_state
from ._report_json import SCHEMA_VERSION, report_dict, report_json
from .errors import DetectedEncodingWarning, MissingDependencyError, SourceReadError, UnsupportedSourceError
from .html_report import to_html, write_html
from .terminal import print_report, report_text

_methods.attach()

try:
    __version__ = version("quarn")
except PackageNotFoundError:
    __version__ = "unknown"

__all__ = [
    "ArrowProfiler", "ColumnProfile", "CorrelationResult", "DatasetProfile", "ProfileState",
    "DetectedEncodingWarning", "MissingDependencyError", "SourceReadError", "UnsupportedSourceError",
    "Comparison", "SCHEMA_VERSION", "compare", "print_report", "profile", "profile_state", "report_dict", "report_json", "report_text",
    "to_html", "write_html",
]
