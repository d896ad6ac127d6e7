#!/usr/bin/env bash
# The proxy view beside Privoxy on the same pages: nginx serves the corpus
# pages on loopback; Privoxy (Debian's package, eleven of its page filters)
# and the program's proxy view each fetch and rewrite them, driven by wrk
# through every page in turn. Rounds alternate (Privoxy, program, Privoxy,
# ...) so that both see the same machine; the median round of each is
# compared.
#
#   bench/proxy_vs_privoxy.sh [program-folder] [seconds-per-round] [rounds]
#
# program-folder defaults to build/program (the staged binary plus install/);
# build it in Release or RelWithDebInfo. Pages come from DODURA_CORPUS_DIR
# (default ../shared/corpus beside the source folder), pages/*.html.
# With PERF_OUT set, the program's first round is profiled into that file
# (perf record -g).
# Printed: pages per second, MB of pages per second and processor time per
# page (of the server process and its threads) of each round, the medians
# and their ratios (program / Privoxy for the rates, Privoxy / program for
# the processor time, which other work on a shared machine hardly moves).
# Exit status 0 when both ran without socket errors or non-2xx answers.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
source_dir=$(cd "${1:-$here/build/program}" && pwd)
seconds=${2:-10}
rounds=${3:-3}
connections=${CONNECTIONS:-16}
corpus=${DODURA_CORPUS_DIR:-$here/../shared/corpus}
pages_dir=$(cd "$corpus/pages" && pwd)

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || need+=(nginx-light)
[[ -x /usr/sbin/privoxy ]] || need+=(privoxy)
if ((${#need[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
  # The package starts a system-wide instance; this bench runs its own.
  $sudo service privoxy stop >/dev/null 2>&1 || true
fi
[[ -x $source_dir/dodura ]] || { echo "proxy_vs_privoxy.sh: no program in $source_dir" >&2; exit 2; }

work=$(mktemp -d /tmp/dodura_privoxy_XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  sleep 0.3
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])'
}
wait_port() {
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "proxy_vs_privoxy.sh: nothing listens on $1 ($2)" >&2
  return 1
}

# The origin: the pages as they are, one nginx worker.
mkdir -p "$work/site" "$work/nginx"
cp "$pages_dir"/*.html "$work/site/"
chmod -R a+rX "$work/site"
origin_port=$(free_port)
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
  types { text/html html; }
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$origin_port; root $work/site; }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>"$work/nginx/stderr.txt" &
pids+=($!)
wait_port "$origin_port" nginx

# Privoxy with the page filters a user would turn on for the same purpose.
privoxy_port=$(free_port)
mkdir -p "$work/privoxy"
cat >"$work/privoxy/filters.action" <<'ACTIONS'
{ +filter{js-annoyances} +filter{unsolicited-popups} +filter{html-annoyances} \
  +filter{refresh-tags} +filter{img-reorder} +filter{banners-by-size} \
  +filter{webbugs} +filter{jumping-windows} +filter{ie-exploits} \
  +filter{frameset-borders} +filter{content-cookies} }
/
ACTIONS
cat >"$work/privoxy/config" <<CONF
confdir /etc/privoxy
logdir $work/privoxy
actionsfile $work/privoxy/filters.action
filterfile default.filter
listen-address 127.0.0.1:$privoxy_port
toggle 1
enable-remote-toggle 0
enable-edit-actions 0
buffer-limit 65536
keep-alive-timeout 30
max-client-connections 4096
CONF
/usr/sbin/privoxy --no-daemon "$work/privoxy/config" >"$work/privoxy/stdout.txt" 2>&1 &
privoxy_pid=$!
pids+=("$privoxy_pid")
wait_port "$privoxy_port" privoxy

# The program in a program folder of its own, default settings. The proxy
# view runs as for a Technorati result: the whole page is read (the services
# whose previews stop at the preview limit would read less than Privoxy).
folder=$work/program
mkdir -p "$folder" "$work/run"
chmod 700 "$work/run"
(cd "$source_dir" && find . -type f \
   ! -name 'dodura.properties' ! -name 'qorb.properties' ! -name '*Log' \
   ! -name '*Log.1' -print0) |
  (cd "$source_dir" && xargs -0 cp --parents -t "$folder")
program_port=$(free_port)
printf 'port=%s\nbrowser=/bin/true\n' "$program_port" >"$folder/dodura.properties"
(cd "$folder" && XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config \
   exec ./dodura >"$work/program.out" 2>&1) &
program_pid=$!
pids+=("$program_pid")
wait_port "$program_port" dodura

pages=()
for f in "$work/site"/*.html; do pages+=("$(basename "$f")"); done
total_bytes=$(cat "$work/site"/*.html | wc -c)

# wrk scripts: every connection walks the pages in turn. Privoxy gets the
# absolute URL in the request line, as a browser sends it to a proxy.
lua_pages=$(printf '"%s",' "${pages[@]}")
cat >"$work/privoxy.lua" <<LUA
local pages = {${lua_pages}}
local i = 0
request = function()
  i = i % #pages + 1
  return wrk.format("GET", "http://127.0.0.1:${origin_port}/" .. pages[i])
end
LUA
cat >"$work/program.lua" <<LUA
local pages = {${lua_pages}}
local i = 0
request = function()
  i = i % #pages + 1
  return wrk.format("GET", "/ProxyServlet?engine=technorati&key=news+the&url=http://127.0.0.1:${origin_port}/" .. pages[i])
end
LUA

average_page=$((total_bytes / ${#pages[@]}))
echo "${#pages[@]} pages, $total_bytes bytes; $connections connections, ${seconds}s per round, $rounds rounds each"
failed=0
# Processor time of a process and its threads, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
ticks_per_second=$(getconf CLK_TCK)
round() {  # name port script pid -> sets rate (pages/s) and cost (ms/page)
  local out before after requests
  before=$(cpu_ticks "$4")
  out=$(wrk -t2 "-c$connections" "-d${seconds}s" --timeout 30s -s "$3" "http://127.0.0.1:$2/" 2>&1)
  after=$(cpu_ticks "$4")
  if grep -qE 'Socket errors|Non-2xx' <<<"$out"; then
    grep -E 'Socket errors|Non-2xx' <<<"$out" | sed "s/^/  $1: /" >&2
    failed=1
  fi
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  # The processor time per page does not depend on what else the shared
  # machine runs, as the rate does.
  cost=$(awk -v t=$((after - before)) -v r="${requests:-0}" -v hz="$ticks_per_second" \
    'BEGIN {print (r > 0 ? 1000 * t / hz / r : 0)}')
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

privoxy_rates=()
program_rates=()
privoxy_costs=()
program_costs=()
for r in $(seq "$rounds"); do
  round privoxy "$privoxy_port" "$work/privoxy.lua" "$privoxy_pid"
  p=$rate pc=$cost
  if [[ -n ${PERF_OUT:-} && $r == 1 ]]; then
    # A profile of the program's first round: PERF_OUT=/tmp/p.data.
    perf record -q -e cpu-clock -F 499 -g -p "$program_pid" -o "$PERF_OUT" -- sleep "$seconds" 2>/dev/null &
    perf_pid=$!
  fi
  round program "$program_port" "$work/program.lua" "$program_pid"
  d=$rate dc=$cost
  if [[ -n ${perf_pid:-} ]]; then wait "$perf_pid" || true; perf_pid=; fi
  privoxy_rates+=("$p")
  program_rates+=("$d")
  privoxy_costs+=("$pc")
  program_costs+=("$dc")
  printf 'round %d: privoxy %10.1f pages/s %7.1f MB/s %7.2f ms cpu/page   program %10.1f pages/s %7.1f MB/s %7.2f ms cpu/page\n' \
    "$r" "$p" "$(awk -v r="$p" -v b="$average_page" 'BEGIN {print r * b / 1e6}')" "$pc" \
    "$d" "$(awk -v r="$d" -v b="$average_page" 'BEGIN {print r * b / 1e6}')" "$dc"
done
mp=$(median "${privoxy_rates[@]}")
md=$(median "${program_rates[@]}")
mpc=$(median "${privoxy_costs[@]}")
mdc=$(median "${program_costs[@]}")
printf 'median: privoxy %.1f pages/s, program %.1f pages/s, ratio %.1f\n' \
  "$mp" "$md" "$(awk -v a="$md" -v b="$mp" 'BEGIN {print a / b}')"
printf 'median processor time per page: privoxy %.2f ms, program %.2f ms, ratio %.1f\n' \
  "$mpc" "$mdc" "$(awk -v a="$mpc" -v b="$mdc" 'BEGIN {print (b > 0 ? a / b : 0)}')"
exit "$failed"
