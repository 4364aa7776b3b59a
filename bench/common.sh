# Shared by the benchmark scripts: the local mirror server and the input files of
# the peer download tools. Sourced after these are set: me (the script's name for
# messages), server_bin, mirror, work, list, out, aria_input, curl_config.

server_pid=
stop_server() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
trap stop_server EXIT

# Starts mirror_server with the given delay (and any further options of the
# server, such as --cert and --key) and sets $port.
start_server() {
  local delay=$1 port_file=$work/port
  shift
  rm -f "$port_file"
  "$server_bin" --dir "$mirror/files" --port 0 --delay-ms "$delay" "$@" > "$port_file" &
  server_pid=$!
  port=
  for _ in $(seq 100); do
    port=$(head -n1 "$port_file" 2>/dev/null || true)
    [[ -n $port ]] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$me: mirror_server did not start" >&2
  exit 1
}

# Input files of the download tools, for the server at $base.
write_inputs() {
  local base=$1
  awk -F'\t' -v base="$base" '!/^#/ && NF { print base "/" $1; print "  out=" $2 }' \
    "$list" > "$aria_input"
  awk -F'\t' -v base="$base" -v out="$out" '!/^#/ && NF {
      printf "url = \"%s/%s\"\noutput = \"%s/%s\"\n", base, $1, out, $2 }' \
    "$list" > "$curl_config"
}
