// Login-server requests, the session they establish and end, the stored login file, the session block handed to
// games, the keep-alive, sign-out, and the helpers every sign-in path shares.
#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "foundation/file.h"
#include "foundation/locks.h"
#include "foundation/log.h"
#include "download/hash.h"
#include "foundation/text.h"
#include "graphics/direct3d.h"
#include "interface/button.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "interface/interface_text.h"
#include "interface/text_area.h"
#include "launcher/account.h"
#include "launcher/game.h"
#include "launcher/screens.h"
#include "network/login_connection.h"
#include "network/packets.h"
#include "platform/kernel.h"
#include "platform/system.h"
#include "process/globals.h"
#include "process/interface_hooks.h"
#include "process/translations.h"

// Runs each login-server request on a detached thread that shares one SSL connection, tagged with
// an account generation so that requests begun before ShutdownAccount open no connection after it.
// The packets the server sends back reach OnTokenSessionID, OnLoginError, ShowLogin2FA and
// OnSessionEnded through the handlers InstallAccountEvents puts into InterfaceHooks. These take
// the interface locks, store the session, write or delete the stored login file, and fill or zero
// the session block that games read. Once a sign-out has happened, no session is taken until
// StartSignInAttempt clears the flag, so each sign-in must call it before its request. The rest
// are small helpers for digests, tokens, fields and status lines.
SharedPointer<SSLConnection> Interface::loginServerConnection;
std::string Interface::loginUserName;
// SHA-512 of the typed password, set by LoginWithPassword; when a password sign-in succeeds it is
// copied into offlinePasswordHash and the login record.
std::uint8_t Interface::passwordHash[64] = {};
std::uint8_t Interface::offlinePasswordHash[64] = {};
// The 64-byte id and token of the current session, set by OnTokenSessionID; StartKeepAlive and
// Logout read them when they build their packets.
std::uint8_t Interface::sessionID[64] = {};
std::uint8_t Interface::sessionToken[64] = {};
bool Interface::steamLinked = false;
// Both callbacks belong to the sign-in under way. Each is moved out and cleared before it runs, so
// each fires at most once per installing.
std::function<void(ELoginError)> Interface::loginErrorCallback;
std::function<void()> Interface::loginSuccessCallback;
std::set<unsigned> Interface::ownedGames;
std::string Interface::loggedInUserName;

