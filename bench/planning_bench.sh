#!/usr/bin/env bash
# Planning: BuildDownloadList (lks_planning_bench, with a display that shows
# nothing) against the same plan in plain Python (planning_reference.py: both
# lists read into dicts, joined by path, the temporary folder probed and its
# files hashed with hashlib), on the same data in the same run. Best of 5,
# the two taking turns; each times its planning in-process, without start-up.
#
# Data (fixed seed): a new list of 100,000 entries against an installed list
# of about 100,000: 94% unchanged, 4% changed, 2% new, 2% of the installed
# ones gone; a quarter of the changed and new entries have a file in the
# temporary folder, two thirds of them with the listed content.
#
# Then the peak memory (max RSS, /usr/bin/time %M) of a list at the entry
# bound, 200,000 entries: BuildDownloadList on the same kind of data, and on
# a new installation (every entry to download); and the console updater
# lksupdate-cli (native Release) from nginx on 127.0.0.1, the installation
# up to date, so that the run is its planning: with a 1-entry list (the
# program alone), with the 200,000-entry list, and with a list of 3.5 million
# 18-byte lines (60 MiB unpacked, inside the size bounds), which it refuses as
# damaged. The same three with lksupdate-cli.exe (the win64 build in
# build/win64) under Wine: there the figure is the max RSS of the largest
# process that wine-run's tree ends, which is the Wine process running the
# program (Wine's own libraries included; the 1-entry row shows how much).
#
# Usage: bench/planning_bench.sh [BUILD_DIR]
#   BUILD_DIR defaults to build/bench-native; it is configured with the native
#   preset when missing, and the programs are built in it (-j2).
#   PLANNING_BENCH_ENTRIES sets the entries of the new list; TMPDIR where the data goes.
#   PLANNING_BENCH_BOUND=0 skips the memory at the bound; PLANNING_BENCH_WINE=0
#   its rows of lksupdate-cli.exe (run in LKS_WINEPREFIX, default build/wineprefix).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench-native}
case $build in /*) ;; *) build=$PWD/$build ;; esac
entries=${PLANNING_BENCH_ENTRIES:-100000}
rounds=5
bound=200000  # kMaxListEntries
at_bound=${PLANNING_BENCH_BOUND:-1}
cli_win=$root/build/win64/tools/lksupdate-cli.exe
wine=${PLANNING_BENCH_WINE:-1}
[ -f "$cli_win" ] && [ -d "${LKS_WINEPREFIX:-$root/build/wineprefix}" ] || wine=0

[ -f "$build/CMakeCache.txt" ] || cmake --preset native -B "$build" >/dev/null
targets=lks_planning_bench
[ "$at_bound" = 0 ] || targets="$targets lksupdate-cli"
cmake --build "$build" -j2 --target $targets >/dev/null
ours=$build/bench/lks_planning_bench
[ -x /usr/bin/time ] || { echo "planning_bench: /usr/bin/time is missing (scripts/bootstrap)" >&2; exit 2; }
if [ "$at_bound" != 0 ]; then
    command -v nginx >/dev/null || { echo "planning_bench: nginx is missing (scripts/bootstrap)" >&2; exit 2; }
    . "$root/scripts/lib/nginx.sh"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/planning_bench.XXXXXX")
cleanup() {
    [ "$at_bound" = 0 ] || nginx_stop "$work/nginx"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
made=$("$ours" make "$work/data" "$entries")
installed=$(wc -l < "$work/data/install/codelist.txt")

# Runs planner $1 once; appends "planner seconds downloads fetched result maxrss-KiB".
run() {
    case $1 in
        BuildDownloadList) set -- "$1" "$ours" plan "$work/data" ;;
        python) set -- "$1" python3 "$root/bench/planning_reference.py" "$work/data" ;;
    esac
    name=$1
    shift
    out=$(/usr/bin/time -f %M -o "$work/rss" "$@")
    echo "$name $out $(cat "$work/rss")" >> "$work/times"
}

round=1
while [ $round -le $rounds ]; do
    run BuildDownloadList
    run python
    round=$((round + 1))
done

if [ "$(cut -d' ' -f3- "$work/times" | cut -d' ' -f1-3 | sort -u | wc -l)" -ne 1 ]; then
    echo "planning_bench: the plans differ (downloads, fetched, result):" >&2
    cut -d' ' -f1,3-5 "$work/times" | sort -u >&2
    exit 1
fi

echo "Planning $entries new entries against $installed installed, best of $rounds"
echo "($made)"
awk '
    { if (!($1 in best) || $2 < best[$1]) best[$1] = $2
      if ($6 > rss[$1]) rss[$1] = $6
      plan = $3 " downloads, " $4 " found fetched" }
    END {
        printf "%-40s %9s %12s\n", "planner", "seconds", "max RSS MiB"
        printf "%-40s %9.3f %12.1f\n", "BuildDownloadList", best["BuildDownloadList"], rss["BuildDownloadList"] / 1024
        printf "%-40s %9.3f %12.1f\n", "python3 dicts + hashlib (reference)", best["python"], rss["python"] / 1024
        printf "both plan %s\n", plan
        printf "BuildDownloadList speed / python: %.2f (goal: BuildDownloadList under 1 s)\n",
               best["python"] / best["BuildDownloadList"]
    }' "$work/times"

[ "$at_bound" != 0 ] || exit 0

# Max RSS in KiB of a command whose exit status must be $1. Status 7 (another
# updater holds the guard: in a Wine prefix that tests share, one of theirs)
# is tried again, for up to ten minutes.
peak() {
    local want=$1 status tries=0
    shift
    while :; do
        status=0
        /usr/bin/time -f %M -o "$work/rss" "$@" > "$work/out" 2>&1 </dev/null || status=$?
        [ "$status" = 7 ] && [ "$want" != 7 ] && [ $tries -lt 300 ] || break
        tries=$((tries + 1))
        sleep 2
    done
    if [ "$status" != "$want" ]; then
        echo "planning_bench: exit status $status, not $want: $*" >&2
        cat "$work/out" >&2
        exit 1
    fi
    tail -1 "$work/rss"
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# The planning alone: data as above at the bound, and a new installation.
if [ "$entries" = "$bound" ]; then
    ln -s "$work/data" "$work/bound"
else
    "$ours" make "$work/bound" "$bound" >/dev/null
fi
mkdir -p "$work/new/install" "$work/new/temp"
cp "$work/bound/temp/codelist.txt" "$work/new/temp/"
plan_mixed=$(peak 0 "$ours" plan "$work/bound")
plan_new=$(peak 0 "$ours" plan "$work/new")

# The console updater: version V<name> serves list <name>; installation
# <name> holds the same list, so nothing is to be fetched.
mkdir -p "$work/server" "$work/lists"
chmod 755 "$work" "$work/server"
head -1 "$work/bound/temp/codelist.txt" > "$work/lists/one"
cp "$work/bound/temp/codelist.txt" "$work/lists/bound"
python3 -c 'import sys
with open(sys.argv[1], "wb") as f:
    for n in range(3500000):
        f.write(b"<FN\\f%07d.xy>\r\n" % n)' "$work/lists/past"
for name in one bound past; do
    mkdir -p "$work/server/V$name" "$work/install-$name"
    python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
    z.write(sys.argv[1], "codelist.txt")' "$work/lists/$name" "$work/server/V$name/codelist.txt.zip"
    [ "$name" = past ] || cp "$work/lists/$name" "$work/install-$name/codelist.txt"
done
chmod -R a+rX "$work/server"
port=$(free_port)
nginx_start "$work/nginx" "$work/server" "$port"

# Runs updater $1 ("native" or "wine") on list $2 with a temporary folder
# of its own; prints its max RSS in KiB.
updater_peak() {
    local kind=$1 name=$2 want=0
    [ "$name" != past ] || want=3
    if [ "$kind" = native ]; then
        peak "$want" "$build/tools/lksupdate-cli" --install "$work/install-$name" --version "V$name" \
            --host 127.0.0.1 --port "$port" --temp "$work/temp-$kind-$name"
    else
        local dir="Z:${work//\//\\}"
        peak "$want" "$root/scripts/wine-run" "$cli_win" --install "$dir\\install-$name" \
            --version "V$name" --host 127.0.0.1 --port "$port" --temp "$dir\\temp-$kind-$name"
    fi
}
printf '\nPeak memory with a list at the entry bound (%d entries), max RSS MiB\n' "$bound"
printf '%-58s %8s\n' "BuildDownloadList, data as above with $bound entries" "$(mib "$plan_mixed")"
printf '%-58s %8s\n' "BuildDownloadList, new installation (all to download)" "$(mib "$plan_new")"
printf '%-40s %9s %12s %15s\n' "console updater, installation up to date" "1 entry" "$bound" "3.5M (refused)"
kinds=native
[ "$wine" = 0 ] || kinds="native wine"
for kind in $kinds; do
    label="lksupdate-cli (native Release)"
    [ "$kind" = native ] || label="lksupdate-cli.exe (win64, Wine)"
    one=$(updater_peak "$kind" one)
    at=$(updater_peak "$kind" bound)
    past=$(updater_peak "$kind" past)
    printf '%-40s %9s %12s %15s\n' "$label" "$(mib "$one")" "$(mib "$at")" "$(mib "$past")"
done
