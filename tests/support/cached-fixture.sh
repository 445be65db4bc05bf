#!/usr/bin/env bash
# Makes a generated test fixture once per machine rather than once per build folder: the output of
#   cached-fixture.sh <output folder> <generator> <program> [arguments…]
# (the program run with the arguments, "@OUT@" standing for the folder to write) is kept under
# ${KESSA_TEST_FIXTURE_CACHE:-~/.cache/kessa/test-fixtures}, keyed by the generator's bytes, the
# arguments and the program's numpy; the output folder then holds symbolic links to the kept files, so
# whatever a test writes beside them stays in the build folder. Two runs at once make it at most twice;
# the first to finish is kept.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: cached-fixture.sh <output folder> <generator> <program> [arguments…]" >&2; exit 2; }
out=$1 generator=$2
shift 2
root=${KESSA_TEST_FIXTURE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kessa/test-fixtures}
numpy=$("$1" -c 'import numpy; print(numpy.__version__)' 2>/dev/null || echo none)
# The generator is named by its bytes, not by where this checkout keeps it.
keyed=()
for a in "${@:2}"; do [ "$a" = "$generator" ] && keyed+=(generator) || keyed+=("$a"); done
key=$({ sha256sum <"$generator"; printf '%s\n' "${keyed[@]}" "$numpy"; } | sha256sum | cut -c1-24)
kept="$root/$(basename "$generator" | tr -c 'A-Za-z0-9_.\n-' _)-$key"

if [ ! -f "$kept/.complete" ]; then
    mkdir -p "$root"
    work=$(mktemp -d "$kept.making.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    args=()
    for a in "${@:2}"; do args+=("${a//@OUT@/$work}"); done
    "$1" "${args[@]}"
    touch "$work/.complete"
    mv -T "$work" "$kept" 2>/dev/null || true  # another run kept its copy first
fi
rm -rf "$out"
mkdir -p "$out"
cp -rs "$kept/." "$out/"
rm -f "$out/.complete"
