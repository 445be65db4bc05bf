#!/usr/bin/env bash
# The package check on a small fixture build (a header, a library by -l and a library by a path that
# dpkg knows only under /lib) with lists that lack, then bring in, its packages; then on the real build
# with the real lists and with the lists less one package the build uses.
#   package-check-test.sh <check script> <build folder> <lists folder>
set -uo pipefail
check="$1" build="$2" lists="$3"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0
expect() { # build, lists, exit code wanted, texts wanted ("!text": must not be named)…
    local output code b="$1" l="$2" want="$3"
    shift 3
    output=$("$check" "$b" "$l" 2>&1)
    code=$?
    [ "$code" = "$want" ] || { echo "FAILED: exit $code, not $want, for $b with $l: $output"; failed=1; return; }
    for text in "$@"; do
        if [ "${text:0:1}" = "!" ]; then
            ! grep -qF -- "  ${text:1}  " <<<"$output" || { echo "FAILED: ${text:1} named for $b with $l: $output"; failed=1; }
        else
            grep -qF -- "$text" <<<"$output" || { echo "FAILED: no \"$text\" for $b with $l: $output"; failed=1; }
        fi
    done
}
lists_of() { # folder, packages…
    local folder="$1"
    shift
    mkdir -p "$folder"
    printf '# the fixture\n' >"$folder/a.txt"
    printf '%s  # a comment\n' "$@" >>"$folder/a.txt"
}

fixture="$scratch/build"
mkdir -p "$fixture/app/CMakeFiles/app.dir"
: >"$fixture/CMakeCache.txt"
printf 'app/CMakeFiles/app.dir/main.cpp.o: \\\n /src/main.cpp /usr/include/sqlite3.h\n' \
    >"$fixture/app/CMakeFiles/app.dir/main.cpp.o.d"
printf '/usr/bin/c++ -O2 CMakeFiles/app.dir/main.cpp.o -o app -lsqlite3 /usr/lib/x86_64-linux-gnu/libexpat.so.1\n' \
    >"$fixture/app/CMakeFiles/app.dir/link.txt"

mkdir -p "$scratch/none" && : >"$scratch/none/a.txt"
# The link's package, and the package of the library it leads to; a path on the merged /usr.
expect "$fixture" "$scratch/none" 1 "libsqlite3-dev  (for /usr/include/sqlite3.h)" "  libsqlite3-0  " \
    "libexpat1  (for /lib/x86_64-linux-gnu/libexpat.so.1)"
# What a listed package depends on comes with it.
lists_of "$scratch/sqlite" libsqlite3-dev
expect "$fixture" "$scratch/sqlite" 1 "  libexpat1  " "!libsqlite3-dev" "!libsqlite3-0"
# (libexpat1 itself: its -dev package is on no list, so a fresh machine has nothing to follow from it.)
lists_of "$scratch/both" libsqlite3-dev libexpat1
expect "$fixture" "$scratch/both" 0 "the build uses 3 packages"
expect "$scratch/no-build" "$scratch/both" 2 "build first"

# The real build: its lists bring in everything, and one package less is named.
expect "$build" "$lists" 0
mkdir -p "$scratch/less"
for list in "$lists"/*.txt; do grep -vx 'libsqlite3-dev' "$list" >"$scratch/less/$(basename "$list")"; done
expect "$build" "$scratch/less" 1 "  libsqlite3-dev  (for /usr/include/sqlite3.h)"
exit "$failed"