namespace {

// WriteLoginFile writes here first and renames onto LoginFilePath, so the stored file is only
// replaced by one that was fully written and flushed.
constexpr const char* LoginFileTemporaryPath = "data/login.dat.new";

// Counts ShutdownAccount calls, under LoginServerMutex: a request started before one opens no connection after it.
std::uint64_t accountGeneration = 0;

// The session ended since the last sign-in attempt started, under the interface locks.
bool signedOutSinceAttempt = false;

// The account's handlers of received packets, installed before each request; each entry is replaced whole, so a
// receiver thread of an earlier connection sees the old handler or the new one, both the same.
void InstallAccountEvents() {
  InterfaceHooks_t& events = InterfaceHooks;
  events.onTokenSessionID = [](const std::uint8_t (&sessionId)[64], const std::uint8_t (&token)[64], bool linked,
                               bool keep, std::uint64_t value) {
    Interface::OnTokenSessionID(sessionId, token, linked, keep, value);
  };
  events.onLoginError = [](ELoginError error) { Interface::OnLoginError(error); };
  events.showLogin2FA = [](bool wrongCode) { Interface::ShowLogin2FA(wrongCode); };
  events.onSessionEnded = [] { Interface::OnSessionEnded(); };
}

// Everything a request thread needs, moved into it. generation is accountGeneration at the time of
// the request and is compared under LoginServerMutex before any connection is opened.
struct Request_t {
  Interface::NetworkPacketFactory factory;
  Interface::ConnectionResultCallback onResult;
  std::function<void()> onConnected;
  std::uint64_t generation = 0;
};

// The shared connection, opened when there is none that is open. Empty when none could be opened.
SharedPointer<SSLConnection> SharedConnection(std::uint64_t generation) {
  SharedPointer<SSLConnection> connection;
  // Released after the lock: the release of a connection joins its threads.
  SharedPointer<SSLConnection> replaced, failed;
  {
    LOCK lock(&LoginServerMutex);
    // ShutdownAccount ran since the request began: the request gets no connection, and RunRequest
    // reports ConnectFailed.
    if (generation != accountGeneration) return connection;
    SharedPointer<SSLConnection>& member = Interface::loginServerConnection;
    // An open connection is shared by every request; a missing or dropped one is replaced here,
    // under the mutex, so two requests never open one each.
    if (!member || member->GetState() != ConnectionState::Open) {
      replaced = std::move(member);
      member.Reset();
      SharedPointer<SSLConnection> opened = OpenLoginServerConnection();
      // A connection that was made but is not open stays out of the member and is released through
      // failed, after the lock.
      if (opened && opened->GetState() == ConnectionState::Open) {
        member = std::move(opened);
      } else {
        failed = std::move(opened);
      }
    }
    connection = member;
  }
  return connection;
}

bool AccountShutDownSince(std::uint64_t generation) {
  LOCK lock(&LoginServerMutex);
  return generation != accountGeneration;
}

// Up to LoginServerAnswerTimeoutMs for the answer; less when the connection ends or the account shuts down, since
// no answer can come then.
bool WaitForAnswer(NetworkPacketInfo_t& record, const NetworkConnection& connection, std::uint64_t generation) {
  // The wait runs in 50 ms slices so that a closed connection or a shutdown is noticed early. With
  // a timeout of 120 the slices are 50, 50 and 20.
  constexpr std::uint32_t slice = 50;
  for (std::uint32_t waited = 0; waited < LoginServerAnswerTimeoutMs; waited += slice) {
    if (record.WaitForAnswer(std::min(slice, LoginServerAnswerTimeoutMs - waited))) return true;
    // The final zero-length wait still picks up an answer that arrived just before the connection
    // ended.
    if (connection.GetState() != ConnectionState::Open || AccountShutDownSince(generation))
      return record.WaitForAnswer(0);
  }
  return false;
}

// Thread body of LoginServerRequest. onConnected runs before the packet is built. onResult then
// gets ConnectFailed when there is no connection, None with a null record when Send gives no
// record, None with the record after an answer, or Timeout. When there is no factory or it returns
// no packet, onResult is not called at all.
void RunRequest(Request_t request) {
  {
    SharedPointer<SSLConnection> connection = SharedConnection(request.generation);
    if (!connection) {
      Log("No connection to the login server.");
      if (request.onResult) request.onResult(Interface::EConnectionError::ConnectFailed, nullptr);
    } else {
      if (request.onConnected) request.onConnected();
      SharedPointer<NetworkPacket> packet;
      if (request.factory) packet = request.factory(SharedPointer<NetworkConnection>(connection));
      if (packet) {
        SharedPointer<NetworkPacketInfo_t> record;
        connection->Send(packet, &record);
        if (request.onResult) {
          if (!record) {
            request.onResult(Interface::EConnectionError::None, nullptr);
          } else if (WaitForAnswer(*record, *connection, request.generation)) {
            request.onResult(Interface::EConnectionError::None, record.Get());
          } else {
            Log("The login server did not answer in time.");
            request.onResult(Interface::EConnectionError::Timeout, nullptr);
          }
        }
        // The record goes before the packet and the connection; later answers to it are dropped.
        record.Reset();
      }
      packet.Reset();
    }
  }
  // Decremented only after the scope above has released the connection, packet and record, so this
  // thread holds none of them once the count drops.
  --Interface::detachedThreads;
}

// Block layout: bytes 0–63 hold the session id, 64–127 the offline password hash, 128–255 the
// name, and 256–263 the account value, least significant byte first.
void WriteSessionBlock(const std::string& name, std::uint64_t accountValue) {
  HANDLE& mapping = Interface::sessionSharedMemory;
  if (mapping == nullptr) return;
  auto* view = static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, SessionSharedMemorySize));
  if (view == nullptr) {
    // A block that cannot be mapped is closed and dropped, so later writes and ZeroSessionBlock
    // return at once.
    CloseHandle(std::exchange(mapping, nullptr));
    Log("The session block could not be mapped; games start without the session hand-over.");
    return;
  }
  // Nothing of an earlier session stays behind the new one's fields.
  std::memset(view, 0, SessionSharedMemorySize);
  std::memcpy(view, Interface::sessionID, 64);
  std::memcpy(view + 64, Interface::offlinePasswordHash, 64);
  // At most 128 bytes. A name under 128 characters carries its terminator; a longer one is cut at
  // 128 bytes.
  std::memcpy(view + 128, name.c_str(), std::min<std::size_t>(name.size() + 1, 128));
  // For example, 0x0102 gives view[256] = 0x02, view[257] = 0x01 and zeros up to view[263].
  for (int i = 0; i < 8; ++i) view[256 + i] = static_cast<std::uint8_t>(accountValue >> (8 * i));
  UnmapViewOfFile(view);
}

