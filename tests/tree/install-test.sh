#!/bin/sh
# `cmake --install` into a scratch prefix: the program, a desktop entry the validator accepts, the icon.
set -eu
build="$1"
app_id="$2"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "$1" >&2; exit 1; }
[ -x "$prefix/bin/kessa" ] || fail "bin/kessa is missing"
entry="$prefix/share/applications/$app_id.desktop"
[ -f "$entry" ] || fail "the desktop entry $app_id.desktop is missing"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
for line in "Exec=kessa" "Icon=$app_id" "Categories=Utility;Accessibility;" "StartupWMClass=kessa"; do
  grep -qx "$line" "$entry" || fail "the entry lacks $line"
done
icon="$prefix/share/icons/hicolor/256x256/apps/$app_id.png"
[ -f "$icon" ] || fail "the icon is missing"
cmp -s "$icon" "$(dirname "$0")/../../Kessa/KessaMark.png" || fail "the icon is not the mark"
