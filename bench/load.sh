#!/usr/bin/env bash
# Load test of the local server beside nginx: runs the staged program in a
# temporary program folder on a free port, serves the same folder with nginx
# (one worker, Debian's package) on another, and drives both with wrk.
#
#   bench/load.sh [program-folder] [seconds] [connections]
#   bench/load.sh --proxy [program-folder] [requests] [connections]
#
# program-folder defaults to build/program (the staged binary plus install/).
# Browsers spell the header "Connection: keep-alive"; every run sends it so.
# Printed: requests per second of nginx on a static picture, of the program on
# the same picture and on its entry page, each program figure as a fraction of
# nginx's, and the same two program routes without keep-alive (one connection
# per request). It then checks that the server's connection count, which the
# program prints in debug mode whenever it changes, comes back to 0, and stops
# the program. Exit status 0 when it did.
#
# With --proxy, pages are read through the proxy view instead
# (/ProxyServlet?engine=technorati&key=news&url=...) from an nginx origin
# that serves a corpus page in place (PROXY_PAGE, default
# daringfireball-1.html, from DODURA_CORPUS_DIR/pages, default
# ../shared/corpus beside the source folder). Two rounds of `requests`
# (default 100000) over `connections` (default 1000) keep-alive connections.
# Printed for each round: requests answered, socket errors, non-2xx answers
# and short answers (less than half the first one), requests per second, and the program's threads and resident memory
# (/proc/<pid>/status Threads and VmRSS) before the load and once its
# connections have closed. Exit status 0 when no request failed, the threads
# came back to their idle count after each round, and the second round added
# less than PROXY_RSS_SLACK_KB (default 16384) of resident memory.
set -euo pipefail

proxy=
if [[ ${1:-} == --proxy ]]; then proxy=1; shift; fi
here=$(cd "$(dirname "$0")/.." && pwd)
source_dir=$(cd "${1:-build/program}" && pwd)
if [[ -n $proxy ]]; then
  requests=${2:-100000}
  connections=${3:-1000}
  corpus=${DODURA_CORPUS_DIR:-$here/../shared/corpus}
  proxy_page=${PROXY_PAGE:-daringfireball-1.html}
  pages_dir=$(cd "$corpus/pages" && pwd)
  [[ -r $pages_dir/$proxy_page ]] || { echo "load.sh: no page $pages_dir/$proxy_page" >&2; exit 2; }
else
  seconds=${2:-10}
  connections=${3:-200}
fi
# One thread per connection on each side: room for them all.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

command -v wrk >/dev/null || { echo "load.sh: wrk is not installed" >&2; exit 2; }
[[ -x $source_dir/dodura ]] || { echo "load.sh: no program in $source_dir" >&2; exit 2; }

work=$(mktemp -d /tmp/dodura_load_XXXXXX)
folder=$work/program
pid=
nginx_pid=
wrk_pid=
cleanup() {
  if [[ -n $wrk_pid ]]; then kill -TERM "$wrk_pid" 2>/dev/null || true; fi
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

kept="Connection: keep-alive"
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])'
}
nginx_port=
if command -v nginx >/dev/null; then
  nginx_port=$(free_port)
  nginx_root=$folder
  [[ -z $proxy ]] || nginx_root=$pages_dir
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
  server { listen 127.0.0.1:$nginx_port; root $nginx_root; }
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
  [[ -z $proxy ]] || exit 2
fi

status_of() {  # field -> its number in the program's /proc status
  awk -v f="$1:" '$1 == f {print $2}' "/proc/$pid/status"
}
connections_now() {  # the last count the program printed
  grep -E '^[0-9]+$' "$work/stdout.txt" | tail -n 1 || true
}

