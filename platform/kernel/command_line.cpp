/*
 * Splits a command line into argv the way the Windows C runtime does. argv[0] is read by a simpler
 * rule that only toggles on quotes. Each further argument then follows the backslash-and-quote
 * rules, and blanks outside quotes end it.
 */
#include "platform/kernel/command_line.h"

namespace platform::kernel {

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  if (line.empty()) return arguments;
  auto isBlank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  size_t i = 0;

  std::u16string program;
  bool quoted = false;
  // Inside quotes a blank belongs to argv[0]; quotes are dropped and backslashes kept, so "a b\c"
  // d gives a b\c first.
  while (i < line.size() && (quoted || !isBlank(line[i]))) {
    if (line[i] == u'"') quoted = !quoted;
    else program += line[i];
    ++i;
  }
  arguments.push_back(std::move(program));

  for (;;) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::u16string argument;
    quoted = false;
    while (i < line.size()) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == u'\\') {
        ++backslashes;
        ++i;
      }
      // Backslashes before a quote are halved: three and a quote give one backslash and a literal
      // quote, two give one backslash and toggle quoting.
      if (i < line.size() && line[i] == u'"') {
        argument.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          argument += u'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          argument += u'"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
        continue;
      }
      argument.append(backslashes, u'\\');
      // The backslash run was kept as text; then the end of the line or an unquoted blank ends the
      // argument.
      if (i >= line.size() || (!quoted && isBlank(line[i]))) break;
      argument += line[i++];
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace platform::kernel
