#include "platform/kernel/command_line.h"

#include <gtest/gtest.h>

namespace {

using platform::kernel::SplitCommandLine;
using Args = std::vector<std::u16string>;

struct SplitCase {
  std::u16string line;
  Args expected;
};

TEST(CommandLine, SplitsByTheWindowsRuntimeRules) {
  const SplitCase cases[] = {
      {u"", {}},
      {u"prog a b c", {u"prog", u"a", u"b", u"c"}},
      {u"prog\ta\t\tb  ", {u"prog", u"a", u"b"}},
      {u"  prog a", {u"", u"prog", u"a"}},  // argv[0] ends at the first blank
      {u"\"C:\\Program Files\\x.exe\" arg", {u"C:\\Program Files\\x.exe", u"arg"}},
      {u"C:\\dir\\prog.exe a", {u"C:\\dir\\prog.exe", u"a"}},
      {u"\"pro\"g x", {u"prog", u"x"}},
      {u"prog\\\"x y\" z", {u"prog\\x y", u"z"}},  // no backslash rule in argv[0]
      {u"prog \"a b\" c", {u"prog", u"a b", u"c"}},
      {u"prog a\\\\b", {u"prog", u"a\\\\b"}},             // backslashes not before a quote are literal
      {u"prog a\\\"b", {u"prog", u"a\"b"}},                // odd: literal quote
      {u"prog a\\\\\"b c\" d", {u"prog", u"a\\b c", u"d"}},  // even: half of them, quote opens
      {u"prog a\\\\\\\"b", {u"prog", u"a\\\"b"}},          // three backslashes and a quote
      {u"prog \"a b\\\\\" c", {u"prog", u"a b\\", u"c"}},
      {u"prog \"a\"\"b\"", {u"prog", u"a\"b"}},  // "" inside quotes is a quote, the part goes on
      {u"prog \"\"\"\"", {u"prog", u"\""}},
      {u"prog \"\" x", {u"prog", u"", u"x"}},
      {u"prog a\"b c\"d e", {u"prog", u"ab cd", u"e"}},
      {u"prog \"a b", {u"prog", u"a b"}},  // an open quote runs to the end
      {u"prog \"Grüße Ω\" 日本 \U0001F600", {u"prog", u"Grüße Ω", u"日本", u"\U0001F600"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.line), c.expected) << "line index " << (&c - cases);
  }
}

}  // namespace
