#!/usr/bin/env bash
# Checks that the program's includes point one way. Its folders form layers, lowest first:
#   platform, foundation, graphics, process, {interface, network, download}, launcher, {app, updater}
# A file may include its own layer and the ones below it, never one above, and never tests/ or services/. Above
# platform/, no file includes an OS, SDL or OpenGL header or starts a shell itself: that is the platform layer's
# work. services/, tests/, fuzz/, bench/ and assets/ are tools around the program and may include anything.
# Tests include test code only from their own folder or tests/support/. The program's test hooks (...ForTesting,
# ...ForTests, ...TestSeam) are compiled only into builds with tests.
# Prints file:line and the reason of each offence; exits 1 when there is one.
set -uo pipefail
cd "$(dirname "$0")/.."

# Offences still in the tree that the check lets pass ("file:line-content" as grep prints it, after the file name).
# Each is to go: a listed entry that no longer occurs is reported so that the list shrinks with the tree.
tolerated=()

folders=(platform foundation graphics process interface network download launcher app updater)
status=0

# Every include of another folder of the program, a test or a service, against the layers.
grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "${folders[@]}" |
  awk '
    BEGIN {
      split("platform foundation graphics process interface network download launcher app updater", names, " ")
      split("0 1 2 3 4 4 4 5 6 6", layers, " ")
      for (i in names) layer[names[i]] = layers[i]
      bad = 0
    }
    {
      split($0, parts, ":")
      from = parts[1]; sub(/\/.*/, "", from)
      to = $0; sub(/^[^"]*"/, "", to); sub(/\/.*/, "", to)
      if (to == "tests" || to == "services") {
        print parts[1] ":" parts[2] ": includes " to "/, which is not part of the program"; bad = 1
      } else if ((to in layer) && layer[to] > layer[from]) {
        print parts[1] ":" parts[2] ": includes " to "/, a layer above " from "/"; bad = 1
      }
    }
    END { exit bad }' || status=1

# OS, SDL and OpenGL headers and shells outside platform/.
above=("${folders[@]:1}")
os_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(signal\.h|csignal|unistd\.h|sys/|fcntl\.h|pthread\.h|dirent\.h|spawn\.h|dlfcn\.h|poll\.h|termios\.h|netdb\.h|netinet/|arpa/|windows\.h|SDL|GL/|GLES|EGL/|X11/)'
found=$( {
  grep -rnE --include='*.cpp' --include='*.h' "$os_headers" "${above[@]}"
  grep -rnF --include='*.cpp' --include='*.h' '"/bin/sh"' "${above[@]}"
} )
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  content=${rest#*:}
  known=no
  for entry in "${tolerated[@]}"; do
    [ "$file" = "${entry%%:*}" ] && [[ "$content" == *"${entry#*:}"* ]] && known=yes
  done
  if [ "$known" = yes ]; then
    echo "$file:$line: tolerated: platform knowledge above platform/: $content"
  else
    echo "$file:$line: platform knowledge above platform/ (an OS, SDL or OpenGL header, or a shell): $content"
    status=1
  fi
done <<<"$found"

for entry in "${tolerated[@]}"; do
  if ! grep -qF -- "${entry#*:}" "${entry%%:*}" 2>/dev/null; then
    echo "note: '${entry#*:}' is gone from ${entry%%:*}; drop it from the list in $0"
  fi
done

# A test includes test code of its own folder or of tests/support/, never another folder's fixtures.
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  file=${hit%%:*}
  target=${hit#*#include \"}
  target=${target%\"*}
  if [ "${target%/*}" != "${file%/*}" ] && [[ "$target" != tests/support/* ]]; then
    echo "${hit%%:#*}: includes $target, another test folder's support; shared test code lives in tests/support/"
    status=1
  fi
done < <(grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"tests/' tests bench fuzz)

# Test hooks (names ending in ForTesting or ForTests, or holding TestSeam) are compiled only into builds with tests:
# in the program's folders they stand inside #ifdef VORNAK_TEST_SEAMS, unless their file is one that a CMakeLists
# adds only under if(VORNAK_BUILD_TESTS).
tests_only=$(awk '
  /^[[:space:]]*if\(VORNAK_BUILD_TESTS\)/ { on = 1; next }
  on && /^[[:space:]]*endif\(/ { on = 0 }
  on {
    folder = FILENAME; sub(/CMakeLists\.txt$/, "", folder)
    for (i = 1; i <= NF; i++) if ($i ~ /\.(cpp|h)\)?$/) { name = $i; sub(/\)$/, "", name); print folder name }
  }' $(find "${folders[@]}" -name CMakeLists.txt))
grep -rlE --include='*.cpp' --include='*.h' 'ForTesting|ForTests|TestSeam' "${folders[@]}" | grep -vxF "${tests_only:-/}" |
  xargs -r awk '
    FNR == 1 { depth = 0 }
    /^[[:space:]]*#[[:space:]]*if/ {
      kind[++depth] = "other"
      if (/^[[:space:]]*#[[:space:]]*ifdef[[:space:]]+VORNAK_TEST_SEAMS/) kind[depth] = "seams"
      if (/^[[:space:]]*#[[:space:]]*ifndef[[:space:]]+VORNAK_TEST_SEAMS/) kind[depth] = "without"
      next
    }
    /^[[:space:]]*#[[:space:]]*else/ {
      if (kind[depth] == "seams") kind[depth] = "without"; else if (kind[depth] == "without") kind[depth] = "seams"
      next
    }
    /^[[:space:]]*#[[:space:]]*elif/ { kind[depth] = "other"; next }
    /^[[:space:]]*#[[:space:]]*endif/ { depth--; next }
    /^[[:space:]]*\/\// { next }
    /ForTesting|ForTests|TestSeam/ {
      gated = 0
      for (i = 1; i <= depth; i++) if (kind[i] == "seams") gated = 1
      if (!gated) { print FILENAME ":" FNR ": a test hook outside #ifdef VORNAK_TEST_SEAMS: " $0; bad = 1 }
    }
    END { exit bad }' || status=1

[ "$status" = 0 ] && echo "Layers: every include points down."
exit "$status"
