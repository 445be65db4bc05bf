#!/usr/bin/env bash
# Sets up and builds if needed, then runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cd build
# A failed test is run once more before it counts: the desktop tests share a real X server, window
# manager and sound server with timing no test controls; a fault that fails twice still fails the run.
ctest --output-on-failure -j"$(nproc)" --repeat until-pass:2
