#!/usr/bin/env bash
# Synchronisation benchmark: brings an instance shaped like one game version up
# to date from a local mirror on 127.0.0.1 with the launcher's synchronisation
# job, and does the same work with common tools, side by side:
#   full sync from an empty folder   ours | aria2c -j 64 | curl --parallel-max 50
#   re-check of the complete folder  ours | a plain read of the same files with
#                                    nproc threads (no hashing: the floor) |
#                                    sha1sum -c over them, in parallel
#                                    (xargs -P nproc)
#
#   bench/sync_bench.sh [--scale F] [--delays "0 30"] [--runs N]
#
#   --scale F      share of the full mirror (~3,900 files, ~585 MB); default 1
#   --delays LIST  server delays in milliseconds before each response, one full
#                  sync group each; 0 stands for a near server, 30 for a far one.
#                  The re-checks send no request; they run at the first delay only.
#   --runs N       runs of every measurement; the table shows the median wall time
#                  and the largest peak; default 1
#
# Environment: ALMAROQ_BUILD_DIR (build folder, default build/), ALMAROQ_BENCH_DIR
# (mirror and data folders, default /tmp/almaroq-bench; the mirror is shared with
# download_bench.sh).
#
# The mirror files and the synchronised files are hot in the page cache for every
# run (the cache cannot be dropped here), so the runs measure the network, the
# hashing and the client side, not the disk.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ALMAROQ_BUILD_DIR:-$root/build}
work=${ALMAROQ_BENCH_DIR:-/tmp/almaroq-bench}
scale=1
delays="0 30"
runs=1

usage() { sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; }
while (($#)); do
  case $1 in
    --scale) scale=${2:?--scale needs a value}; shift 2 ;;
    --delays) delays=${2:?--delays needs a value}; shift 2 ;;
    --runs) runs=${2:?--runs needs a value}; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "sync_bench.sh: unknown argument: $1" >&2; usage >&2; exit 1 ;;
  esac
done
[[ $scale =~ ^[0-9]*\.?[0-9]+$ ]] || { echo "sync_bench.sh: bad --scale: $scale" >&2; exit 1; }
for d in $delays; do
  [[ $d =~ ^[0-9]+$ ]] || { echo "sync_bench.sh: bad delay: $d" >&2; exit 1; }
