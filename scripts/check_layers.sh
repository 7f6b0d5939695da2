#!/usr/bin/env bash
# Checks that the program's includes point one way. Its folders form layers, lowest first:
#   platform, foundation, graphics, process, {interface, network, download}, launcher, {app, updater}
# A file may include its own layer and the ones below it, never one above, and never tests/ or services/. Above
# platform/, no file includes an OS, SDL or OpenGL header or starts a shell itself: that is the platform layer's
# work. services/, tests/, fuzz/, bench/ and assets/ are tools around the program and may include anything.
# Tests include test code only from their own folder or tests/support/.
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

[ "$status" = 0 ] && echo "Layers: every include points down."
exit "$status"
