// Conversions between the program's three text forms: UTF-8 (std::string), UTF-16 (std::u16string, for the
// platform's wide calls) and UTF-32 (std::u32string, for the text renderer).
//
// The conversions never fail: invalid input is skipped, and a conversion that throws (allocation failure) gives an
// empty string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// DecodeUtf8 results besides code points.
inline constexpr std::uint32_t Utf8EndOfInput = 0xFFFFFFFEu;  // at the end already, or a sequence cut short by it
inline constexpr std::uint32_t Utf8Invalid = 0xFFFFFFFFu;

// Decodes one code point at *cursor and advances the cursor past the bytes it consumed. A lead byte that cannot
// start a sequence consumes itself; a bad continuation byte is consumed with the bytes before it. Surrogates,
// values above U+10FFFF and overlong forms are invalid. A sequence cut short by `end` leaves the cursor at `end`.
std::uint32_t DecodeUtf8(const std::uint8_t** cursor, const std::uint8_t* end);

// Appends the 1 to 4 byte UTF-8 form of codePoint, without validation.
void AppendUtf8(std::string& text, std::uint32_t codePoint);

// UTF-8 in: every sequence that DecodeUtf8 rejects or that the end cuts short is skipped.
std::u16string Utf8ToUtf16(const std::string& text);
std::u32string Utf8ToUtf32(const std::string& text);

// A lone low surrogate is dropped; a high surrogate followed by anything but a low surrogate is dropped together
// with that unit; a high surrogate as the last unit ends the text.
std::string Utf16ToUtf8(const std::u16string& text);

// Values above U+10FFFF and surrogate values are skipped.
std::string Utf32ToUtf8(const std::u32string& text);
std::u16string Utf32ToUtf16(const std::u32string& text);

// Converts a path for the platform's wide calls. False when the path is not valid UTF-8 or holds a NUL: the lenient
// conversion would silently name another file.
bool Utf8PathToUtf16(const std::string& path, std::u16string* out);

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string HexLower(const std::uint8_t* bytes, std::size_t count);

// How PercentEncode writes the bytes it escapes: the case of the hexadecimal digits, and whether a space becomes
// '+' as in an HTML form's encoding.
enum class PercentHex { Lower, Upper };
enum class PercentSpace { Escaped, Plus };

// Every byte but the ASCII letters and digits as '%' and two hexadecimal digits, so the result is safe in any part
// of a URL (path segment, query name or value).
std::string PercentEncode(std::string_view text, PercentHex hex = PercentHex::Lower,
                          PercentSpace space = PercentSpace::Escaped);

// A copy of text with every occurrence of what replaced by with, left to right; inserted text is not searched
// again. An empty `what` replaces nothing.
std::u16string ReplaceAll(std::u16string text, const std::u16string& what, const std::u16string& with);
