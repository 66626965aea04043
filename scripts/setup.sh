#!/usr/bin/env bash
# Installs whatever is missing (Debian packages, a local .venv with the Python
# packages) and builds the extension into .venv. Safe to run again: each step
# only does work when something is missing or has changed.
set -euo pipefail
cd "$(dirname "$0")/.."

# chromium and chromium-driver: the tests that load the HTML report in a real browser.
debian_packages=(g++ cmake libfast-float-dev libthread-pool-dev libxxhash-dev libhwy-dev libgtest-dev chromium chromium-driver)
# A Java runtime for Spark's tests (quarn.spark); Debian 13 has no Java 17, and Spark runs on its default.
if grep -q '^VERSION_ID="12"' /etc/os-release 2>/dev/null; then
    debian_packages+=(openjdk-17-jre-headless)
else
    debian_packages+=(default-jre-headless)
fi
missing=()
for pkg in "${debian_packages[@]}"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
python3 -c 'import ensurepip, venv' >/dev/null 2>&1 || missing+=(python3-venv)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "Installing Debian packages: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

[ -x .venv/bin/python ] || python3 -m venv .venv
.venv/bin/python -m pip install -q --disable-pip-version-check -r requirements-dev.txt

# scikit-build-core keeps its CMake build in build/<wheel tag>, so a second run
# only recompiles what changed.
.venv/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps .
