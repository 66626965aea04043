"""quarn: what is in every column of a table, in one fast parallel pass."""

from tolvane_core import ArrowProfiler, ColumnProfile, CorrelationResult, DatasetProfile, profile

__all__ = ["ArrowProfiler", "ColumnProfile", "CorrelationResult", "DatasetProfile", "profile"]
