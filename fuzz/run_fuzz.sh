#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan + libFuzzer), writes their
# seed corpora, runs each for FUZZ_SECONDS (60 by default), FUZZ_JOBS at a
# time at low priority, and prints per target executions per second, the
# coverage reached and the crashes found. Exit status 1 when any target
# found one; the inputs are kept under build-fuzz/artifacts/<target>/.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-3}"

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

rm -rf "$build/seeds"
"$build/make_fuzz_seeds" "$build/seeds"
# Sidecars as another writer lays them out (the first byte picks the patch).
if command -v exiftool >/dev/null; then
  xmp="$build/seeds/xmp_sidecar"
  exiftool -q -o "$xmp/other.tmp" -XMP-xmp:Rating=3 -XMP-xmp:Label=Red -XMP-dc:Subject=a -XMP-dc:Subject=b \
    -XMP-dc:Title=T -XMP-crs:Exposure2012=+0.5 "$build/seeds/jpeg/colour.jpg"
  { printf '\xff'; cat "$xmp/other.tmp"; } >"$xmp/other.xmp"
  { printf '\x01'; cat "$xmp/other.tmp"; } >"$xmp/other_plain.xmp"
  rm -f "$xmp/other.tmp"
fi

targets=()
for bin in "$build"/*_fuzz; do targets+=("$(basename "$bin" _fuzz)"); done

run_one() { # target
  local t="$1"
  local corpus="$build/corpus/$t" artifacts="$build/artifacts/$t"
  rm -rf "$artifacts"  # the last run's findings are in its log
  mkdir -p "$corpus" "$artifacts"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024
              -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -f "$root/fuzz/dicts/$t.dict" ] && args+=(-dict="$root/fuzz/dicts/$t.dict")
  # The stdio host's writer thread frees each answer after the input is done,
  # which the per-input leak check would rescan the heap for every time.
  [ "$t" = call_line ] && args+=(-detect_leaks=0)
  # The growing corpus comes first: libFuzzer adds what it finds there.
  nice -n 15 "$build/${t}_fuzz" "${args[@]}" "$corpus" "$build/seeds/$t" >"$build/logs/$t.log" 2>&1 || true
}
export -f run_one
export build seconds root

rm -rf "$build/logs"
mkdir -p "$build/logs"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '%-16s %10s %8s %8s %8s\n' target exec/s cov features crashes
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  execs="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  cov="$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)"
  ft="$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)"
  found="$(find "$build/artifacts/$t" -type f | wc -l)"
  if grep -qE 'ERROR: (AddressSanitizer|libFuzzer)|runtime error:' "$log"; then found=$((found > 0 ? found : 1)); fi
  [ "$found" -eq 0 ] || status=1
  printf '%-16s %10s %8s %8s %8s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$found"
done
[ "$status" -eq 0 ] || echo "fuzz: crashes found: see $build/logs and $build/artifacts"
exit "$status"
