#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, then configures and builds in build/.
# Safe to run again: packages already present are not fetched, and the build is incremental.
set -euo pipefail
cd "$(dirname "$0")/.."

# One list per area of the project in scripts/packages/*.txt: a package a line, "#" starts a comment.
mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' scripts/packages/*.txt | grep -v '^$' | sort -u)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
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
