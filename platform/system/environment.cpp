/*
 * Maps the Win32 environment calls onto the process environment: ToName turns the UTF-16 name into
 * UTF-8 and rejects a null, empty or '='-holding one, then getenv, setenv or unsetenv does the
 * work, with values converted between UTF-8 and UTF-16.
 */
#include <cstdlib>
#include <string>

#include "platform/kernel.h"
#include "platform/kernel/utf.h"
#include "platform/system.h"

namespace {

bool ToName(LPCWSTR name, std::string& out) {
  if (!name || !*name || !platform::kernel::Utf16ToUtf8(name, out) || out.find('=') != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  std::string key;
  if (!ToName(name, key)) return 0;
  const char* value = std::getenv(key.c_str());
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  std::u16string text = platform::kernel::Utf8ToUtf16(value);
  // A 5-unit value needs size 6; with size 5 or a null buffer, 6 comes back and nothing is written
  // or set as the last error.
  if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  std::string key;
  if (!ToName(name, key)) return FALSE;
  if (!value) {
    unsetenv(key.c_str());
    return TRUE;
  }
  std::string text;
  if (!platform::kernel::Utf16ToUtf8(value, text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (setenv(key.c_str(), text.c_str(), 1) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}
