#!/usr/bin/env bash
# Sets up and builds if needed, compiles the fuzz targets, checks that the set-up lists name every
# package the builds used, then runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
KESSA_SETUP_TESTS=1 scripts/setup.sh
# The fuzz targets build only under clang (with the sanitizers), which the main build never runs:
# compiled once here, unoptimised and without running them, so that a break only clang sees fails
# the run. scripts/fuzz.sh runs them, from a build folder of its own.
mapfile -t fuzz_targets < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' -e 's/^/fuzz_/' fuzz/targets.txt)
CC=clang CXX=clang++ cmake -S . -B build/fuzz-check -DKESSA_BUILD_FUZZERS=ON -DKESSA_BUILD_TESTS=OFF \
  -DKESSA_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 >/dev/null
cmake --build build/fuzz-check -j"$(nproc)" --target "${fuzz_targets[@]}"
# What both builds used from the system comes from the set-up lists, as on a fresh machine.
scripts/check-packages.sh build
cd build
# A failed test is run once more before it counts: the desktop tests share a real X server, window
# manager and sound server with timing no test controls; a fault that fails twice still fails the run.
ctest --output-on-failure -j"$(nproc)" --repeat until-pass:2