if [[ -n $proxy ]]; then
  size=$(stat -c %s "$pages_dir/$proxy_page")
  target="/ProxyServlet?engine=technorati&key=news&url=http://127.0.0.1:$nginx_port/$proxy_page"
  # The first answer, whole, is the measure of the others.
  check=$(curl -s -o "$work/first.html" -w '%{http_code}' "http://127.0.0.1:$port$target" || true)
  answer_size=$(stat -c %s "$work/first.html")
  if [[ $check != 200 || $answer_size -lt $((size / 10)) ]]; then
    echo "load.sh: the proxy view answered $check with $answer_size bytes" >&2
    exit 1
  fi
  # Every request names the page with a query of its own: the proxy view
  # answers a fifth request in a row for one address with nothing (its guard
  # against pages that reload themselves), and nginx ignores the query.
  # Answers shorter than half the first one are counted as short. Each wrk
  # thread stops once it has its share of the answers and leaves a mark; wrk
  # itself waits out its duration, so it is interrupted (it then prints its
  # figures) once every thread has left its mark.
  threads=2
  cat >"$work/count.lua" <<LUA
local all = {}
setup = function(thread)
  table.insert(all, thread)
  thread:set("id", #all)
end
local answers = 0
local shorts = 0
local share = math.ceil($requests / $threads)
local sent = 0
request = function()
  sent = sent + 1
  return wrk.format("GET", wrk.path .. "?n=" .. id .. "-" .. sent)
end
response = function(status, headers, body)
  answers = answers + 1
  if #body < $answer_size / 2 then
    shorts = shorts + 1
    wrk.thread:set("shorts", shorts)
  end
  if answers == share then
    io.open("$work/done." .. id, "w"):close()
    wrk.thread:stop()
  end
end
done = function(summary, latency, requests)
  local total = 0
  for _, thread in ipairs(all) do total = total + (thread:get("shorts") or 0) end
  io.write("short answers: " .. total .. "\n")
end
LUA
  idle_threads=$(status_of Threads)
  echo "proxy view of $proxy_page ($size bytes, $answer_size through the" \
       "view) from nginx on $nginx_port: $requests requests per round over" \
       "$connections connections"
  printf 'idle: %s threads, %s kB resident\n' "$idle_threads" "$(status_of VmRSS)"
  failed=0
  rss_first=
  for round in 1 2; do
    rm -f "$work"/done.*
    wrk -t$threads "-c$connections" -d3600s --timeout 30s -H "$kept" \
      -s "$work/count.lua" "http://127.0.0.1:$port$target" >"$work/wrk.txt" 2>&1 &
    wrk_pid=$!
    while kill -0 "$wrk_pid" 2>/dev/null &&
          (($(find "$work" -maxdepth 1 -name 'done.*' | wc -l) < threads)); do
      sleep 0.2
    done
    kill -INT "$wrk_pid" 2>/dev/null || true
    wait "$wrk_pid" || true
    wrk_pid=
    out=$(cat "$work/wrk.txt")
    answered=$(awk '/requests in/ {print $1}' <<<"$out")
    rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
    errors=$(grep -E 'Socket errors|Non-2xx' <<<"$out" | tr -s ' ' | paste -sd';' - || true)
    shorts=$(awk '/^short answers:/ {print $3}' <<<"$out")
    [[ ${shorts:-0} == 0 ]] || errors="${errors:+$errors; }$shorts short answers"
    [[ -z $errors ]] || failed=1
    [[ ${answered:-0} -ge $requests ]] || failed=1
    # Connections close when wrk ends; their threads are joined soon after.
    for _ in $(seq 60); do
      [[ $(connections_now) == 0 && $(status_of Threads) -le $idle_threads ]] && break
      sleep 0.5
    done
    threads_after=$(status_of Threads)
    rss=$(status_of VmRSS)
    [[ $threads_after -le $idle_threads ]] || failed=1
    printf 'round %d: %s requests, %s req/s, errors: %s; after: %s threads (idle %s), %s kB resident, peak %s kB\n' \
      "$round" "${answered:-?}" "${rate:-?}" "${errors:-none}" "$threads_after" \
      "$idle_threads" "$rss" "$(status_of VmHWM)"
    if [[ $round == 1 ]]; then
      rss_first=$rss
    else
      growth=$((rss - rss_first))
      echo "second round added $growth kB resident"
      ((growth < ${PROXY_RSS_SLACK_KB:-16384})) || failed=1
    fi
  done
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  pid=
  echo "program ended with status $status"
  [[ $failed == 0 && $status == 0 ]]
  exit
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