// On sign-out the whole block is zeroed, while the mapping stays open for the next session.
void ZeroSessionBlock() {
  HANDLE& mapping = Interface::sessionSharedMemory;
  if (mapping == nullptr) return;
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, SessionSharedMemorySize);
  if (view == nullptr) {
    CloseHandle(std::exchange(mapping, nullptr));
    return;
  }
  std::memset(view, 0, SessionSharedMemorySize);
  UnmapViewOfFile(view);
}

}  // namespace

// ---- Requests ------------------------------------------------------------------------------------------------------

bool Interface::LoginServerRequest(NetworkPacketFactory factory, ConnectionResultCallback onResult,
                                   std::function<void()> onConnected) {
  InstallAccountEvents();
  Request_t request{std::move(factory), std::move(onResult), std::move(onConnected), 0};
  {
    LOCK lock(&LoginServerMutex);
    // Read under the mutex, so a ShutdownAccount that comes after this call is seen by the thread
    // as a new generation.
    request.generation = accountGeneration;
  }
  // Counted before the thread exists, so the count never misses a running request; the count is
  // undone when no thread could be made.
  ++detachedThreads;
  try {
    std::thread(RunRequest, std::move(request)).detach();
  } catch (const std::system_error&) {
    --detachedThreads;
    Log("No thread for a login-server request.");
    return false;
  }
  return true;
}

// The session id is copied under the locks here, so the thread builds its packet from this copy.
// With no result callback, the thread sends and does not wait for an answer.
bool Interface::StartKeepAlive() {
  std::uint8_t session[64];
  {
    InterfaceLocks locks;
    std::memcpy(session, sessionID, sizeof session);
  }
  return LoginServerRequest(
      [session](const SharedPointer<NetworkConnection>&) {
        auto* packet = new NetworkPacketHelloLoginServer(NetworkPacketCreateInfo_t{});
        std::memcpy(packet->SessionID, session, 64);
        return SharedPointer<NetworkPacket>(packet);
      },
      {}, {});
}

// Only the first 32 bytes of the token are sent. The session id is read when the packet is built,
// on the request thread, so it is taken under the locks again there.
void Interface::Logout() {
  std::uint8_t tokenPrefix[32];
  {
    InterfaceLocks locks;
    std::memcpy(tokenPrefix, sessionToken, sizeof tokenPrefix);
  }
  LoginServerRequest(
      [tokenPrefix](const SharedPointer<NetworkConnection>&) {
        auto* packet = new NetworkPacketLogout(NetworkPacketCreateInfo_t{});
        {
          InterfaceLocks locks;
          std::memcpy(packet->SessionID, sessionID, 64);
        }
        std::memcpy(packet->TokenPrefix, tokenPrefix, 32);
        return SharedPointer<NetworkPacket>(packet);
      },
      {}, {});
}

// ---- What the server reports ----------------------------------------------------------------------------------------

void Interface::OnTokenSessionID(const std::uint8_t (&sessionId)[64], const std::uint8_t (&token)[64],
                                 bool steamLinkedFlag, bool keepLoginFile, std::uint64_t accountValue) {
  InterfaceLocks locks;
  if (IsStopping()) return;
  // Set by OnSessionEnded; only StartSignInAttempt clears it.
  if (signedOutSinceAttempt) {
    Log("A session arrived for a sign-in that a sign-out ended; it is not taken.");
    return;
  }

  LoginRecord_t record;
  bool haveRecord = false;
  // A password sign-in leaves the typed name in loginUserName, while LoginWithToken clears it, so
  // in that case the name and offline hash come from the stored file instead.
  if (!loginUserName.empty()) {
    record.SetName(loginUserName);
    std::memcpy(record.offlineHash, passwordHash, 64);
    loggedInUserName = loginUserName;
    std::memcpy(offlinePasswordHash, passwordHash, 64);
    haveRecord = true;
  } else {
    LoginRecord_t stored;
    if (ReadLoginFile(&stored) == LoginFileState::Valid) {
      record.SetName(stored.NameText());
      std::memcpy(record.offlineHash, stored.offlineHash, 64);
      loggedInUserName = stored.NameText();
      std::memcpy(offlinePasswordHash, stored.offlineHash, 64);
      haveRecord = true;
    }
    stored.Wipe();
  }
  // Without keepLoginFile the stored login is deleted even when a record was built; with it but no
  // record, nothing is written.
  if (!keepLoginFile) {
    DeleteLoginFile();
  } else if (haveRecord) {
    std::memcpy(record.token, token, 64);
    if (!WriteLoginFile(record)) Log("The stored login could not be written.");
  }
  // Wiped so that the token and hash do not stay behind in this local record.
  record.Wipe();

  std::memcpy(sessionID, sessionId, 64);
  std::memcpy(sessionToken, token, 64);
  steamLinked = steamLinkedFlag;
  // Games get the new id, offline hash, name and account value; when there is no session block
  // this does nothing.
  WriteSessionBlock(loggedInUserName, accountValue);
  Log("Signed in.");

  // The sign-in under way is over: a refusal that comes later has nothing left to refuse.
  loginErrorCallback = nullptr;
  if (loginSuccessCallback) {
    // Moved out and cleared before it runs, so the callback fires once and may install a new one.
    std::function<void()> callback = std::move(loginSuccessCallback);
    loginSuccessCallback = nullptr;
    callback();
  }
}

