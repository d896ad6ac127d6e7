#!/usr/bin/env bash
# Load test of the local server: runs the staged program in a temporary
# program folder on a free port and drives it with wrk.
#
#   bench/load.sh [program-folder] [seconds] [connections]
#
# program-folder defaults to build/program (the staged binary plus install/).
# For each target (a static picture and a servlet route) it prints the
# requests per second twice: with "Connection: Keep-Alive" (connections are
# reused) and without it (one connection per request, as with browsers that
# spell the header in lower case). It then checks that the server's connection
# count, which the program prints in debug mode whenever it changes, comes
# back to 0, and stops the program. Exit status 0 when it did.
set -euo pipefail

source_dir=$(cd "${1:-build/program}" && pwd)
seconds=${2:-10}
connections=${3:-200}

command -v wrk >/dev/null || { echo "load.sh: wrk is not installed" >&2; exit 2; }
[[ -x $source_dir/dodura ]] || { echo "load.sh: no program in $source_dir" >&2; exit 2; }

work=$(mktemp -d /tmp/dodura_load_XXXXXX)
folder=$work/program
pid=
cleanup() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$folder" "$work/run"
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

echo "dodura on port $port: $connections connections, ${seconds}s per run"
run() {  # name path [header]
  local name=$1 path=$2 header=${3:-}
  local args=(-t2 "-c$connections" "-d${seconds}s" --timeout 10s)
  [[ -n $header ]] && args+=(-H "$header")
  local out
  out=$(wrk "${args[@]}" "http://127.0.0.1:$port$path" 2>&1)
  local rps errors
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  errors=$(grep -E 'Socket errors|Non-2xx' <<<"$out" | tr -s ' ' | paste -sd';' - || true)
  printf '%-32s %12s req/s  %s\n' "$name" "${rps:-?}" "$errors"
}
run "static /image/clock.gif (kept)" /image/clock.gif "Connection: Keep-Alive"
run "static /image/clock.gif (close)" /image/clock.gif
run "servlet /FileServlet (kept)" "/FileServlet?name=index" "Connection: Keep-Alive"
run "servlet /FileServlet (close)" "/FileServlet?name=index"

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
