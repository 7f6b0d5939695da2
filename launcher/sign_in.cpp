// Signing in with the stored token, with user name and password, and with a two-factor code; storing a login.
#include <cstring>
#include <string>

#include "foundation/locks.h"
#include "foundation/log.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "launcher/account.h"
#include "network/connection.h"
#include "network/packets.h"
#include "process/globals.h"
#include "process/interface_hooks.h"

namespace {

using EConnectionError = Interface::EConnectionError;

// Signed in by any path of this file: the title bar offers sign-out, the library opens.
void OnSignedIn() {
  InterfaceLocks locks;
  if (Interface::IsStopping()) return;
  HideObject(Interface::statusText);
  HideObject(Interface::loginButton);
  ShowObject(Interface::logoutButton);
  if (!Interface::steamLinked && AppId != 0) ShowObject(Interface::linkSteamAccountButton);
  // The typed password has served its purpose.
  ClearField(Interface::passwordField);
  Interface::InitializeMainScreen();
}

// The login server could not be reached or did not answer: the library without sign-in.
void OnRequestFailed() {
  InterfaceLocks locks;
  if (Interface::IsStopping()) return;
  Interface::loginErrorCallback = nullptr;
  ShowObject(Interface::loginButton);
  HideObject(Interface::statusText);
  Interface::InitializeMainScreen();
}

// The server refused the user name, password or code.
void OnPasswordLoginRefused(ELoginError error) {
  InterfaceLocks locks;
  if (Interface::IsStopping()) return;
  ShowObject(Interface::loginScreen);
  HideObject(Interface::statusText);
  switch (error) {
    case ELoginError::EmailNotConfirmed: SetLineText(Interface::errorText, "EmailNotConfirmed"); break;
    case ELoginError::WrongLogin: SetLineText(Interface::errorText, "WrongLogin"); break;
    // Whatever the line said before belongs to another attempt.
    default: SetLineText(Interface::errorText, "LoginFailed"); break;
  }
  ShowObject(Interface::errorText);
}

SharedPointer<NetworkPacket> MakeLoginToken(const SharedPointer<NetworkConnection>& connection,
                                            const std::uint8_t (&token)[64]) {
  auto* packet = new NetworkPacketLoginToken(NetworkConnection::RequestCreateInfo(connection));
  std::memcpy(packet->Token, token, 64);
  return SharedPointer<NetworkPacket>(packet);
}

// The second step of the password sign-in, with the name as the server spells it.
void SendPassword(const std::string& password) {
  const std::string name = Interface::loginUserName;
  const std::uint8_t stay = StayLoggedIn ? 1 : 0;
  const bool started = Interface::LoginServerRequest(
      [password, name, stay](const SharedPointer<NetworkConnection>& connection) {
        auto* packet = new NetworkPacketLoginUsernamePW(NetworkConnection::RequestCreateInfo(connection));
        packet->UserName = name;
        Sha512(password + name, packet->PasswordHash);
        packet->StayLoggedIn = stay;
        return SharedPointer<NetworkPacket>(packet);
      },
      [](EConnectionError code, NetworkPacketInfo_t*) {
        if (code != EConnectionError::None) OnRequestFailed();
      },
      {});
  if (!started) OnRequestFailed();
}

// The answer to the user-name request.
void OnUserNameAnswer(const std::string& password, EConnectionError code, NetworkPacketInfo_t* record) {
  if (code != EConnectionError::None || record == nullptr) {
    OnRequestFailed();
    return;
  }
  SharedPointer<NetworkPacket> answer = record->PopAnswer();
  auto* spelled = dynamic_cast<NetworkPacketGetUsername*>(answer.Get());
  // A name the login packet cannot carry (it ends at the first NUL) is no answer to go on with.
  if (spelled == nullptr || spelled->UserName.empty() || spelled->UserName.find('\0') != std::string::npos) {
    OnRequestFailed();
    return;
  }
  InterfaceLocks locks;
  if (Interface::IsStopping()) return;
  Interface::loginUserName = spelled->UserName;
  SendPassword(password);
}

}  // namespace

void Interface::ShowAuthenticating() {
  InterfaceLocks locks;
  if (IsStopping()) return;
  SetLineText(statusText, "Authenticating");
}

