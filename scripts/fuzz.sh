#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a bounded
# time from its committed seed corpus: target fuzz_<name> starts from fuzz/corpus/<name>/. New inputs go to a
# scratch folder, so the committed seeds stay as they are; a crash leaves its input in build/fuzz/artifacts/ and
# fails the script.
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

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${names[@]/#/fuzz_}"

artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for name in "${names[@]}"; do
  echo "== fuzz_${name}: ${seconds} s"
  mkdir -p "$scratch/$name"
  # The largest images the readers accept take 1 GiB of pixels; the default limit of 2 GiB is close to that.
  build/fuzz/fuzz/fuzz_"$name" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=25 \
    -artifact_prefix="$artifacts/${name}-" -print_final_stats=1 "$scratch/$name" "fuzz/corpus/$name"
done
