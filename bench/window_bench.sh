#!/usr/bin/env bash
# bench/window_bench.sh [--runs N]
# Under a private Xvfb display: the time from process start to the first drawn
# frame (median of N runs, default 5) and the resident memory after 5 seconds idle,
# for the launcher in launcher mode and for a bare window of the same toolkit (the
# floor). Builds both first. Prints a table.
set -euo pipefail
me=window_bench
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ALMAROQ_BUILD_DIR:-$root/build}
runs=5
while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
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

# Starts "$@", waits for its first frame; sets $child and $ms.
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
      return 0
    fi
    sleep 0.002
  done
  echo "$me: no first frame from $1" >&2
  exit 1
}

stop_child() { kill "$child" 2>/dev/null || true; wait "$child" 2>/dev/null || true; child=; }

measure() {
  local name=$1; shift
  local times=() rss
  for ((i = 0; i < runs; i++)); do
    first_frame "$@"
    times+=("$ms")
    if ((i == runs - 1)); then
      sleep 5
      rss=$(awk '/^VmRSS/ {print $2}' "/proc/$child/status")
    fi
    stop_child
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  printf '| %-28s | %8s ms | %8.1f MB |\n' "$name" "$median" "$(echo "$rss / 1024" | bc -l)"
}

printf '| %-28s | %11s | %11s |\n' "program" "first frame" "idle RSS"
printf '|%s|%s|%s|\n' "------------------------------" "-------------" "-------------"
measure "launcher (launcher mode)" "$build/launcher/almaroq_launcher"
measure "bare window (floor)" "$build/bench/bare_window"
