/*
 * Produces Base64 text of a byte buffer for CryptBinaryToStringW, optionally wrapped in PEM
 * certificate lines. Encode turns each 3 bytes into 4 characters, pads a final 1 or 2 bytes with
 * '=', and ends every 64 characters and the final partial line with the chosen line end;
 * CryptBinaryToStringW picks that line end and the format from flags and answers the two-call size
 * protocol.
 */
#include <string>

#include "platform/kernel.h"
#include "platform/wincrypt.h"

namespace {

constexpr char16_t alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t charactersPerLine = 64;

std::u16string Encode(const BYTE* data, DWORD length, const std::u16string& lineEnd) {
  std::u16string out;
  size_t lineLength = 0;
  auto put = [&](char16_t c) {
    out += c;
    if (++lineLength == charactersPerLine) {
      out += lineEnd;
      lineLength = 0;
    }
  };
  DWORD i = 0;
  // Example: bytes 1, 2, 3 give v = 0x010203, whose 6-bit groups 0, 16, 8, 3 are "AQID".
  for (; i + 3 <= length; i += 3) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    put(alphabet[v >> 18]);
    put(alphabet[(v >> 12) & 63]);
    put(alphabet[(v >> 6) & 63]);
    put(alphabet[v & 63]);
  }
  if (length - i == 1) {
    unsigned v = data[i] << 16;
    put(alphabet[v >> 18]);
    put(alphabet[(v >> 12) & 63]);
    put(u'=');
    put(u'=');
  } else if (length - i == 2) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    put(alphabet[v >> 18]);
    put(alphabet[(v >> 12) & 63]);
    put(alphabet[(v >> 6) & 63]);
    put(u'=');
  }
  if (lineLength != 0) out += lineEnd;
  return out;
}

}  // namespace

BOOL CryptBinaryToStringW(const BYTE* binary, DWORD binaryLength, DWORD flags, LPWSTR string, DWORD* length) {
  // The high bits carry the line-end modifiers, so they are masked off before the format is
  // checked.
  const DWORD format = flags & 0x0FFFFFFFu;
  if ((!binary && binaryLength != 0) || !length ||
      (format != CRYPT_STRING_BASE64HEADER && format != CRYPT_STRING_BASE64)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // NOCRLF wins when both modifiers are set.
  std::u16string lineEnd = (flags & CRYPT_STRING_NOCRLF) ? u"" : (flags & CRYPT_STRING_NOCR) ? u"\n" : u"\r\n";
  std::u16string text;
  if (format == CRYPT_STRING_BASE64HEADER) text = u"-----BEGIN CERTIFICATE-----" + lineEnd;
  text += Encode(binary, binaryLength, lineEnd);
  if (format == CRYPT_STRING_BASE64HEADER) text += u"-----END CERTIFICATE-----" + lineEnd;

  if (text.size() + 1 > 0xFFFFFFFFu) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (!string) {
    *length = needed;
    return TRUE;
  }
  if (*length < needed) {
    *length = needed;
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  text.copy(string, text.size());
  string[text.size()] = 0;
  *length = needed - 1;
  return TRUE;
}
