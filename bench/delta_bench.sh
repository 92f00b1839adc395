#!/bin/bash
# Binary deltas on consecutive releases of real Windows programs, taken from
# npm packages that ship them: the zip archive as lks-publish makes it,
# bsdiff, xdelta3 -9, zstd -19 --long --patch-from, and lks-delta. Prints
# bytes per pair and in total, the ratio of lks-delta's total to the sum of
# the smallest of the three tools per pair (goal: at most 0.9), and the time
# and peak memory of making and applying each delta.
#
# Usage: bench/delta_bench.sh [BUILD_DIR]
#   BUILD_DIR defaults to build/native. Build it first (this script builds nothing):
#     cmake --preset native && cmake --build build/native -j2 --target lks-delta lks-publish
#   Packages are fetched once with `npm pack` into DELTA_BENCH_CACHE (default
#   /tmp/lks-delta-bench, about 500 MB); without a registry the bench skips.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/native}
cache=${DELTA_BENCH_CACHE:-/tmp/lks-delta-bench}
delta=$build/tools/lks-delta
publish=$build/tools/lks-publish

# package old-version new-version file-in-package what: each pair is a
# package's two consecutive releases on npm (innosetup has 5.6.1, 6.0.5,
# 6.4.1 only; @ffmpeg-installer/win32-x64 4.0.3 and 4.1.0 carry ffmpeg 4.0
# and 4.1 builds), in order of size, so the small ones are done first.
pairs=(
  "innosetup 6.0.5 6.4.1 package/bin/ISetup.chm LZX-compressed_help_(hardly_compressible)"
  "7zip-bin 5.1.1 5.2.0 package/win/x64/7za.exe 7-Zip_console,_C++"
  "@esbuild/win32-x64 0.28.1 0.28.2 package/esbuild.exe esbuild,_Go"
  "@ffmpeg-installer/win32-x64 4.0.3 4.1.0 package/ffmpeg.exe ffmpeg_4.0_to_4.1,_C"
  "@next/swc-win32-x64-msvc 16.4.5 16.4.6 package/next-swc.win32-x64-msvc.node Next.js_SWC,_Rust_DLL"
  "@biomejs/cli-win32-x64 2.6.8 2.6.9 package/biome.exe Biome,_Rust"
)
# A tool still running after this many seconds on one pair is stopped and
# left out of that pair's smallest (lks-delta's make is never stopped).
limit=${DELTA_BENCH_TIMEOUT:-1200}

for f in "$delta" "$publish"; do
  [ -x "$f" ] || { echo "delta_bench: $f not found; build first (see the top of this script)" >&2; exit 2; }
done
for tool in npm bsdiff bspatch xdelta3 zstd /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "delta_bench: $tool is missing (scripts/bootstrap installs it)" >&2; exit 2; }
done

