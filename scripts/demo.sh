#!/usr/bin/env bash
# Sets up what is missing, then profiles the bundled sample file and prints the report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
.venv/bin/python -m quarn data/sample.csv
