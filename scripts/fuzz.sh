#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a bounded
# time from its committed seed corpus in fuzz/corpus/<reader>/. New inputs go to a scratch folder, so the committed
# seeds stay as they are; a crash leaves its input in build/fuzz/artifacts/ and fails the script.
#   FUZZ_SECONDS  seconds per target (default 20)
#   FUZZ_TARGETS  readers to run (default: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

seconds=${FUZZ_SECONDS:-20}
read -r -a readers <<<"${FUZZ_TARGETS:-dds jpeg png tga}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${readers[@]/#/fuzz_}"

artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for reader in "${readers[@]}"; do
  echo "== fuzz_${reader}: ${seconds} s"
  mkdir -p "$scratch/$reader"
  # The largest images the readers accept take 1 GiB of pixels; the default limit of 2 GiB is close to that.
  build/fuzz/fuzz/fuzz_"$reader" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=25 \
    -artifact_prefix="$artifacts/${reader}-" -print_final_stats=1 "$scratch/$reader" "fuzz/corpus/$reader"
done