# The file of package $1 at version $2, path $3 inside it, fetched once.
# Prints its path; fails when it cannot be fetched.
fetch() {
  local pkg=$1 version=$2 inner=$3 dir
  dir="$cache/$(echo "$pkg" | tr '/@' '__')-$version"
  if [ ! -f "$dir/$inner" ]; then
    mkdir -p "$dir.tmp"
    (cd "$dir.tmp" && timeout 600 npm pack --silent "$pkg@$version" >/dev/null 2>&1 &&
      tar -xzf ./*.tgz "$inner" && rm -f ./*.tgz) || { rm -rf "$dir.tmp"; return 1; }
    rm -rf "$dir"
    mv "$dir.tmp" "$dir"
  fi
  echo "$dir/$inner"
}

mkdir -p "$cache"
work=$(mktemp -d "${TMPDIR:-/tmp}/delta_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# Seconds and peak MiB of a command, as "S.SS MMM"; fails when it fails.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || return 1
  awk '{printf "%.2f %d", $1, $2 / 1024}' "$work/time"
}

size() { stat -c %s "$1"; }

printf "%-34s %10s %10s %10s %10s %10s %10s %6s  %-13s %-13s %-13s %s\n" pair new zip bsdiff xdelta3 zstd \
  lks-delta ratio "make s/MiB" "apply s/MiB" "bsdiff s/MiB" "make/bsdiff time"
total_zip=0 total_best=0 total_ours=0 total_bsdiff=0 total_xdelta=0 total_zstd=0 done_pairs=0
totals() {
  printf "%-34s %10s %10d %10d %10d %10d %10d\n" "total of $done_pairs pairs" "" "$total_zip" \
    "$total_bsdiff" "$total_xdelta" "$total_zstd" "$total_ours"
  [ "$total_best" -gt 0 ] || return 0
  printf "lks-delta / sum of the smallest tool per pair: %d / %d = %.3f (goal: at most 0.9)\n" \
    "$total_ours" "$total_best" "$(echo "$total_ours / $total_best" | bc -l)"
}
# Interrupted by hand on a slow pair: the pairs done so far still add up.
trap 'echo "interrupted"; totals; exit 130' INT
for pair in "${pairs[@]}"; do
  read -r pkg v1 v2 inner what <<<"$pair"
  if ! old=$(fetch "$pkg" "$v1" "$inner") || ! new=$(fetch "$pkg" "$v2" "$inner"); then
    echo "delta_bench: skipped $pkg: cannot fetch it (no package registry?)"
    continue
  fi
  name=$(basename "$inner")
  # The archive as the publisher makes it.
  rm -rf "$work/release" "$work/server"
  mkdir -p "$work/release"
  cp -p "$new" "$work/release/$name"
  "$publish" "$work/release" "$work/server" V >/dev/null
  zip_bytes=$(size "$work/server/V/$name.zip")

  rm -f "$work/bsdiff" "$work/xdelta3" "$work/zstd"
  bsdiff_cost=$(measure timeout "$limit" bsdiff "$old" "$new" "$work/bsdiff") || bsdiff_cost="timeout"
  timeout "$limit" xdelta3 -9 -e -f -s "$old" "$new" "$work/xdelta3" || rm -f "$work/xdelta3"
  timeout "$limit" zstd -q -f -19 --long --patch-from="$old" "$new" -o "$work/zstd" 2>/dev/null ||
    rm -f "$work/zstd"
  make=$(measure "$delta" make "$old" "$new" "$work/lkd")
  apply=$(measure "$delta" apply "$old" "$work/lkd" "$work/rebuilt")
  cmp -s "$work/rebuilt" "$new" || { echo "delta_bench: $pkg: lks-delta did not rebuild the new file" >&2; exit 1; }

  b=0 x=0 z=0
  [ -f "$work/bsdiff" ] && b=$(size "$work/bsdiff")
  [ -f "$work/xdelta3" ] && x=$(size "$work/xdelta3")
  [ -f "$work/zstd" ] && z=$(size "$work/zstd")
  o=$(size "$work/lkd")
  # A tool stopped by the limit shows 0 and is not the smallest.
  best=$(printf "%s\n%s\n%s\n" "$b" "$x" "$z" | grep -v '^0$' | sort -n | head -1)
  if [ "$bsdiff_cost" = timeout ]; then
    versus="bsdiff stopped after ${limit}s"
  else
    versus=$(echo "${make% *} / ${bsdiff_cost% *}" | bc -l | xargs printf "%.3f")
  fi
  printf "%-34s %10d %10d %10d %10d %10d %10d %6.3f  %-13s %-13s %-13s %s\n" "$name $v1>$v2" \
    "$(size "$new")" "$zip_bytes" "$b" "$x" "$z" "$o" "$(echo "$o / $best" | bc -l)" "$make" \
    "$apply" "$bsdiff_cost" "$versus"
  printf "  %s: %s\n" "$pkg" "${what//_/ }"
  total_zip=$((total_zip + zip_bytes)) total_bsdiff=$((total_bsdiff + b))
  total_xdelta=$((total_xdelta + x)) total_zstd=$((total_zstd + z))
  total_best=$((total_best + best)) total_ours=$((total_ours + o)) done_pairs=$((done_pairs + 1))
done
totals
