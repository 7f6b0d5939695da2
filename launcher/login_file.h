// The stored login: data/login.dat, 192 bytes {name (63 bytes and a NUL), token, offline password hash}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr const char* LoginFilePath = "data/login.dat";
inline constexpr std::size_t LoginRecordSize = 192;

struct LoginRecord_t {
  std::uint8_t name[64] = {};
  std::uint8_t token[64] = {};
  std::uint8_t offlineHash[64] = {};

  // The name field: the first 63 bytes of text, then zeros (so always NUL-terminated).
  void SetName(const std::string& text);
  // The name up to its NUL (byte 63 is always taken as a NUL).
  std::string NameText() const;
  // Overwrites the record (it holds a token).
  void Wipe();
};
static_assert(sizeof(LoginRecord_t) == LoginRecordSize);

enum class LoginFileState { Missing, Broken, Valid };
// Valid when the file holds exactly 192 bytes, which are then in *record; Missing when it cannot be opened; Broken
// for anything else (shorter, longer, unreadable). Opened exclusively.
LoginFileState ReadLoginFile(LoginRecord_t* record);
// Writes the record beside the file (readable by the user alone) and moves it over data/login.dat, so that a
// failure leaves the previous file whole. False when it could not be written.
bool WriteLoginFile(const LoginRecord_t& record);
void DeleteLoginFile();
