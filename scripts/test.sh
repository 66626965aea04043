#!/usr/bin/env bash
# Sets up what is missing, then runs every test: the C++ unit tests through
# ctest and the Python tests through pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/cpp-tests -DQUARN_BUILD_MODULE=OFF -DQUARN_BUILD_TESTS=ON \
      -DPython_EXECUTABLE="$PWD/.venv/bin/python" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/cpp-tests -j "$jobs"
ctest --test-dir build/cpp-tests --output-on-failure -j "$jobs"

.venv/bin/python -m pytest -q "$@"
