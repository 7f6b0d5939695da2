// Splitting a Windows command line into argv, by the rules of the Microsoft C runtime that a Windows program
// applies to its own command line (the rules CreateProcessW's callers quote for).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::kernel {

// argv[0]: up to the first space or tab outside double quotes; quotes are removed, backslashes are plain text.
// Further arguments are separated by spaces and tabs outside quotes; 2n backslashes before a quote give n
// backslashes and the quote opens or closes a quoted part, 2n + 1 give n backslashes and a literal quote;
// backslashes before anything else are literal; inside a quoted part "" gives one literal quote and the part goes
// on. An empty command line gives no arguments.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

}  // namespace platform::kernel
