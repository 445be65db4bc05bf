#!/usr/bin/env bash
# Checks the include rules of the source tree (below the folder given, else the project's):
#   KessaCore includes nothing from Kessa/, no Qt and no desktop header;
#   Kessa/Engines includes no Qt header;
#   only Kessa/Platform/ includes X11, AT-SPI or PulseAudio headers;
#   below the shell, the main window and onboarding (Kessa/State, Dictation, Meetings, Recorder, Design,
#   Window, Platform and Engines) nothing includes Kessa/Shell/, Kessa/Windows/ or Kessa/Onboarding/;
#   Kessa/Dictation includes nothing from Kessa/Recorder/ (the overlay sits above the controller).
# Prints each include that breaks a rule and exits 1 when there is one.
set -uo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root" || exit 2

qt='#[[:space:]]*include[[:space:]]*<Q[A-Za-z]*(/[^>]*)?>'
desktop='#[[:space:]]*include[[:space:]]*<(X11/|xcb/|xkbcommon/|atspi/|atspi-2\.0/|pulse/)'
app='#[[:space:]]*include[[:space:]]*"Kessa/'
upper='#[[:space:]]*include[[:space:]]*"Kessa/(Shell|Windows|Onboarding)/'
overlay='#[[:space:]]*include[[:space:]]*"Kessa/Recorder/'

sources() { find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null; }
broken=0
report() { # rule, pattern, files…
    local rule="$1" pattern="$2"
    shift 2
    [ "$#" -gt 0 ] || return 0
    local hits
    hits=$(grep -HnE "$pattern" "$@" 2>/dev/null) || return 0
    printf '%s\n' "$hits" | sed "s|^|include rule broken ($rule): |"
    broken=1
}

mapfile -t core < <(sources KessaCore)
mapfile -t engines < <(sources Kessa/Engines)
mapfile -t outside_platform < <(sources KessaCore Kessa tools | grep -v '^Kessa/Platform/')
mapfile -t lower < <(sources Kessa/State Kessa/Dictation Kessa/Meetings Kessa/Recorder Kessa/Design Kessa/Window \
    Kessa/Platform Kessa/Engines)
mapfile -t dictation < <(sources Kessa/Dictation)

report "KessaCore includes nothing from Kessa/" "$app" "${core[@]}"
report "KessaCore includes no Qt header" "$qt" "${core[@]}"
report "Kessa/Engines includes no Qt header" "$qt" "${engines[@]}"
report "only Kessa/Platform/ includes X11, AT-SPI or PulseAudio headers" "$desktop" "${outside_platform[@]}"
report "only the shell, the main window and onboarding include Kessa/Shell/, Kessa/Windows/ or Kessa/Onboarding/" \
    "$upper" "${lower[@]}"
report "Kessa/Dictation includes nothing from Kessa/Recorder/" "$overlay" "${dictation[@]}"
exit "$broken"
