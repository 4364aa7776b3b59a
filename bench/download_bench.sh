#!/usr/bin/env bash
# Download benchmark: fetches a local mirror shaped like one game version from a
# server on 127.0.0.1, with the launcher's downloader and with common download
# tools, and prints wall time and peak memory side by side.
#
#   bench/download_bench.sh [--scale F] [--delays "0 30"]
#
#   --scale F      share of the full mirror (~3,900 files, ~585 MB); default 1
#   --delays LIST  server delays in milliseconds before each response; 0 stands
#                  for a near server, 30 for a far one
#
# Every delay is measured three ways, one column group each: plain HTTP/1.1,
# HTTPS with HTTP/1.1 and HTTPS with HTTP/2, all with a CA of the benchmark's
# own. Plain HTTP and every delayed case are served by mirror_server; nginx
# serves HTTPS at no delay, and HTTP/2 with a delay as a proxy in front of a
# delaying mirror_server (which speaks HTTP/1.1 only). nginx runs as the current
# user with a configuration of its own in the work folder, on 127.0.0.1 only.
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

usage() { sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; }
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

for tool in aria2c curl python3 /usr/bin/time cmake openssl nginx; do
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

# The benchmark's CA and a certificate for 127.0.0.1 signed by it, made once.
tls=$work/tls
ca=$tls/ca.pem
if [[ ! -f $tls/server.pem ]]; then
  echo "== test CA in $tls"
  rm -rf "$tls"; mkdir -p "$tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Bench test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$tls/ca.key" -out "$ca" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    > "$tls/server.ext"
  openssl x509 -req -in "$tls/server.csr" -CA "$ca" -CAkey "$tls/ca.key" -CAcreateserial \
    -days 3650 -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
fi
tls_opts=(--cert "$tls/server.pem" --key "$tls/server.key")

# Free ports on 127.0.0.1, one a line.
free_ports() {
  python3 -c '
import socket, sys
socks = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in socks: s.bind(("127.0.0.1", 0))
print("\n".join(str(s.getsockname()[1]) for s in socks))' "$1"
}

nginx_pid=
stop_nginx() {
  if [[ -n $nginx_pid ]]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
  fi
}
trap 'stop_server; stop_nginx' EXIT

# Starts nginx serving the mirror over HTTPS: HTTP/1.1 on $h1_port, HTTP/2 on
# $h2_port, and HTTP/2 in front of the mirror_server on port $1 (if given) on
# $proxy_port.
start_nginx() {
  local upstream=${1:-} ng=$work/nginx
  rm -rf "$ng"; mkdir -p "$ng/tmp"
  local ports
  mapfile -t ports < <(free_ports 3)
  h1_port=${ports[0]} h2_port=${ports[1]} proxy_port=${ports[2]}
  local user_line=
  # Run as root, nginx would hand its workers to another user.
  (($(id -u) == 0)) && user_line="user $(id -un);"
  local proxy_server=
  if [[ -n $upstream ]]; then
    proxy_server="
    upstream mirror { server 127.0.0.1:$upstream; keepalive 64; }
    server {
      listen 127.0.0.1:$proxy_port ssl http2;
      location / {
        proxy_pass http://mirror;
        proxy_http_version 1.1;
        proxy_set_header Connection \"\";
        proxy_max_temp_file_size 0;
      }
    }"
  fi
  cat > "$ng/nginx.conf" <<CONF
$user_line
daemon off;
master_process on;
worker_processes auto;
pid $ng/nginx.pid;
error_log $ng/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $ng/tmp/body;
  proxy_temp_path $ng/tmp/proxy;
  fastcgi_temp_path $ng/tmp/fastcgi;
  uwsgi_temp_path $ng/tmp/uwsgi;
  scgi_temp_path $ng/tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_requests 100000;
  http2_max_requests 100000;
  ssl_certificate $tls/server.pem;
  ssl_certificate_key $tls/server.key;
  ssl_protocols TLSv1.2 TLSv1.3;
  ssl_session_cache shared:bench:4m;
  root $mirror/files;
  server { listen 127.0.0.1:$h1_port ssl; }
  server { listen 127.0.0.1:$h2_port ssl http2; }$proxy_server
}
CONF
  nginx -p "$ng" -c "$ng/nginx.conf" 2> "$ng/stderr.txt" &
  nginx_pid=$!
  local p
  for p in "$h1_port" "$h2_port" ${upstream:+"$proxy_port"}; do
    local up=
    for _ in $(seq 100); do
      # Any answer, even an error status, means it listens.
      if [[ $(curl -s -o /dev/null -w '%{http_code}' --cacert "$ca" "https://127.0.0.1:$p/") != 000 ]]; then
        up=1; break
      fi
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.05
    done
    [[ -n $up ]] || { echo "$me: nginx did not start; see $ng/stderr.txt" >&2; exit 1; }
  done
}

