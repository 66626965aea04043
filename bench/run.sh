#!/usr/bin/env bash
# Runs the benchmarks: sets up the environment and builds quarn
# (scripts/setup.sh), installs the peers of bench/requirements.txt into .venv
# when missing, then runs bench/run.py with the arguments given, for example
#   bash bench/run.sh --sizes 100M,1G --repeats 5
# Generated files go to bench/data (not committed); the report to bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
.venv/bin/python -m pip install -q --disable-pip-version-check -r bench/requirements.txt
exec .venv/bin/python bench/run.py "$@"
