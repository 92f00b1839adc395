#!/usr/bin/env bash
# What the Windows build asks of the system per file: every request a program
# makes of the Windows API that the kernel would see (under Wine, a round trip
# to the wineserver) counted over a 200-file update (2-40 KiB files in 10
# folders, make_update_bench_data.py "small") by lksupdate-cli.exe, less the
# same program printing --help, in one traced wineserver (wineserver -f -d2) of
# a private copy of the project's prefix. Prints the requests per installed
# file, in all and by kind, beside the goal (at most 30 per file).
#
# Usage: bench/wine_requests_bench.sh [NATIVE_BUILD_DIR]
#   NATIVE_BUILD_DIR (default build/bench-native, configured with the native
#   preset when missing) gives lks-publish; lksupdate-cli.exe comes from
#   build/win64 (built when missing). WINE_REQUESTS_ROUNDS (default 3): the
#   median of that many updates, each into a new installation.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/nginx.sh"
build=${1:-$root/build/bench-native}
case $build in /*) ;; *) build=$PWD/$build ;; esac
rounds=${WINE_REQUESTS_ROUNDS:-3}
files=200

[ -f "$build/CMakeCache.txt" ] || (cd "$root" && cmake --preset native -B "$build" >/dev/null)
cmake --build "$build" -j2 --target lks-publish >/dev/null
[ -f "$root/build/win64/CMakeCache.txt" ] || (cd "$root" && cmake --preset win64 >/dev/null)
cmake --build "$root/build/win64" -j2 --target lksupdate-cli >/dev/null
cli=$root/build/win64/tools/lksupdate-cli.exe
publish=$build/tools/lks-publish
[ -d "$root/build/wineprefix" ] || { echo "wine_requests_bench: no Wine prefix (scripts/bootstrap)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wine_requests_bench.XXXXXX")
chmod 755 "$work"
prefix=$work/prefix
server_pid=""
cleanup() {
    nginx_stop "$work/nginx"
    if [ -n "$server_pid" ]; then
        WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

python3 "$root/bench/make_update_bench_data.py" "$work/release" 1 "$files" small >/dev/null
"$publish" "$work/release" "$work/server" Vsmall --nginx-rules "$work/nginx-rules.conf" >/dev/null
chmod -R a+rX "$work/release" "$work/server"
port=$(free_port)
nginx_start "$work/nginx" "$work/server" "$port" "include $work/nginx-rules.conf;"

# A private prefix, so that its wineserver is ours to start in the foreground
# with the trace on.
cp -a "$root/build/wineprefix" "$prefix"
export LKS_WINEPREFIX=$prefix
WINEPREFIX=$prefix wineserver -f -d2 2>"$work/trace" &
server_pid=$!
# The prefix's services start once, before anything is counted.
"$root/scripts/wine-run" wineboot </dev/null >/dev/null 2>&1

# Requests (not replies) of the trace from line FROM to its end, by kind.
mark() { wc -l <"$work/trace"; }
count_since() {
    tail -n +"$(($1 + 1))" "$work/trace" |
        sed -n -E 's/^[0-9a-f]+: ([a-z_0-9]+)\( .*[^=] ?$/\1/p; s/^[0-9a-f]+: ([a-z_0-9]+)\(\)$/\1/p' |
        sort | uniq -c | awk '{print $2, $1}'
}

start=$(mark)
"$root/scripts/wine-run" "$cli" --help >/dev/null 2>&1 </dev/null || true
count_since "$start" >"$work/help.counts"

for r in $(seq 1 "$rounds"); do
    dir=$work/run-$r
    mkdir -p "$dir/install"
    start=$(mark)
    "$root/scripts/wine-run" "$cli" --install "Z:${dir//\//\\}\\install" --version Vsmall \
        --host 127.0.0.1 --port "$port" --temp "Z:${dir//\//\\}\\temp" >"$dir/out" 2>&1 </dev/null
    count_since "$start" >"$work/update-$r.counts"
    diff -r -q -x codelist.txt "$work/release" "$dir/install" >/dev/null ||
        { echo "wine_requests_bench: the update installed other files" >&2; exit 1; }
done

# The median round by its total, less --help, per file; then its kinds.
awk -v files="$files" -v rounds="$rounds" -v dir="$work" '
    function load(path, arr,   line, f, total) {
        total = 0
        while ((getline line < path) > 0) { split(line, f, " "); arr[f[1]] += f[2]; total += f[2] }
        close(path)
        return total
    }
    BEGIN {
        help_total = load(dir "/help.counts", help)
        for (r = 1; r <= rounds; r++) { delete c; totals[r] = load(dir "/update-" r ".counts", c) }
        # the median round
        n = 0; for (r = 1; r <= rounds; r++) order[++n] = r
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
            if (totals[order[j]] < totals[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
        m = order[int((n + 1) / 2)]
        delete c; total = load(dir "/update-" m ".counts", c)
        # Kind by kind, and never below none: --help writes its text through
        # console calls (an ioctl a line) that the update does not make, and
        # those must not be taken off the update'"'"'s own requests.
        k = 0; net = 0
        for (name in c) { d = c[name] - help[name]; if (d > 0) { kinds[++k] = name; diffs[name] = d; net += d } }
        printf "Windows API requests of a %d-file update by lksupdate-cli.exe under Wine (wineserver -d2 trace), median of %d, less --help kind by kind (%d requests)\n", files, rounds, help_total
        printf "  per installed file: %.1f  (goal: at most 30)   in all: %d\n", net / files, net
        printf "  by kind, per file:\n"
        for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++)
            if (diffs[kinds[j]] > diffs[kinds[i]]) { t = kinds[i]; kinds[i] = kinds[j]; kinds[j] = t }
        for (i = 1; i <= k && i <= 15; i++) printf "    %-28s %8.2f  (%d)\n", kinds[i], diffs[kinds[i]] / files, diffs[kinds[i]]
    }'