declare -A wall rss note
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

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
# One column group per delay and protocol.
protocols=(http h1 h2)
declare -A protocol_label=([http]="HTTP/1.1" [h1]="HTTPS 1.1" [h2]="HTTPS 2")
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

# run_tools CASE BASE-URL: every tool against the server at BASE-URL.
run_tools() {
  local c=$1 base=$2 ca_args=() aria_ca=() curl_ca=()
  if [[ $base == https:* ]]; then
    ca_args=(--ca "$ca") aria_ca=(--ca-certificate="$ca") curl_ca=(--cacert "$ca")
  fi
  echo "== $c"
  write_inputs "$base"
  measure "$c:ours" "$driver_bin" "$list" "$base" "$out" "${ca_args[@]}"
  measure "$c:aria8" aria2c "${aria_opts[@]}" "${aria_ca[@]}" -j 8 -i "$aria_input" -d "$out"
  measure "$c:aria64" aria2c "${aria_opts[@]}" "${aria_ca[@]}" -j 64 -i "$aria_input" -d "$out"
  measure "$c:curl" curl --parallel --parallel-max 50 --create-dirs --fail -sS "${curl_ca[@]}" \
    -K "$curl_config"
  measure "$c:copy" cp -r "$mirror/files/." "$out/"
}

cases=()
for delay in $delays; do
  for proto in "${protocols[@]}"; do cases+=("$proto:$delay"); done
  start_server "$delay"
  run_tools "http:$delay" "http://127.0.0.1:$port"
  if ((delay == 0)); then
    stop_server
    start_nginx
    run_tools "h1:$delay" "https://127.0.0.1:$h1_port"
    run_tools "h2:$delay" "https://127.0.0.1:$h2_port"
  else
    start_nginx "$port"
    run_tools "h2:$delay" "https://127.0.0.1:$proxy_port"
    stop_server
    start_server "$delay" "${tls_opts[@]}"
    run_tools "h1:$delay" "https://127.0.0.1:$port"
  fi
  stop_server
  stop_nginx
done
rm -rf "$out"

# The table: one row per tool, one column group per delay.
mb=$(awk -v b="$expected_bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
echo
echo "Download of $expected_files files, $mb MB (scale $scale_name) from 127.0.0.1;"
echo "files hot in the page cache (it cannot be dropped here). wall = seconds,"
echo "peak = maximum resident set size in MB, x ours = wall time / our wall time."
echo "aria2c fsyncs every file it finishes; the other clients do not; it speaks"
echo "HTTP/1.1 only. HTTPS 2 with a delay goes through nginx in front of mirror_server."
echo "load average before the runs: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-24s' ""
for c in "${cases[@]}"; do printf ' | %-26s' "${protocol_label[${c%%:*}]}, ${c#*:} ms"; done
echo
printf '%-24s' "tool"
for _ in "${cases[@]}"; do printf ' | %7s %8s %9s' "wall" "peak" "x ours"; done
echo
printf '%-24s' "" | tr ' ' '-'
for _ in "${cases[@]}"; do printf -- '-+-%26s' "" | tr ' ' '-'; done
echo
notes=()
for t in "${tools[@]}"; do
  printf '%-24s' "${label[$t]}"
  for c in "${cases[@]}"; do
    k=$c:$t
    w=${wall[$k]:-}
    ours=${wall[$c:ours]:-}
    if [[ -z $w ]]; then
      printf ' | %7s %8s %9s' "n/a" "" ""
    else
      ratio=n/a
      if [[ -n $ours ]] && [[ -z ${note[$c:ours]} ]]; then
        ratio=$(awk -v a="$w" -v b="$ours" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "n/a" }')
      fi
      mark=
      [[ -n ${note[$k]} ]] && mark="*"
      printf ' | %7s %8s %9s' "$w$mark" "${rss[$k]}" "$ratio"
    fi
    [[ -n ${note[$k]} ]] && notes+=("${label[$t]}, ${protocol_label[${c%%:*}]} at ${c#*:} ms: ${note[$k]}")
  done
  echo
done
if ((${#notes[@]})); then
  echo
  for n in "${notes[@]}"; do echo "  $n"; done
fi
