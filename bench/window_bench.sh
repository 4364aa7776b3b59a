#!/usr/bin/env bash
# bench/window_bench.sh [--runs N] [--idle-runs K] [--idle-seconds S]
# Under a private Xvfb display: the time from process start to the first drawn
# frame and the processor time spent by then (medians of N runs, default 5; the
# processor time is less disturbed by the machine's load), and, after 5 seconds
# of rest, the processor
# time and context switches over S idle seconds (default 10) and the resident
# memory (medians of the last K runs, default 1), for the launcher in launcher mode
# and for a bare window of the same toolkit (the floor). Builds both first. Prints
# a table and the machine's load, which disturbs the times.
set -euo pipefail
me=window_bench
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ALMAROQ_BUILD_DIR:-$root/build}
runs=5
idle_runs=1
idle_seconds=10
while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --idle-runs) idle_runs=$2; shift 2 ;;
    --idle-seconds) idle_seconds=$2; shift 2 ;;
    *) echo "$me: unknown argument $1" >&2; exit 2 ;;
  esac
done
cmake --build "$build" --target almaroq_launcher bare_window >/dev/null
work=$(mktemp -d)
xvfb_pid=
child=
cleanup() {
  [[ -n $child ]] && kill "$child" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "$me: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export XDG_DATA_HOME=$work/data ALMAROQ_DEVELOPMENT_RUN=1 ALMAROQ_LOG=launcher::window=debug

# Processor ticks (user and system) of every thread of $child so far.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$child/stat"; }

# Starts "$@", waits for its first frame; sets $child, $ms and $cpu_ms.
first_frame() {
  local err=$work/stderr start now
  : >"$err"
  start=$(date +%s%N)
  "$@" 2>"$err" &
  child=$!
  for _ in $(seq 10000); do
    if grep -q "First frame drawn" "$err"; then
      now=$(date +%s%N)
      ms=$(((now - start) / 1000000))
      cpu_ms=$(($(cpu_ticks) * 1000 / $(getconf CLK_TCK)))
      return 0
    fi
    sleep 0.002
  done
  echo "$me: no first frame from $1" >&2
  exit 1
}

stop_child() { kill "$child" 2>/dev/null || true; wait "$child" 2>/dev/null || true; child=; }

# Context switches (voluntary and not) of every thread of $child so far.
switches() {
  cat /proc/"$child"/task/*/status 2>/dev/null |
    awk '/^(non)?voluntary_ctxt_switches/ {n += $2} END {print n + 0}'
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {
  local name=$1; shift
  local times=() starts=() cpus=() rates=() rsses=() hz
  hz=$(getconf CLK_TCK)
  for ((i = 0; i < runs; i++)); do
    first_frame "$@"
    times+=("$ms")
    starts+=("$cpu_ms")
    if ((i >= runs - idle_runs)); then
      sleep 5
      local t0 s0 w0 t1 s1 w1
      t0=$(cpu_ticks) s0=$(switches) w0=$(date +%s%N)
      sleep "$idle_seconds"
      t1=$(cpu_ticks) s1=$(switches) w1=$(date +%s%N)
      cpus+=("$(echo "($t1 - $t0) * 100 / $hz * 1000000000 / ($w1 - $w0)" | bc -l)")
      rates+=("$(echo "($s1 - $s0) * 1000000000 / ($w1 - $w0)" | bc -l)")
      rsses+=("$(awk '/^VmRSS/ {print $2}' "/proc/$child/status")")
    fi
    stop_child
  done
  printf '| %-28s | %8s ms | %8s ms | %8.1f MB | %7.2f %% | %9.1f |\n' "$name" \
    "$(printf '%s\n' "${times[@]}" | median)" \
    "$(printf '%s\n' "${starts[@]}" | median)" \
    "$(echo "$(printf '%s\n' "${rsses[@]}" | median) / 1024" | bc -l)" \
    "$(printf '%s\n' "${cpus[@]}" | median)" \
    "$(printf '%s\n' "${rates[@]}" | median)"
}

printf '| %-28s | %11s | %11s | %11s | %9s | %9s |\n' "program" "first frame" "CPU by then" "idle RSS" \
  "idle CPU" "switch/s"
printf '|%s|%s|%s|%s|%s|%s|\n' "------------------------------" "-------------" "-------------" "-------------" \
  "-----------" "-----------"
measure "launcher (launcher mode)" "$build/launcher/almaroq_launcher"
measure "bare window (floor)" "$build/bench/bare_window"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $runs runs, idle over ${idle_seconds} s in the last $idle_runs"
