#!/usr/bin/env bash
# Checks that the set-up installs every Debian package the last build used. It reads from the build
# folder the system files the build took: the headers the compiler read (its dependency files), the
# libraries the linker was given (link.txt) and the libraries the built programs load (their NEEDED
# entries). It finds each file's package with dpkg and names every package that neither the lists in
# scripts/packages/*.txt, nor what those depend on, nor a Debian base system brings in. Such a package
# came by hand or as a recommendation, which the set-up does not follow: a fresh machine fails on it
# while this one passes.
#
#   scripts/check-packages.sh [build folder, default build] [lists folder, default scripts/packages]
#
# Exit 0: nothing missing; 1: packages missing (named); 2: it could not check (says why).
set -uo pipefail
export LC_ALL=C
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
lists="${2:-$root/scripts/packages}"

fail() { echo "check-packages: $*" >&2; exit 2; }
[ -f "$build/CMakeCache.txt" ] || fail "no $build/CMakeCache.txt; build first"
compgen -G "$lists/*.txt" >/dev/null || fail "no package lists in $lists"
for tool in dpkg dpkg-query readelf ldconfig realpath; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

work="$(mktemp -d)" || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

# The headers: every system path in the compiler's dependency files.
find "$build" \( -name '*.o.d' -o -name 'compiler_depend.make' \) -type f -print0 |
    xargs -0 -r cat | tr ' \\' '\n\n' | sed -n 's/:$//; \|^/usr/|p' | sort -u >"$work/used"

# The libraries given to the linker, by path or as -l<name> looked up where the linker looks.
find "$build" -name link.txt -type f -print0 | xargs -0 -r cat | tr ' ' '\n' | sort -u >"$work/link-words"
grep -E '^/usr/.*\.(so(\.[0-9.]+)?|a)$' "$work/link-words" >>"$work/used"
libdirs=(/usr/lib/x86_64-linux-gnu /usr/lib /lib/x86_64-linux-gnu /lib)
libdirs+=($(sed -n 's/^-L\(\/usr\/.*\)$/\1/p' "$work/link-words"))
sed -n 's/^-l\([^ ]*\)$/\1/p' "$work/link-words" | sort -u | while read -r name; do
    for dir in "${libdirs[@]}"; do
        if [ -e "$dir/lib$name.so" ]; then echo "$dir/lib$name.so"; break; fi
        if [ -e "$dir/lib$name.a" ]; then echo "$dir/lib$name.a"; break; fi
    done
done >>"$work/used"

# The libraries the built programs and libraries load, by the loader's cache.
ldconfig -p | sed -n 's/^[[:space:]]*\([^ ]*\) (libc6,x86-64[^)]*) => \(.*\)$/\1 \2/p' | sort -u -k1,1 >"$work/sonames"
find "$build" -type f \( -perm -u+x -o -name '*.so*' \) ! -name '*.sh' ! -path '*/CMakeFiles/*' -print0 |
    xargs -0 -r readelf -d 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort -u >"$work/needed"
join "$work/needed" "$work/sonames" | awk '{print $2}' >>"$work/used"

# Each file by its own path and by the file it leads to; on a merged /usr, dpkg may know it under /lib,
# /bin or /sbin.
sort -u "$work/used" -o "$work/used"
{ cat "$work/used"; tr '\n' '\0' <"$work/used" | xargs -0 -r realpath -m --; } |
    sed -n 'p; s#^/usr/\(lib\|bin\|sbin\)/#/\1/#p' |
    grep -v '[][*?\\]' | sort -u >"$work/paths"

# "pkg1, pkg2:arch: /path" per owned path; the rest belongs to no package (a local install, the build).
tr '\n' '\0' <"$work/paths" | xargs -0 -r dpkg -S 2>/dev/null |
    grep -v '^diversion by' |
    awk -F': ' '{ n = split($1, p, ", "); for (i = 1; i <= n; i++) { sub(/:.*/, "", p[i]); print p[i] "\t" $2 } }' |
    sort -u -k1,1 >"$work/owners"
[ -s "$work/owners" ] || fail "dpkg knows none of the $(wc -l <"$work/paths") files the build used"
cut -f1 "$work/owners" >"$work/used-packages"

# What a new machine has: its listed packages, a base system (required and important, and every
# Essential package) and what all of those depend on (Depends and Pre-Depends, every alternative, a
# virtual package by each installed provider), walked once over dpkg's list of installed packages.
sed -e 's/#.*//' "$lists"/*.txt | awk 'NF {print $1}' >"$work/listed"
dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Priority}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\n' |
    awk -F'\t' -v listed="$work/listed" '
    function bare(name) { sub(/^[ ]+/, "", name); sub(/[ (].*$/, "", name); sub(/:.*$/, "", name); return name }
    function bring(name,    i, n, alt, k) {
        if (name in brought) return
        brought[name] = 1
        if (name in provider) { n = split(provider[name], alt, " "); for (k = 1; k <= n; k++) bring(alt[k]) }
        if (!(name in depends)) return
        n = split(depends[name], alt, /, | \| /)
        for (k = 1; k <= n; k++) if ((i = bare(alt[k])) != "") bring(i)
    }
    $1 ~ /^.i/ {
        depends[$2] = $6
        if ($3 == "required" || $3 == "important" || $4 == "yes") base[$2] = 1
        n = split($5, p, /, /)
        for (k = 1; k <= n; k++) if ((v = bare(p[k])) != "") provider[v] = provider[v] " " $2
    }
    END {
        while ((getline name < listed) > 0) bring(name)
        for (name in base) bring(name)
        for (name in brought) print name
    }' | sort -u >"$work/brought"

comm -23 "$work/used-packages" "$work/brought" >"$work/missing"
if [ ! -s "$work/missing" ]; then
    echo "check-packages: the build uses $(wc -l <"$work/used-packages") packages; the set-up lists bring in every one"
    exit 0
fi
echo "check-packages: the build uses packages that $lists does not bring in (a fresh machine's set-up fails):"
join -t $'\t' "$work/missing" "$work/owners" | awk -F'\t' '{print "  " $1 "  (for " $2 ")"}'
exit 1
