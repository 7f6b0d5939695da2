#include "updater/quillop.h"

#include <cstring>
#include <string_view>

#include "foundation/file_list.h"
#include "platform/kernel.h"

namespace {

constexpr DWORD FullPathBufferLength = 32768;
constexpr int MovePasses = 3;
constexpr DWORD PassInterval = 500;  // ms

std::u16string Decimal(std::uint32_t value) {
  char16_t digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::u16string text;
  while (count > 0) text.push_back(digits[--count]);
  return text;
}

// The full path of the working directory, empty when it cannot be had.
std::u16string WorkingDirectory() {
  std::u16string buffer(FullPathBufferLength, u'\0');
  DWORD length = GetFullPathNameW(u".", FullPathBufferLength, buffer.data(), nullptr);
  if (length == 0 || length >= FullPathBufferLength) return {};
  buffer.resize(length);
  return buffer;
}

}  // namespace

std::uint32_t ParseDecimal(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
    if (magnitude > 0xFFFFFFFFu) overflow = true, magnitude = 0xFFFFFFFFu;
  }
  if (overflow) return 0xFFFFFFFFu;
  std::uint32_t value = static_cast<std::uint32_t>(magnitude);
  return negative ? 0u - value : value;
}

QuillopArguments_t ParseQuillopArguments(int argc, char** argv) {
  QuillopArguments_t arguments;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i] != nullptr ? argv[i] : "";
    std::uint32_t* value = word == "--version" ? &arguments.version
                           : word == "--appid" ? &arguments.appId
                                               : nullptr;
    // A word without a following argument has no value to give.
    if (value != nullptr && i + 1 < argc && argv[i + 1] != nullptr) *value = ParseDecimal(argv[++i]);
  }
  return arguments;
}

int MoveTree(const std::u16string& source, const std::u16string& target) {
  std::u16string pattern = source + u"*";
  ListDirectory listing(pattern.c_str());
  int failures = 0;
  for (const auto& entry : listing.entries) {
    if (entry.name == u"." || entry.name == u"..") continue;
    if (entry.isDirectory) {
      // An existing folder is what a later pass or an older install leaves; any other failure shows in the moves.
      CreateDirectoryW((target + entry.name).c_str(), nullptr);
      failures += MoveTree(source + entry.name + u"\\", target + entry.name + u"/");
    } else if (!MoveFileExW((source + entry.name).c_str(), (target + entry.name).c_str(),
                            MOVEFILE_REPLACE_EXISTING)) {
      ++failures;
    }
  }
  return failures;
}

int MoveStagedTree(const std::u16string& source, const std::u16string& target) {
  int failures = 0;
  for (int pass = 1; pass <= MovePasses; ++pass) {
    failures = MoveTree(source, target);
    if (failures == 0 || pass == MovePasses) break;
    // Files the old launcher still holds are retried once it had time to end.
    Sleep(PassInterval);
  }
  return failures;
}

bool StartLauncher(const std::u16string& cwd, std::uint32_t appId) {
  std::u16string commandLine = u"Launcher.exe --appid " + Decimal(appId);
  STARTUPINFOW startupInfo;
  std::memset(&startupInfo, 0, sizeof(startupInfo));
  startupInfo.cb = sizeof(startupInfo);
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof(process));
  if (!CreateProcessW(u"Launcher.exe", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      cwd.empty() ? nullptr : cwd.c_str(), &startupInfo, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

int QuillopMain(int argc, char** argv) {
  QuillopArguments_t arguments = ParseQuillopArguments(argc, argv);
  std::u16string cwd = WorkingDirectory();
  // Without the working folder's full path the target would be the root of the drive: move nothing then.
  if (!cwd.empty()) {
    MoveStagedTree(cwd + u"\\Downloads\\Launcher\\" + Decimal(arguments.version) + u"\\", cwd + u"/");
  }
  StartLauncher(cwd, arguments.appId);
  return 0;
}
