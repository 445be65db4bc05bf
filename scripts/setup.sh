#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, then configures and builds in build/.
# Safe to run again: packages already present are not fetched, and the build is incremental.
set -euo pipefail
cd "$(dirname "$0")/.."

# One list per area of the project in scripts/packages/*.txt: a package a line, "#" starts a comment.
# What only the test suite needs (scripts/packages/tests/*.txt) comes when scripts/test.sh asks for it.
lists=(scripts/packages/*.txt)
[ "${KESSA_SETUP_TESTS:-0}" = 1 ] && lists+=(scripts/packages/tests/*.txt)
mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | grep -v '^$' | sort -u)

# A package is there when it is installed or when an installed one provides it (a vendor's nodejs
# provides npm, and conflicts with Debian's).
mapfile -t provided < <(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
  sed -n 's/^ii *|//p' | tr ',' '\n' | sed -e 's/(.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' && continue
  printf '%s\n' "${provided[@]}" | grep -qxF "$p" && continue
  missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The compiler cache (ccache, from the lists) is set up by CMakeLists.txt.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
scripts/fetch-test-data.sh