done
[[ -n ${delays// /} ]] || { echo "sync_bench.sh: --delays is empty" >&2; exit 1; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "sync_bench.sh: bad --runs: $runs" >&2; exit 1; }

for tool in aria2c curl python3 sha1sum xargs split /usr/bin/time cmake; do
  command -v "$tool" >/dev/null || {
    echo "sync_bench.sh: $tool is missing; run scripts/install-deps" >&2; exit 1; }
done

# Loopback traffic never goes through a proxy.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

echo "== building mirror_server and sync_bench in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${ALMAROQ_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" --target mirror_server sync_bench >/dev/null
server_bin=$build/bench/mirror_server
driver_bin=$build/bench/sync_bench

scale_name=$(printf '%g' "$scale")
mirror=$work/mirror-$scale_name
out=$work/sync-data
mkdir -p "$work"
echo "== mirror at scale $scale_name"
python3 "$root/bench/make_mirror.py" --out "$mirror" --scale "$scale"
list=$mirror/list.tsv
read -r expected_files expected_bytes < "$mirror/summary.txt"
jobs=$(nproc)

# Check lists for sha1sum -c, relative to the data folder, split round-robin into
# a few chunks per processor so that xargs can run them in parallel:
#   all      every file of the instance
#   checked  the files the job hashes without "Overwrite optional files": all but
#            the asset objects, which then count as up to date when they exist
checks=$work/sync-checks
rm -rf "$checks"; mkdir -p "$checks/all" "$checks/checked"
awk -F'\t' '!/^#/ && NF { print $3 "  " $2 }' "$list" > "$checks/all.sha1"
grep -v '  assets/objects/' "$checks/all.sha1" > "$checks/checked.sha1"
for set in all checked; do
  lines=$(wc -l < "$checks/$set.sha1")
  chunks=$((jobs * 4 < lines ? jobs * 4 : lines))
  split -n "r/$chunks" -d -a 3 "$checks/$set.sha1" "$checks/$set/part-"
  find "$checks/$set" -type f -size +0 | sort > "$checks/$set.chunks"
done
checked_files=$(wc -l < "$checks/checked.sha1")

me=sync_bench.sh
aria_input=$work/sync-aria2-input.txt
curl_config=$work/sync-curl-config.txt
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

# sha1sum -c over the chunks of one check set, in parallel, inside the data folder.
sha1_check() {
  env -C "$out" xargs -a "$checks/$1.chunks" -P "$jobs" -n 1 sha1sum -c --quiet
}

declare -A walls jobs rss note
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# run_timed KEY COMMAND...: runs the command under /usr/bin/time and records wall
# time, peak resident memory and a note when it failed (the first failure of the
# key's runs stays).
run_timed() {
  local key=$1; shift
  local tf=$work/sync-time.txt log=$work/sync-log-${key//[^a-z0-9]/_}.txt
  sync  # the previous run's dirty pages are not written back during this one
  local start end rc=0 peak
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$tf" "$@" > "$log" 2>&1 || rc=$?
  end=$(date +%s.%N)
  walls[$key]+="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }') "
  peak=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$tf")
  rss[$key]=$(awk -v a="${rss[$key]:-0}" -v b="$peak" 'BEGIN { printf "%.1f", (a > b ? a : b) }')
  if ((rc != 0)) && [[ -z ${note[$key]:-} ]]; then note[$key]="exit $rc, see $log"; fi
  # Our driver also says how long the work itself took, without the process start.
  local job
  job=$(grep -o ' in [0-9.]* s$' "$log" | awk '{ print $2 }' | tail -n 1 || true)
  [[ -n $job ]] && jobs[$key]+="$job "
  last_log=$log
}

# The median of a list of times, or nothing for an empty list.
median_of() {
  # shellcheck disable=SC2086
  [[ -n ${1// /} ]] && printf '%s\n' $1 | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
median_wall() { median_of "${walls[$1]:-}"; }
median_job() { median_of "${jobs[$1]:-}"; }

# Checks, untimed, that the data folder holds exactly the instance's files with
# the right contents; notes the run otherwise. The lock file that our job keeps
# beside the instance's metadata is no file of the instance.
verify_full() {
  local key=$1 got
  [[ -z ${note[$key]:-} ]] || return 0
  got=$(find "$out" -type f ! -path "$out/versions_extra/bench.lock" -printf '%s\n' |
    awk '{ n++; s += $1 } END { print n + 0, s + 0 }')
  if [[ $got != "$expected_files $expected_bytes" ]]; then
    note[$key]="incomplete: $got of $expected_files $expected_bytes, see $last_log"
  elif ! sha1_check all > "$work/sync-verify.txt" 2>&1; then
    note[$key]="wrong contents, see $work/sync-verify.txt"
  fi
}

# Full syncs into an emptied data folder.
measure_full() {
  local key=$1 r; shift
  for ((r = 0; r < runs; r++)); do
    rm -rf "$out"; mkdir -p "$out"
    run_timed "$key" "$@"
    verify_full "$key"
  done
}

# A re-check of the complete data folder; `fetched` says how many files our job
# fetched (it must be none).
measure_recheck() {
  local key=$1 r; shift
  for ((r = 0; r < runs; r++)); do
    run_timed "$key" "$@"
    if [[ -z ${note[$key]:-} ]] && [[ $key == *:ours ]] && ! grep -q 'fetched 0 files' "$last_log"; then
      note[$key]="fetched files, see $last_log"
    fi
  done
}

aria_opts=(--quiet=true --allow-overwrite=true --auto-file-renaming=false
           --file-allocation=none --console-log-level=error --auto-save-interval=0)

first_delay=
for delay in $delays; do
  echo "== full sync, server delay $delay ms"
  start_server "$delay"
  base=http://127.0.0.1:$port
  write_inputs "$base"
  measure_full "full$delay:ours" "$driver_bin" "$mirror" "$base" "$out"
  measure_full "full$delay:aria64" aria2c "${aria_opts[@]}" -j 64 -i "$aria_input" -d "$out"
  measure_full "full$delay:curl" curl --parallel --parallel-max 50 --create-dirs --fail -sS \
    -K "$curl_config"
  if [[ -z $first_delay ]]; then
    first_delay=$delay
    echo "== re-check of the complete instance"
    # Our own full sync lays the instance out, as it will be re-checked.
    rm -rf "$out"; mkdir -p "$out"
    "$driver_bin" "$mirror" "$base" "$out" > "$work/sync-log-populate.txt" 2>&1 || {
      echo "sync_bench.sh: the sync that lays out the instance failed, see $work/sync-log-populate.txt" >&2
      exit 1; }
    measure_recheck "check:ours" "$driver_bin" "$mirror" "$base" "$out"
    measure_recheck "check:read" "$driver_bin" --plain-read "$mirror" "$out"
    measure_recheck "check:sha1" env -C "$out" xargs -a "$checks/checked.chunks" -P "$jobs" -n 1 \
      sha1sum -c --quiet
    measure_recheck "force:ours" "$driver_bin" "$mirror" "$base" "$out" --overwrite
    measure_recheck "force:read" "$driver_bin" --plain-read "$mirror" "$out" --overwrite
    measure_recheck "force:sha1" env -C "$out" xargs -a "$checks/all.chunks" -P "$jobs" -n 1 \
      sha1sum -c --quiet
  fi
  stop_server
done
rm -rf "$out"

# The table: one group of rows per task, our job first in each.
mb=$(awk -v b="$expected_bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
echo
echo "Synchronisation of one instance: $expected_files files, $mb MB (scale $scale_name),"
echo "from 127.0.0.1; $jobs processors; files hot in the page cache (it cannot be"
echo "dropped here). wall = seconds (median of $runs run(s)), peak = maximum resident"
echo "set size in MB (for xargs: of its largest single process), x ours = wall time /"
echo "our wall time."
echo "Our full sync checks the SHA-1 of the jar, libraries, authlib-injector and index"
echo "as they stream, asset objects not (they are hashed only with \"Overwrite optional"
echo "files\"); aria2c and curl check nothing, and aria2c fsyncs every file it finishes."
echo "A re-check without that choice hashes the $checked_files files that are not asset"
echo "objects and only looks for the objects; with it (--overwrite) it hashes all."
echo "The plain read reads the files that the re-check hashes and looks up the rest,"
echo "with $jobs threads and nothing else: no re-check can take less."
echo "job = the seconds that our driver measures around the work itself (the job or"
echo "the read), without starting the process, which costs a few hundredths of a"
echo "second for a program linked like the launcher and more on a busy machine."
echo "load average before the runs: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-30s | %-38s | %7s %8s %8s %7s\n' "task" "tool" "wall" "peak" "x ours" "job"
printf '%s\n' "$(printf '%-30s-+-%-38s-+-%34s' "" "" "" | tr ' ' '-')"
notes=()
row() {
  local task=$1 key=$2 tool=$3 ours_key=$4
  local w ours ratio=n/a mark=
  w=$(median_wall "$key")
  ours=$(median_wall "$ours_key")
  if [[ -n $w ]] && [[ -n $ours ]] && [[ -z ${note[$ours_key]:-} ]]; then
    ratio=$(awk -v a="$w" -v b="$ours" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "n/a" }')
  fi
  [[ -n ${note[$key]:-} ]] && { mark="*"; notes+=("$tool, $task: ${note[$key]}"); }
  printf '%-30s | %-38s | %7s %8s %8s %7s\n' "$task" "$tool" "${w:-n/a}$mark" "${rss[$key]:-}" "$ratio" \
    "$(median_job "$key")"
}
for delay in $delays; do
  row "full sync, delay $delay ms" "full$delay:ours" "ours (sync_instance_files)" "full$delay:ours"
  row "" "full$delay:aria64" "aria2c -j 64" "full$delay:ours"
  row "" "full$delay:curl" "curl --parallel --parallel-max 50" "full$delay:ours"
done
row "re-check, up to date" "check:ours" "ours (sync_instance_files)" "check:ours"
row "" "check:read" "plain read, $jobs threads" "check:ours"
row "" "check:sha1" "sha1sum -c, xargs -P $jobs ($checked_files files)" "check:ours"
row "re-check, overwrite optional" "force:ours" "ours (sync_instance_files --overwrite)" "force:ours"
row "" "force:read" "plain read, $jobs threads (all files)" "force:ours"
row "" "force:sha1" "sha1sum -c, xargs -P $jobs ($expected_files files)" "force:ours"
for task in check force; do
  ours=$(median_job "$task:ours") read=$(median_job "$task:read")
  if [[ -n $ours && -n $read ]]; then
    awk -v o="$ours" -v r="$read" -v t="$task" 'BEGIN {
      if (r > 0) printf "%s: our job takes %.2f times the plain read (job times)\n",
        t == "check" ? "re-check, up to date" : "re-check, overwrite optional", o / r }'
  fi
done
if ((${#notes[@]})); then
  echo
  for n in "${notes[@]}"; do echo "  $n"; done
fi