// Only the first refusal reaches the installed callback; later refusals, or any after a session
// arrived, find it cleared and are dropped.
void Interface::OnLoginError(ELoginError code) {
  InterfaceLocks locks;
  if (IsStopping() || !loginErrorCallback) return;
  std::function<void(ELoginError)> callback = std::move(loginErrorCallback);
  loginErrorCallback = nullptr;
  Log("The login server refused the sign-in (" + std::to_string(static_cast<int>(code)) + ").");
  callback(code);
}

// The status line is hidden. The error line shows the wrong-code text only when the server reports
// a wrong code; otherwise any earlier error is hidden.
void Interface::ShowLogin2FA(bool wrongCode) {
  InterfaceLocks locks;
  if (IsStopping()) return;
  ShowObject(twoFactorScreen);
  if (auto* field = static_cast<InterfaceTextArea*>(twoFactorCodeField.Get())) field->FocusAtEnd();
  HideObject(statusText);
  if (wrongCode) {
    ShowError("Login2FAWrongCode");
  } else {
    HideObject(errorText);
  }
}

// Returns to the login screen and removes what the session left: the user name, the owned games,
// the games' session block and the stored login file.
void Interface::OnSessionEnded() {
  InterfaceLocks locks;
  if (IsStopping()) return;
  ShowObject(loginScreen);
  HideObject(gamesScreen);
  HideObject(logoutButton);
  HideObject(linkSteamAccountButton);
  loggedInUserName.clear();
  ownedGames.clear();
  HideObject(errorText);
  SetBackgroundImage(defaultBackgroundPath);
  ZeroSessionBlock();
  DeleteLoginFile();
  // A sign-in still under way (its answer late, or held back) ends with the session: it signs nobody in again.
  signedOutSinceAttempt = true;
  loginErrorCallback = nullptr;
  loginSuccessCallback = nullptr;
  Log("The session ended.");
}

void Interface::HideGamePages() {
  for (auto& [name, row] : games) HideObject(row.page);
}

void Interface::ShutdownAccount() {
  SharedPointer<SSLConnection> connection;
  {
    LOCK lock(&LoginServerMutex);
    // Requests started before this see a new generation and open no connection. The member is
    // emptied under the same lock, so nothing reuses it.
    ++accountGeneration;
    connection = std::move(loginServerConnection);
  }
  // Its receiver's handlers find the interface stopping. Closed here, since requests under way may still hold it.
  if (connection) connection->Close();
  connection.Reset();
  StopWebsiteLoginServer();
  WakeSteamTimeouts();
  // Pending sign-in callbacks are dropped, so an answer still in flight changes no screen.
  InterfaceLocks locks;
  loginErrorCallback = nullptr;
  loginSuccessCallback = nullptr;
  {
    LOCK ticketLock(&SteamTicketMutex);
    pendingSteamTicket.clear();
  }
}

// ---- The stored login -----------------------------------------------------------------------------------------------

