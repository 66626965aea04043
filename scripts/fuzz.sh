#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang and runs each for a
# bounded time:  bash scripts/fuzz.sh [SECONDS_PER_HARNESS] [HARNESS...]
# (default 60 seconds; harnesses: scanner header classify profile arrow state).
# The corpus grows in build/fuzz/corpus/<harness>, seeded from
# fuzz/seeds/<harness>. A crash, a sanitizer report, a model mismatch, a
# hang (30 s per input) or a memory blow-up (2 GiB) leaves the input in
# build/fuzz/artifacts and fails the run; it belongs in a regression test.
# The build directory is build/fuzz unless QUARN_FUZZ_BUILD_DIR says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] && harnesses=(scanner header classify profile arrow state)

bash scripts/setup.sh
# libFuzzer comes with clang's runtime libraries.
if ! command -v clang++ >/dev/null 2>&1 || ! dpkg -s libclang-rt-dev >/dev/null 2>&1; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "Installing Debian packages: clang libclang-rt-dev"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang libclang-rt-dev
fi

build="${QUARN_FUZZ_BUILD_DIR:-build/fuzz}"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
      -DPython_EXECUTABLE="$PWD/.venv/bin/python" >/dev/null
cmake --build "$build" -j "$jobs"

mkdir -p "$build/artifacts"
failed=()
for harness in "${harnesses[@]}"; do
    corpus="$build/corpus/$harness"
    mkdir -p "$corpus"
    echo "== fuzz_$harness for ${seconds}s"
    if ! "$build/fuzz_$harness" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
            -max_len=4096 -dict=fuzz/text.dict -print_final_stats=1 \
            -artifact_prefix="$build/artifacts/$harness-" \
            "$corpus" "fuzz/seeds/$harness" 2>"$build/fuzz_$harness.log"; then
        failed+=("$harness")
        tail -n 40 "$build/fuzz_$harness.log"
    fi
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$build/fuzz_$harness.log" || true
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in ${failed[*]}; inputs in $build/artifacts" >&2
    exit 1
fi
echo "fuzz: no findings"
