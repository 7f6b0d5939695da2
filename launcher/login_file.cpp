// Reading the stored login file, apart from the session code so that it links on its own.
#include <algorithm>
#include <cstring>

#include "launcher/login_file.h"
#include "platform/kernel.h"

void LoginRecord_t::SetName(const std::string& text) {
  std::memset(name, 0, sizeof name);
  std::memcpy(name, text.data(), std::min<std::size_t>(text.size(), 63));
}

std::string LoginRecord_t::NameText() const {
  std::size_t length = 0;
  while (length < 63 && name[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(name), length);
}

void LoginRecord_t::Wipe() {
  std::memset(name, 0, sizeof name);
  std::memset(token, 0, sizeof token);
  std::memset(offlineHash, 0, sizeof offlineHash);
}

LoginFileState ReadLoginFile(LoginRecord_t* record) {
  HANDLE file = CreateFileW(u"data/login.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LoginFileState::Missing;
  // One byte more than a record, so that a longer file shows.
  std::uint8_t buffer[LoginRecordSize + 1];
  DWORD done = 0;
  const BOOL read = ReadFile(file, buffer, sizeof buffer, &done, nullptr);
  CloseHandle(file);
  const bool valid = read && done == LoginRecordSize;
  if (valid) std::memcpy(record, buffer, LoginRecordSize);
  std::memset(buffer, 0, sizeof buffer);
  return valid ? LoginFileState::Valid : LoginFileState::Broken;
}
