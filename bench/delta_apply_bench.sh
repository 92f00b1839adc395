#!/bin/bash
# Applying deltas whose controls would make the applier read the base over
# and over, beside an honest delta of the same base, and bspatch applying
# bsdiff's patch of the same pair as the reference. Prints, for each, the
# result bytes, the outcome, the seconds and the rate in result MiB/s, and
# the hostile rates as shares of the honest one.
#
#   honest        a 16 MiB executable-like base edited here and there
#   one edge      one result byte a step, back and forth across one block edge
#   many blocks   one result byte a step, around more blocks than are held:
#                 refused once it has read 8 times the base and result
#
# Usage: bench/delta_apply_bench.sh [BUILD_DIR]
#   BUILD_DIR defaults to build/native. Build it first (this script builds nothing):
#     cmake --preset native && cmake --build build/native -j2 --target lks-delta
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/native}
delta=$build/tools/lks-delta
[ -x "$delta" ] || { echo "delta_apply_bench: $delta not found; build first (see the top of this script)" >&2; exit 2; }
for tool in bsdiff bspatch python3; do
  command -v "$tool" >/dev/null || { echo "delta_apply_bench: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/delta_apply_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The base: "MZ" and 16 MiB of bytes drawn so that calls (E8) are common;
# the new file: the base with 2,000 small edits.
python3 - "$work/old" "$work/new" <<'PY'
import random, sys
r = random.Random(1)
alphabet = bytes([0xE8, 0x00, 0xFF, 0x48, 0x8B, 0x89, 0xC3]) + bytes(range(256))
base = bytearray(b'MZ' + bytes(r.choices(alphabet, k=16 << 20)))
new = bytearray(base)
for _ in range(2000):
    at = r.randrange(len(new))
    new[at:at + r.randrange(64)] = bytes(r.randrange(256) for _ in range(r.randrange(64)))
open(sys.argv[1], 'wb').write(base)
open(sys.argv[2], 'wb').write(new)
PY
cat "$work/old" "$work/new" > /dev/null
"$delta" make "$work/old" "$work/new" "$work/honest.lkd" > /dev/null
bsdiff "$work/old" "$work/new" "$work/bsdiff"
python3 "$root/bench/make_hostile_delta.py" "$work/old" "$work/edge.lkd" 2 4000000
python3 "$root/bench/make_hostile_delta.py" "$work/old" "$work/many.lkd" 18 4000000

# Seconds of a command as S.SSS, whatever its status; its status in the file
# status, its messages in stderr.
seconds() {
  local start end
  start=$(date +%s.%N)
  set +e
  "$@" > /dev/null 2> "$work/stderr"
  echo $? > "$work/status"
  set -e
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

printf "%-26s %12s %-22s %9s %12s\n" delta "result" outcome seconds "MiB/s"
rate() { echo "$1 / 1048576 / $2" | bc -l; }
row() {  # name result-bytes seconds
  local outcome="applied"
  [ "$(cat "$work/status")" -eq 0 ] || outcome=$(sed 's/^lks-delta: //' "$work/stderr" | head -1)
  printf "%-26s %12d %-22s %9.3f %12.2f\n" "$1" "$2" "$outcome" "$3" "$(rate "$2" "$3")"
}
new_size=$(stat -c %s "$work/new")
t_ref=$(seconds bspatch "$work/old" "$work/ref.out" "$work/bsdiff"); row "bspatch (reference)" "$new_size" "$t_ref"
t_honest=$(seconds "$delta" apply "$work/old" "$work/honest.lkd" "$work/out"); row "honest" "$new_size" "$t_honest"
t_edge=$(seconds "$delta" apply "$work/old" "$work/edge.lkd" "$work/out"); row "hostile, one edge" 4000000 "$t_edge"
t_many=$(seconds "$delta" apply "$work/old" "$work/many.lkd" "$work/out"); row "hostile, many blocks" 4000000 "$t_many"
printf "honest / bspatch rate: %.3f\n" "$(echo "$(rate "$new_size" "$t_honest") / $(rate "$new_size" "$t_ref")" | bc -l)"
printf "hostile one edge / honest rate: %.3f\n" "$(echo "$(rate 4000000 "$t_edge") / $(rate "$new_size" "$t_honest")" | bc -l)"
printf "hostile many blocks: %.3f s until refused, %.1f x the honest delta's time\n" "$t_many" "$(echo "$t_many / $t_honest" | bc -l)"
