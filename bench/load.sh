#!/usr/bin/env bash
# Load test of the local server beside nginx: runs the staged program in a
# temporary program folder on a free port, serves the same folder with nginx
# (one worker, Debian's package) on another, and drives both with wrk.
#
#   bench/load.sh [program-folder] [seconds] [connections]
#
# program-folder defaults to build/program (the staged binary plus install/).
# Browsers spell the header "Connection: keep-alive"; every run sends it so.
# Printed: requests per second of nginx on a static picture, of the program on
# the same picture and on its entry page, each program figure as a fraction of
# nginx's, and the same two program routes without keep-alive (one connection
# per request). It then checks that the server's connection count, which the
# program prints in debug mode whenever it changes, comes back to 0, and stops
# the program. Exit status 0 when it did.
set -euo pipefail

source_dir=$(cd "${1:-build/program}" && pwd)
seconds=${2:-10}
connections=${3:-200}

command -v wrk >/dev/null || { echo "load.sh: wrk is not installed" >&2; exit 2; }
[[ -x $source_dir/dodura ]] || { echo "load.sh: no program in $source_dir" >&2; exit 2; }

work=$(mktemp -d /tmp/dodura_load_XXXXXX)
folder=$work/program
pid=
nginx_pid=
cleanup() {
  if [[ -n $nginx_pid ]]; then kill -TERM "$nginx_pid" 2>/dev/null || true; fi
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$folder" "$work/run"
# nginx workers run as another user when started by root: they must read the folder.
chmod 755 "$work"
chmod 700 "$work/run"
# The program and its installed files, without anyone's settings or logs.
(cd "$source_dir" && find . -type f \
   ! -name 'dodura.properties' ! -name 'qorb.properties' ! -name '*Log' \
   ! -name '*Log.1' -print0) |
  (cd "$source_dir" && xargs -0 cp --parents -t "$folder")

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])')
printf 'port=%s\nbrowser=/bin/true\n' "$port" >"$folder/dodura.properties"
printf 'debug.writer=on\n' >"$folder/qorb.properties"

(cd "$folder" && XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config \
   exec ./dodura >"$work/stdout.txt" 2>"$work/stderr.txt") &
pid=$!

for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  kill -0 "$pid" 2>/dev/null || { echo "load.sh: the program ended:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  sleep 0.1
done

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])'
}
nginx_port=
if command -v nginx >/dev/null; then
  nginx_port=$(free_port)
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 1000000;
  types { image/gif gif; text/html html; }
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$nginx_port; root $folder; }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>"$work/nginx/stderr.txt" &
  nginx_pid=$!
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null; then break; fi
    sleep 0.1
  done
else
  echo "load.sh: nginx is not installed; the program runs alone" >&2
fi

echo "dodura on port $port, nginx on ${nginx_port:-none}: $connections connections, ${seconds}s per run"
rate() {  # port path [header] -> requests per second
  local args=(-t2 "-c$connections" "-d${seconds}s" --timeout 10s)
  [[ -n ${3:-} ]] && args+=(-H "$3")
  local out
  out=$(wrk "${args[@]}" "http://127.0.0.1:$1$2" 2>&1)
  local errors
  errors=$(grep -E 'Socket errors|Non-2xx' <<<"$out" | tr -s ' ' | paste -sd';' - || true)
  [[ -n $errors ]] && echo "  ($errors)" >&2
  awk '/^Requests\/sec:/ {print $2}' <<<"$out"
}
show() {  # name rate [reference]
  if [[ -n ${3:-} && -n $2 ]]; then
    printf '%-36s %12s req/s  %5.2f of nginx\n' "$1" "$2" \
      "$(awk -v a="$2" -v b="$3" 'BEGIN {print a / b}')"
  else
    printf '%-36s %12s req/s\n' "$1" "${2:-?}"
  fi
}
kept="Connection: keep-alive"
reference=
if [[ -n $nginx_port ]]; then
  reference=$(rate "$nginx_port" /image/clock.gif "$kept")
  show "nginx static /image/clock.gif" "$reference"
fi
show "dodura static /image/clock.gif" "$(rate "$port" /image/clock.gif "$kept")" "$reference"
show "dodura entry page /yahoo" "$(rate "$port" /yahoo "$kept")" "$reference"
show "dodura static, no keep-alive" "$(rate "$port" /image/clock.gif)"
show "dodura entry page, no keep-alive" "$(rate "$port" /yahoo)"

# The start thread prints the current-connection count once a second when it
# has changed; the last such line must come back to 0.
last=
for _ in $(seq 30); do
  last=$(grep -E '^[0-9]+$' "$work/stdout.txt" | tail -n 1 || true)
  [[ $last == 0 ]] && break
  sleep 0.5
done
peak=$(grep -E '^[0-9]+$' "$work/stdout.txt" | sort -n | tail -n 1 || true)
echo "connections: peak ${peak:-?}, now ${last:-?}"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
echo "program ended with status $status"
[[ $last == 0 && $status == 0 ]]
