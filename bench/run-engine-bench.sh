#!/usr/bin/env bash
# Requests per second of GET /ping through the web engine against the bare transport, in
# one run on this machine. Builds bench/engine_http_bench.cpp in Release, then for each
# round and mode starts the program on a free loopback port, warms up, and measures with wrk.
#
#   bench/run-engine-bench.sh [seconds-per-measurement] [rounds]
#
# Output: one line per round, then each mode's median rate and its median share of bare.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
duration=${1:-10}
rounds=${2:-3}
threads=2
connections=64

command -v wrk >/dev/null || "$src/scripts/install-deps.sh"
cmake -S "$src" -B "$src/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DMORVANE_WERROR=OFF >/dev/null
cmake --build "$src/build/release" -j3 --target engine_http_bench >/dev/null
bin="$src/build/release/engine_http_bench"

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

measure() {  # mode -> requests per second
  local mode=$1 port pid rate
  port=$(free_port)
  "$bin" --mode="$mode" --addr="127.0.0.1:$port" >/dev/null &
  pid=$!
  for _ in $(seq 50); do
    curl -sf "http://127.0.0.1:$port/ping" >/dev/null 2>&1 && break
    sleep 0.1
  done
  wrk -t"$threads" -c"$connections" -d2s "http://127.0.0.1:$port/ping" >/dev/null
  rate=$(wrk -t"$threads" -c"$connections" -d"${duration}s" "http://127.0.0.1:$port/ping" |
    awk '/Requests\/sec/ {print $2}')
  kill -TERM "$pid"
  wait "$pid" || true
  echo "$rate"
}

# Other work on the machine drifts from minute to minute, so modes are compared within a
# round (measured back to back, in alternating order) and the ratios are summarised.
modes=(bare engine logged)
declare -A rates ratios
for round in $(seq "$rounds"); do
  order=("${modes[@]}")
  if ((round % 2 == 0)); then order=(logged engine bare); fi
  declare -A this
  for mode in "${order[@]}"; do
    this[$mode]=$(measure "$mode")
    rates[$mode]+="${this[$mode]} "
  done
  for mode in "${modes[@]}"; do
    ratios[$mode]+="$(awk -v a="${this[$mode]}" -v b="${this[bare]}" 'BEGIN {print 100*a/b}') "
  done
  printf 'round %d  bare %10s  engine %10s  logged %10s req/s\n' "$round" \
    "${this[bare]}" "${this[engine]}" "${this[logged]}"
  unset this
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "median over $rounds rounds of ${duration}s, wrk -t$threads -c$connections:"
for mode in "${modes[@]}"; do
  printf '  %-7s %12s req/s   %6.1f%% of bare in the same round\n' "$mode" \
    "$(echo "${rates[$mode]}" | median)" "$(echo "${ratios[$mode]}" | median)"
done
