"""Errors raised by the Python side of quarn.

The native core raises `RuntimeError` for unreadable input and `ValueError`
for bad options; these subclasses keep that split, so callers can catch the
built-in classes and still tell the cases apart.
"""


class UnsupportedSourceError(ValueError):
    """The source is neither a known file type nor a table object quarn reads."""


class MissingDependencyError(ImportError):
    """Reading this source needs an optional package that is not installed."""

    def __init__(self, package: str, purpose: str):
        super().__init__(f"{purpose} needs the package '{package}': pip install {package}")
        self.package = package


class SourceReadError(RuntimeError):
    """The source exists but could not be read as the table it claims to be."""


class DetectedEncodingWarning(UserWarning):
    """A text file was not UTF-8; quarn read it in the encoding it detected, named in the message."""
