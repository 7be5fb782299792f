#!/usr/bin/env bash
# Builds the fuzz targets under fuzz/ with clang (libFuzzer, AddressSanitizer, UBSan) and runs
# each one for a bounded time: first over its kept regression inputs (fuzz/regressions/<target>,
# inputs that once crashed it), then fuzzing from its seed corpus (fuzz/corpus/<target>).
#   FUZZ_SECONDS  time each target fuzzes (default 10)
#   FUZZ_JOBS     targets run at once (default 2)
# Exits non-zero when a target crashes; the crashing input is left in build/fuzz/artifacts/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD:-$root/build/fuzz}"
seconds="${FUZZ_SECONDS:-10}"
jobs="${FUZZ_JOBS:-2}"

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

mkdir -p "$build/artifacts" "$build/logs"
run_one() {
  local target="$1" bin="$build/${1}_fuzz" work="$build/work/$1"
  mkdir -p "$work"
  local regressions=("$root/fuzz/regressions/$target"/*)
  if [ -e "${regressions[0]}" ]; then
    "$bin" "${regressions[@]}" >"$build/logs/$target.regressions.log" 2>&1 ||
      { echo "FAIL $target (regression input)"; tail -30 "$build/logs/$target.regressions.log"; return 1; }
  fi
  if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$work" "$root/fuzz/corpus/$target" \
      >"$build/logs/$target.log" 2>&1; then
    echo "ok   $target ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/logs/$target.log" \
      | grep -o '[0-9]*$' || echo '?') runs)"
  else
    echo "FAIL $target"; tail -40 "$build/logs/$target.log"; return 1
  fi
}
export -f run_one
export build root seconds
targets=(record_decode digest_params cron_schedule multipart csv query_bind http_message)
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