void Interface::LoginWithToken(bool showFailure) {
  InterfaceLocks locks;
  if (IsStopping()) return;
  loginUserName.clear();
  LoginRecord_t stored;
  const LoginFileState state = ReadLoginFile(&stored);
  if (state != LoginFileState::Valid) {
    // Without a stored login the user signs in on the login screen, or with Steam while it runs.
    if (state == LoginFileState::Broken) Log("The stored login is not usable.");
    if (state == LoginFileState::Missing && !SteamAvailable && AppId != 0) ShowError("ErrorSteamLoginNotAvailable");
    HideGamePages();
    ShowObject(loginScreen);
    if (SteamAvailable) StartSteamAuthentication(0);
    return;
  }
  std::uint8_t token[64];
  std::memcpy(token, stored.token, 64);
  stored.Wipe();

  HideObject(errorText);
  ShowStatus("ConnectingToLoginServer");
  HideGamePages();
  loginErrorCallback = [showFailure](ELoginError) {
    InterfaceLocks locks;
    if (IsStopping()) return;
    ShowObject(loginScreen);
    if (showFailure) ShowError("LoginFailed");
    HideObject(statusText);
  };
  loginSuccessCallback = OnSignedIn;
  StartSignInAttempt();
  const auto onResult = [](EConnectionError code, NetworkPacketInfo_t*) {
    if (code == EConnectionError::None) return;
    InterfaceLocks locks;
    if (IsStopping()) return;
    HideObject(statusText);
    ShowObject(loginButton);
    InitializeMainScreen();
  };
  const NetworkPacketFactory factory = [token](const SharedPointer<NetworkConnection>& connection) {
    return MakeLoginToken(connection, token);
  };
  Log("Signing in with the stored login.");
  if (!LoginServerRequest(factory, onResult, [] { ShowAuthenticating(); }))
    onResult(EConnectionError::ConnectFailed, nullptr);
  HideObject(loginScreen);
}

void Interface::SaveLogin(const std::string& userName, const std::string& offlinePassword,
                          const std::string& tokenHex) {
  InterfaceLocks locks;
  LoginRecord_t record;
  DecodeTokenHex(tokenHex, record.token);
  if (!offlinePassword.empty()) {
    Sha512(offlinePassword, record.offlineHash);
  } else {
    RandomBytes(record.offlineHash, 64);
  }
  record.SetName(userName);
  if (!WriteLoginFile(record)) Log("The login could not be stored.");
  record.Wipe();
  LoginWithToken(true);
}

void Interface::LoginWithPassword() {
  InterfaceLocks locks;
  if (IsStopping()) return;
  loginUserName = FieldText(usernameField);
  if (loginUserName.empty()) {
    SetLineText(errorText, "WrongLogin");
    return;
  }
  const std::string password = FieldText(passwordField);
  Sha512(password, passwordHash);
  HideObject(loginScreen);
  HideObject(errorText);
  ShowStatus("ConnectingToLoginServer");
  loginErrorCallback = OnPasswordLoginRefused;
  loginSuccessCallback = OnSignedIn;
  StartSignInAttempt();
  Log("Signing in with user name and password.");
  const bool started = LoginServerRequest(
      [name = loginUserName](const SharedPointer<NetworkConnection>& connection) {
        auto* packet = new NetworkPacketGetUsername(NetworkConnection::RequestCreateInfo(connection));
        packet->UserName = name;
        return SharedPointer<NetworkPacket>(packet);
      },
      [password](EConnectionError code, NetworkPacketInfo_t* record) { OnUserNameAnswer(password, code, record); },
      [] { ShowAuthenticating(); });
  if (!started) OnRequestFailed();
}

void Interface::LoginWithTwoFactorCode() {
  InterfaceLocks locks;
  if (IsStopping()) return;
  HideObject(twoFactorScreen);
  HideObject(errorText);
  ShowStatus("ConnectingToLoginServer");
  const std::uint32_t code = ParseTwoFactorCode(FieldText(twoFactorCodeField));
  // A code is good for one attempt; the next prompt starts empty.
  ClearField(twoFactorCodeField);
  const bool started = LoginServerRequest(
      [code](const SharedPointer<NetworkConnection>& connection) {
        auto* packet = new NetworkPacketLogin2FA(NetworkConnection::RequestCreateInfo(connection));
        packet->Code = code;
        return SharedPointer<NetworkPacket>(packet);
      },
      [](EConnectionError result, NetworkPacketInfo_t*) {
        if (result != EConnectionError::None) OnRequestFailed();
      },
      [] { ShowAuthenticating(); });
  if (!started) OnRequestFailed();
}
