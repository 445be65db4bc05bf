#!/usr/bin/env bash
# The compiler launcher CMakeLists.txt sets up: ccache for every compile except a precompiled header's.
#
#   scripts/ccache-launcher.sh <ccache> <compiler> <arguments…>
#
# A precompiled header is compiled without the cache, and beside it goes <header>.gch.sum: a digest of
# the compiler, of its arguments and of every header it read, with the project's path left out. The
# files that use the header are cached keyed on that digest (ccache's pch_external_checksum) instead of
# on the .gch itself, whose bytes hold the build folder's path: so a fresh clone elsewhere still hits.
# A .gch from the cache could also be one built from other headers (ccache keys it on the stale .gch it
# replaces), which compiling it every time rules out.
set -uo pipefail
ccache="$1"
shift
header=0 output="" depfile=""
previous=""
for argument in "$@"; do
    case "$previous" in
        -o) output="$argument" ;;
        -MF) depfile="$argument" ;;
        -x) [ "$argument" = c++-header ] || [ "$argument" = c-header ] && header=1 ;;
    esac
    previous="$argument"
done
[ "$header" = 1 ] || exec "$ccache" "$@"

# The digest is not there while the header compiles, so that a failed compile leaves no digest that
# an old .gch would then be taken for: without one ccache hashes the .gch, a miss but never a wrong hit.
rm -f "$output.sum"
"$@" || exit
[ -n "$output" ] && [ -f "$depfile" ] || exit 0
root="${CCACHE_BASEDIR:-$PWD}"
{
    "$1" --version
    printf '%s\n' "${@:2}"
    sed -e 's/^[^:]*://' -e 's/\\$//' "$depfile" | tr -s ' \t' '\n' | grep -v -e '^$' -e '\.gch$' | sort -u |
        xargs -d '\n' sha256sum | sed "s|$root|<root>|g" | sort
} | sed "s|$root|<root>|g" | sha256sum | cut -d' ' -f1 >"$output.sum.new" && mv "$output.sum.new" "$output.sum"