bool WriteLoginFile(const LoginRecord_t& record) {
  const std::u16string temporary = Utf8ToUtf16(LoginFileTemporaryPath);
  DeleteFileW(temporary.c_str());  // a leftover may carry wider permissions than a new file gets
  // CREATE_NEW with no sharing fails if the file appeared again after the delete. Only a complete
  // write of LoginRecordSize bytes that was also flushed is renamed into place; otherwise the
  // temporary file is deleted.
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const bool written = WriteFile(file, &record, LoginRecordSize, &done, nullptr) && done == LoginRecordSize &&
                       FlushFileBuffers(file);
  CloseHandle(file);
  if (written && RenameFile(LoginFileTemporaryPath, LoginFilePath)) return true;
  DeleteFileW(temporary.c_str());
  return false;
}

void DeleteLoginFile() { DeleteFileW(u"data/login.dat"); }

// Called under the interface locks as each sign-in request starts, so that OnTokenSessionID takes
// the session that follows.
void StartSignInAttempt() { signedOutSinceAttempt = false; }

// ---- Digests and text -----------------------------------------------------------------------------------------------

void Sha512(const std::string& data, std::uint8_t (&digest)[64]) { Sha512(data.data(), data.size(), digest); }

// On failure the buffer is zeroed and false is returned. count is passed to OpenSSL as an int.
bool RandomBytes(std::uint8_t* out, std::size_t count) {
  if (RAND_bytes(out, static_cast<int>(count)) == 1) return true;
  std::memset(out, 0, count);
  return false;
}

// Two characters per byte, high nibble first, for at most 128 characters; "1f" gives token[0] =
// 0x1f. Characters other than 1–9 and lowercase a–f count as 0, and a shorter string leaves the
// remaining bytes zero.
void DecodeTokenHex(const std::string& hex, std::uint8_t (&token)[64]) {
  std::memset(token, 0, 64);
  for (std::size_t i = 0; i < hex.size() && i < 128; ++i) {
    const char c = hex[i];
    std::uint8_t value = 0;
    if (c >= '1' && c <= '9') value = static_cast<std::uint8_t>(c - '0');
    else if (c >= 'a' && c <= 'f') value = static_cast<std::uint8_t>(c - 'a' + 10);
    token[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? value << 4 : value);
  }
}

// Base 10: leading spaces are skipped and anything after the digits is ignored, so "123456 " gives
// 123456 and text with no digits gives 0.
std::uint32_t ParseTwoFactorCode(const std::string& text) {
  return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// ---- Screens --------------------------------------------------------------------------------------------------------

void SetLineText(const SharedPointer<InterfaceObject>& line, const std::string& key) {
  // Lines that are not InterfaceText are left unchanged.
  if (auto* text = dynamic_cast<InterfaceText*>(line.Get()))
    text->SetText(GraphicsDevice, GraphicsContext, Utf8ToUtf32(Translate(key)));
}

void ShowStatus(const std::string& key) {
  SetLineText(Interface::statusText, key);
  ShowObject(Interface::statusText);
}

void ShowError(const std::string& key) {
  SetLineText(Interface::errorText, key);
  ShowObject(Interface::errorText);
}

void ShowScreenWithError(const SharedPointer<InterfaceObject>& screen, const std::string& key) {
  ShowObject(screen);
  HideObject(Interface::statusText);
  ShowError(key);
}

void ShowObject(const SharedPointer<InterfaceObject>& object) {
  if (object) object->Show();
}

void HideObject(const SharedPointer<InterfaceObject>& object) {
  if (object) object->Hide();
}

// A null object counts as hidden.
bool IsObjectShown(const SharedPointer<InterfaceObject>& object) { return object && !object->IsHidden(); }

// Empty for a null field or for one that is not a text area.
std::string FieldText(const SharedPointer<InterfaceObject>& field) {
  auto* area = dynamic_cast<InterfaceTextArea*>(field.Get());
  return area != nullptr ? Utf32ToUtf8(area->text) : std::string();
}

void ClearField(const SharedPointer<InterfaceObject>& field) {
  auto* area = dynamic_cast<InterfaceTextArea*>(field.Get());
  if (area == nullptr || area->text.empty()) return;
  // Overwritten before it goes, so that the typed secret does not linger in freed memory.
  std::fill(area->text.begin(), area->text.end(), U'\0');
  area->text.clear();
  // The caret goes back to 0 and the drawn text is rebuilt, so the field shows empty.
  area->caret = 0;
  area->UpdateText(GraphicsDevice, GraphicsContext);
}

// True only for a Button whose selected flag is set.
bool IsSelected(const SharedPointer<InterfaceObject>& box) {
  auto* button = dynamic_cast<Button*>(box.Get());
  return button != nullptr && button->selected;
}
