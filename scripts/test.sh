#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the sanitizer build (preset test), the concurrency tests
# under ThreadSanitizer (preset tsan; each up to ten times, VORNAK_TSAN_REPEAT sets the count), with VORNAK_PLAIN=1
# every test three times in a plain build without sanitizers (build/plain), then each libFuzzer target for a short
# bounded time (scripts/fuzz.sh). Repeats catch tests that pass only with lucky scheduling or only under a sanitizer's slower
# pace. Each stage's whole output goes to a log file under build/logs/ and is shown only where something failed; the
# script ends with one line per stage and per fuzz target. Every stage runs even when an earlier one failed.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || exit 1

logs=build/logs
mkdir -p "$logs"
jobs=$(nproc)
summary=()
status=0

Minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
# One summary line: stage, result, count, time.
Line() { printf '%-24s %-7s %-20s %s' "$@"; }

# The blocks that ctest printed for the tests that did not pass, and its closing lines.
ShowFailedTests() {
  awk '/% tests passed, / {exit} /\*\*\*|Not Run/ {show = 1} /^ *Start +[0-9]+: / {show = 0} show' "$1" | head -n 300 >&2
  sed -n '/tests passed/,$p' "$1" >&2
}

# CtestStage <name> <configure arguments...> -- <ctest arguments...>: configures and builds build/<name> and runs
# its tests.
CtestStage() {
  local name=$1 start=$SECONDS result counts configure=() tests=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  tests=("$@")
  echo "== $name: building (log: $logs/$name-build.log)"
  if ! { cmake "${configure[@]}" && cmake --build "build/$name" -j "$jobs"; } \
    >"$logs/$name-build.log" 2>&1; then
    grep -E -A5 'error|FAILED' "$logs/$name-build.log" | head -n 60 >&2
    summary+=("$(Line "$name" failed "(the build)" "$(Minutes $((SECONDS - start)))")")
    status=1
    return
  fi
  echo "== $name: testing (log: $logs/$name.log)"
  if ctest "${tests[@]}" -j "$jobs" >"$logs/$name.log" 2>&1; then
    result=passed
  else
    result=failed
    status=1
    ShowFailedTests "$logs/$name.log"
  fi
  counts=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\2 tests, \1 failed/p' \
    "$logs/$name.log")
  summary+=("$(Line "$name" "$result" "${counts:-no tests ran}" "$(Minutes $((SECONDS - start)))")")
}

# Includes point one way; checked first, as it takes a second.
if scripts/check_layers.sh >"$logs/layers.log" 2>&1; then
  summary+=("$(Line layers passed "" "")")
else
  cat "$logs/layers.log" >&2
  summary+=("$(Line layers failed "" "")")
  status=1
fi

CtestStage test --preset test -- --preset test
# Each concurrency test runs up to ten times under ThreadSanitizer, to catch what passes only with lucky scheduling;
# the repeats are CPU-bound, so a machine with fewer than eight cores runs three to stay within CI's time.
tsanRepeat=${VORNAK_TSAN_REPEAT:-$((jobs >= 8 ? 10 : 3))}
CtestStage tsan --preset tsan -- --preset tsan --repeat "until-fail:$tsanRepeat"
if [ "${VORNAK_PLAIN:-0}" = 1 ]; then
  CtestStage plain -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_WERROR=ON \
    -- --test-dir build/plain --output-on-failure --timeout 300 --no-tests=error --repeat until-fail:3
fi

# The readers of outside input under libFuzzer, each for a short bounded time from its seed corpus.
start=$SECONDS
echo "== fuzz: building, then each target for ${FUZZ_SECONDS:-15} s (logs: build/fuzz/logs/)"
if FUZZ_SECONDS=${FUZZ_SECONDS:-15} scripts/fuzz.sh | tee "$logs/fuzz.log"; then
  result=passed
else
  result=failed
  status=1
fi
targets=$(grep -cE '^fuzz_[a-z0-9_]+: ' "$logs/fuzz.log")
summary+=("$(Line fuzz "$result" "$targets targets" "$(Minutes $((SECONDS - start)))")")
# "fuzz_<name>: passed, <runs> runs, <seconds> s" from fuzz.sh
while IFS=', ' read -r name result runs _ seconds _; do
  summary+=("$(Line "  ${name%:}" "$result" "$runs runs" "$seconds s")")
done < <(grep -E '^fuzz_[a-z0-9_]+: ' "$logs/fuzz.log")

echo
echo "Summary (logs in $logs/ and build/fuzz/logs/):"
printf '  %s\n' "${summary[@]}"
[ "$status" = 0 ] && echo "All stages passed." || echo "Some stages FAILED (see above)."
exit "$status"
