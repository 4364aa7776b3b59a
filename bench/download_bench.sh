#!/usr/bin/env bash
# Download benchmark: fetches a local mirror shaped like one game version from a
# server on 127.0.0.1, with the launcher's downloader and with common download
# tools, and prints wall time and peak memory side by side.
#
#   bench/download_bench.sh [--scale F] [--delays "0 30"]
#
#   --scale F      share of the full mirror (~3,900 files, ~585 MB); default 1
#   --delays LIST  server delays in milliseconds before each response, one column
#                  group each; 0 stands for a near server, 30 for a far one
#
# Environment: ALMAROQ_BUILD_DIR (build folder, default build/), ALMAROQ_BENCH_DIR
# (mirror and download folders, default /tmp/almaroq-bench).
#
# The mirror files are hot in the page cache for every run (the cache cannot be
# dropped here), so the runs measure the network and client side, not the disk.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ALMAROQ_BUILD_DIR:-$root/build}
work=${ALMAROQ_BENCH_DIR:-/tmp/almaroq-bench}
scale=1
delays="0 30"

usage() { sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; }
while (($#)); do
  case $1 in
    --scale) scale=${2:?--scale needs a value}; shift 2 ;;
    --delays) delays=${2:?--delays needs a value}; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "download_bench.sh: unknown argument: $1" >&2; usage >&2; exit 1 ;;
  esac
done
[[ $scale =~ ^[0-9]*\.?[0-9]+$ ]] || { echo "download_bench.sh: bad --scale: $scale" >&2; exit 1; }
for d in $delays; do
  [[ $d =~ ^[0-9]+$ ]] || { echo "download_bench.sh: bad delay: $d" >&2; exit 1; }
done

for tool in aria2c curl python3 /usr/bin/time cmake; do
  command -v "$tool" >/dev/null || {
    echo "download_bench.sh: $tool is missing; run scripts/install-deps" >&2; exit 1; }
done

# Loopback traffic never goes through a proxy.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

echo "== building mirror_server and download_bench in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${ALMAROQ_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" --target mirror_server download_bench >/dev/null
server_bin=$build/bench/mirror_server
driver_bin=$build/bench/download_bench

scale_name=$(printf '%g' "$scale")
mirror=$work/mirror-$scale_name
out=$work/out
mkdir -p "$work"
echo "== mirror at scale $scale_name"
python3 "$root/bench/make_mirror.py" --out "$mirror" --scale "$scale"
list=$mirror/list.tsv
read -r expected_files expected_bytes < "$mirror/summary.txt"

me=download_bench.sh
aria_input=$work/aria2-input.txt
curl_config=$work/curl-config.txt
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

declare -A wall rss note

# measure KEY COMMAND...: runs the command into an empty $out under /usr/bin/time
# and records wall time, peak resident memory and whether all files arrived.
measure() {
  local key=$1; shift
  local tf=$work/time.txt log=$work/log-${key//[^a-z0-9]/_}.txt
  rm -rf "$out"; mkdir -p "$out"
  sync  # the previous run's dirty pages are not written back during this one
  local start end rc=0
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$tf" "$@" > "$log" 2>&1 || rc=$?
  end=$(date +%s.%N)
  rss[$key]=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$tf")
  if ((rc == 2)) && grep -q "downloader not available yet" "$log"; then
    wall[$key]=; note[$key]="not available"; return
  fi
  wall[$key]=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')
  local got
  got=$(find "$out" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { print n + 0, s + 0 }')
  if ((rc != 0)); then
    note[$key]="exit $rc, see $log"
  elif [[ $got != "$expected_files $expected_bytes" ]]; then
    note[$key]="incomplete: $got of $expected_files $expected_bytes, see $log"
  else
    note[$key]=
  fi
}

tools=(ours aria8 aria64 curl copy)
declare -A label=(
  [ours]="ours (download_bench)"
  [aria8]="aria2c -j 8"
  [aria64]="aria2c -j 64"
  [curl]="curl --parallel-max 50"
  [copy]="local copy (cp -r)"
)
# aria2c saves a resume control file for every running download about once a
# second, each with an fsync; on a real disk that made its times swing several
# fold between runs. Resuming plays no part here, so the saving is off. aria2c
# still fsyncs every finished file, which no other client here does.
aria_opts=(--quiet=true --allow-overwrite=true --auto-file-renaming=false
           --file-allocation=none --console-log-level=error --auto-save-interval=0)

for delay in $delays; do
  echo "== server delay $delay ms"
  start_server "$delay"
  base=http://127.0.0.1:$port
  write_inputs "$base"
  measure "$delay:ours" "$driver_bin" "$list" "$base" "$out"
  measure "$delay:aria8" aria2c "${aria_opts[@]}" -j 8 -i "$aria_input" -d "$out"
  measure "$delay:aria64" aria2c "${aria_opts[@]}" -j 64 -i "$aria_input" -d "$out"
  measure "$delay:curl" curl --parallel --parallel-max 50 --create-dirs --fail -sS \
    -K "$curl_config"
  measure "$delay:copy" cp -r "$mirror/files/." "$out/"
  stop_server
done
rm -rf "$out"

# The table: one row per tool, one column group per delay.
mb=$(awk -v b="$expected_bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
echo
echo "Download of $expected_files files, $mb MB (scale $scale_name) from 127.0.0.1;"
echo "files hot in the page cache (it cannot be dropped here). wall = seconds,"
echo "peak = maximum resident set size in MB, x ours = wall time / our wall time."
echo "aria2c fsyncs every file it finishes; the other clients do not."
echo
printf '%-24s' ""
for delay in $delays; do printf ' | %-26s' "server delay $delay ms"; done
echo
printf '%-24s' "tool"
for _ in $delays; do printf ' | %7s %8s %9s' "wall" "peak" "x ours"; done
echo
printf '%-24s' "" | tr ' ' '-'
for _ in $delays; do printf -- '-+-%26s' "" | tr ' ' '-'; done
echo
notes=()
for t in "${tools[@]}"; do
  printf '%-24s' "${label[$t]}"
  for delay in $delays; do
    k=$delay:$t
    w=${wall[$k]:-}
    ours=${wall[$delay:ours]:-}
    if [[ -z $w ]]; then
      printf ' | %7s %8s %9s' "n/a" "" ""
    else
      ratio=n/a
      if [[ -n $ours ]] && [[ -z ${note[$delay:ours]} ]]; then
        ratio=$(awk -v a="$w" -v b="$ours" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "n/a" }')
      fi
      mark=
      [[ -n ${note[$k]} ]] && mark="*"
      printf ' | %7s %8s %9s' "$w$mark" "${rss[$k]}" "$ratio"
    fi
    [[ -n ${note[$k]} ]] && notes+=("${label[$t]} at $delay ms: ${note[$k]}")
  done
  echo
done
if ((${#notes[@]})); then
  echo
  for n in "${notes[@]}"; do echo "  $n"; done
fi
