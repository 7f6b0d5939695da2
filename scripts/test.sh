#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the sanitizer build, then the concurrency tests under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs"

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

# The readers of outside input under libFuzzer, each for a short bounded time from its seed corpus.
FUZZ_SECONDS=${FUZZ_SECONDS:-15} scripts/fuzz.sh
