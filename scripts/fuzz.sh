#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a bounded
# time from its committed seed corpus: target fuzz_<name> starts from fuzz/corpus/<name>/. New inputs go to a
# scratch folder, so the committed seeds stay as they are; a crash leaves its input in build/fuzz/artifacts/ and
# fails the script. The build's and each target's output go to build/fuzz/logs/ and are shown only on failure; the
# script prints one line per target: "fuzz_<name>: passed|failed, <runs> runs, <seconds> s".
#   FUZZ_SECONDS  seconds per target (default 20)
#   FUZZ_TARGETS  names to run (default: every folder of fuzz/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

seconds=${FUZZ_SECONDS:-20}
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a names <<<"$FUZZ_TARGETS"
else
  names=()
  for dir in fuzz/corpus/*/; do names+=("$(basename "$dir")"); done
fi

logs=build/fuzz/logs
mkdir -p "$logs"
if ! { cmake --preset fuzz && cmake --build --preset fuzz -j "$(nproc)" --target "${names[@]/#/fuzz_}"; } \
  >"$logs/build.log" 2>&1; then
  tail -n 40 "$logs/build.log" >&2
  echo "fuzz: the build failed (whole output: $logs/build.log)" >&2
  exit 1
fi

artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

status=0
for name in "${names[@]}"; do
  mkdir -p "$scratch/$name"
  log="$logs/$name.log"
  start=$SECONDS
  # The largest images the readers accept take 1 GiB of pixels; the default limit of 2 GiB is close to that.
  if build/fuzz/fuzz/fuzz_"$name" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=25 \
    -artifact_prefix="$artifacts/${name}-" -print_final_stats=1 "$scratch/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
    result=passed
  else
    result=failed
    status=1
    tail -n 60 "$log" >&2
    echo "fuzz_${name}: whole output in $log" >&2
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "fuzz_${name}: ${result}, ${runs:-0} runs, $((SECONDS - start)) s"
done
exit "$status"
