#!/usr/bin/env bash
# Plants one broken include per rule in a scratch tree and checks that the include check names each,
# and that it passes the same tree once they are gone.
set -uo pipefail
check="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
failed=0
expect() { # exit code wanted, text wanted (or ""), description
    local output code
    output=$("$check" "$tree" 2>&1)
    code=$?
    if [ "$code" != "$1" ] || { [ -n "$2" ] && ! grep -qF -- "$2" <<<"$output"; }; then
        echo "FAILED: $3 (exit $code): $output"
        failed=1
    fi
}

mkdir -p "$tree"/KessaCore/Base "$tree"/Kessa/Engines/Speech "$tree"/Kessa/Design "$tree"/Kessa/Platform "$tree"/tools
printf '#include "KessaCore/Base/Error.h"\n#include <string>\n' >"$tree"/KessaCore/Base/Fine.h
printf '#include <QWidget>\n#include <pulse/pulseaudio.h>\n' >"$tree"/Kessa/Platform/Fine.cpp
printf '#include "KessaCore/Base/Error.h"\n' >"$tree"/Kessa/Engines/Speech/Fine.cpp
expect 0 "" "a tree that keeps the rules"

cases=(
    'KessaCore/Base/Bad.h|#include "Kessa/Design/Theme.h"|KessaCore includes nothing from Kessa/'
    'KessaCore/Base/Bad.cpp|#include <QString>|KessaCore includes no Qt header'
    'Kessa/Engines/Speech/Bad.cpp|#include <QtCore/QObject>|Kessa/Engines includes no Qt header'
    'Kessa/Design/Bad.cpp|#include <X11/Xlib.h>|only Kessa/Platform/'
    'tools/Bad.cpp|#include <atspi/atspi.h>|only Kessa/Platform/'
    'KessaCore/Base/Bad2.cpp|#  include <pulse/simple.h>|only Kessa/Platform/'
)
for entry in "${cases[@]}"; do
    IFS='|' read -r file line rule <<<"$entry"
    printf '%s\n' "$line" >"$tree/$file"
    expect 1 "$file:1:" "$rule"
    expect 1 "$rule" "$rule"
    rm "$tree/$file"
done
expect 0 "" "the tree once the broken includes are gone"
[ "$failed" = 0 ] && echo "include rules: all cases passed"
exit "$failed"
