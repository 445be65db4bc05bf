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
for folder in State Dictation Meetings Recorder Window/Orlet Shell Windows Onboarding; do mkdir -p "$tree/Kessa/$folder"; done
printf '#include "KessaCore/Base/Error.h"\n#include <string>\n' >"$tree"/KessaCore/Base/Fine.h
printf '#include <QWidget>\n#include <pulse/pulseaudio.h>\n' >"$tree"/Kessa/Platform/Fine.cpp
printf '#include "KessaCore/Base/Error.h"\n' >"$tree"/Kessa/Engines/Speech/Fine.cpp
# Downward includes: the upper floors use everything below them, the overlay uses dictation control.
printf '#include "Kessa/Dictation/DictationController.h"\n#include "Kessa/Windows/MainView.h"\n' \
    >"$tree"/Kessa/Shell/Fine.cpp
printf '#include "Kessa/Shell/MainMenu.h"\n#include "Kessa/State/KessaModel.h"\n' >"$tree"/Kessa/Windows/Fine.cpp
printf '#include "Kessa/Shell/MainMenu.h"\n' >"$tree"/Kessa/Onboarding/Fine.cpp
printf '#include "Kessa/Dictation/ModeSwitcher.h"\n#include "Kessa/State/KessaModel.h"\n' >"$tree"/Kessa/Recorder/Fine.cpp
printf '#include "Kessa/State/KessaModel.h"\n#include "Kessa/Platform/Clipboard.h"\n' >"$tree"/Kessa/Dictation/Fine.cpp
printf '#include "Kessa/State/BuildInfo.h"\n#include "Kessa/Window/Orlet/BringForward.h"\n' >"$tree"/Kessa/Meetings/Fine.cpp
printf '#include "Kessa/Platform/KeyboardLayout.h"\n#include "Kessa/Design/Theme.h"\n' >"$tree"/Kessa/State/Fine.cpp
expect 0 "" "a tree that keeps the rules"

cases=(
    'KessaCore/Base/Bad.h|#include "Kessa/Design/Theme.h"|KessaCore includes nothing from Kessa/'
    'KessaCore/Base/Bad.cpp|#include <QString>|KessaCore includes no Qt header'
    'Kessa/Engines/Speech/Bad.cpp|#include <QtCore/QObject>|Kessa/Engines includes no Qt header'
    'Kessa/Design/Bad.cpp|#include <X11/Xlib.h>|only Kessa/Platform/'
    'tools/Bad.cpp|#include <atspi/atspi.h>|only Kessa/Platform/'
    'KessaCore/Base/Bad2.cpp|#  include <pulse/simple.h>|only Kessa/Platform/'
    'Kessa/Dictation/Bad.h|#include "Kessa/Shell/StatusItem.h"|only the shell, the main window and onboarding'
    'Kessa/Meetings/Bad.cpp|#include "Kessa/Shell/MainMenu.h"|only the shell, the main window and onboarding'
    'Kessa/Recorder/Bad.cpp|#include "Kessa/Windows/MainView.h"|only the shell, the main window and onboarding'
    'Kessa/Design/Bad.cpp|# include "Kessa/Onboarding/OnboardingView.h"|only the shell, the main window and onboarding'
    'Kessa/Window/Orlet/Bad.cpp|#include "Kessa/Windows/PageParts.h"|only the shell, the main window and onboarding'
    'Kessa/Platform/Bad.cpp|#include "Kessa/Shell/AppDelegate.h"|only the shell, the main window and onboarding'
    'Kessa/Engines/Speech/Bad.cpp|#include "Kessa/Onboarding/OnboardingModel.h"|only the shell, the main window and onboarding'
    'Kessa/State/Bad.h|#include "Kessa/Shell/QuitSignals.h"|only the shell, the main window and onboarding'
    'Kessa/Dictation/Bad.cpp|#include "Kessa/Recorder/RecorderPanel.h"|Kessa/Dictation includes nothing from Kessa/Recorder/'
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
