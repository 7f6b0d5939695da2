// What the sign-in paths share beyond the Interface members: the stored login file, digests and random bytes, the
// message lines, the text of sign-in fields, the browser callback's checks and the account web API's answers.
// Nothing here logs a secret (password, token, session id, ticket) or a URL that carries one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/shared_pointer.h"
#include "foundation/text.h"
#include "interface/object.h"
#include "launcher/account_web_answer.h"
#include "launcher/login_file.h"
#include "launcher/website_callback.h"

// A sign-in path starts an attempt (caller holds the interface locks). A session that the server establishes after
// a sign-out and before the next attempt answers an attempt that the sign-out ended, and is not taken.
void StartSignInAttempt();

// ---- Digests, random bytes, hexadecimal --------------------------------------------------------------------------

void Sha512(const std::string& data, std::uint8_t (&digest)[64]);
// Bytes from OpenSSL's generator; false (and *out zeroed) when it fails.
bool RandomBytes(std::uint8_t* out, std::size_t count);
// The session token of a lower-case hexadecimal text: the first 128 characters, '1'..'9' and 'a'..'f' giving their
// value and every other character 0, into bytes of 64 (high nibble first); missing characters leave zeros.
void DecodeTokenHex(const std::string& hex, std::uint8_t (&token)[64]);
// A two-factor code read as strtoul reads base 10: leading blanks skipped, digits up to the first other character,
// 0 without digits.
std::uint32_t ParseTwoFactorCode(const std::string& text);
// Every byte but 0-9, A-Z and a-z as "%" and two lower-case hexadecimal digits.
inline std::string UrlEncode(const std::string& text) { return PercentEncode(text); }

// ---- Time limits -------------------------------------------------------------------------------------------------

inline constexpr std::uint32_t LoginServerAnswerTimeoutMs = 5000;
inline constexpr std::uint32_t SteamTicketTimeoutMs = 5000;

// ---- Screens and message lines (caller holds the three interface locks) -----------------------------------------

// Sets the line's text to the translation of key.
void SetLineText(const SharedPointer<InterfaceObject>& line, const std::string& key);
// The status line with the key's text, shown.
void ShowStatus(const std::string& key);
// The error line with the key's text, shown.
void ShowError(const std::string& key);
// The screen shown, the status line hidden, the error line shown with the key's text (a missing screen is skipped).
void ShowScreenWithError(const SharedPointer<InterfaceObject>& screen, const std::string& key);
void ShowObject(const SharedPointer<InterfaceObject>& object);
void HideObject(const SharedPointer<InterfaceObject>& object);
bool IsObjectShown(const SharedPointer<InterfaceObject>& object);
// The UTF-8 text of a text area (empty for a missing one), and clearing it.
std::string FieldText(const SharedPointer<InterfaceObject>& field);
void ClearField(const SharedPointer<InterfaceObject>& field);
// Whether a check box (a Button) is selected.
bool IsSelected(const SharedPointer<InterfaceObject>& box);

// ---- Browser sign-in's local callback ---------------------------------------------------------------------------

// Stops the callback server when it runs and waits for its thread (ShutdownAccount).
void StopWebsiteLoginServer();

// ---- The account web API ----------------------------------------------------------------------------------------

inline constexpr const char* AccountWebAnswerPath = "steamlogin.temp";

// GET of "/index.php" + query on the web host into steamlogin.temp. When the download succeeds, act runs on its
// thread under the three interface locks (unless the interface stops), then the file is deleted; when it fails
// nothing happens.
void RequestAccountWebAction(const std::string& query, std::function<void(const AccountWebAnswer_t&)> act);

// Wakes the Steam time-out threads so that they end (ShutdownAccount).
void WakeSteamTimeouts();
