// Signing in with a Steam session ticket, and the account actions the same ticket opens: a new account for a Steam
// user, the offline password, the deletion of the account.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/locks.h"
#include "foundation/log.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "launcher/account.h"
#include "platform/steam_api.h"
#include "process/globals.h"

// Holds the bytes of the ticket that is waiting for Steam's answer; empty means none is pending.
// StartSteamAuthentication refuses a new request while it is not empty.
std::vector<std::uint8_t> Interface::pendingSteamTicket;
// Holds 0 to sign in, 1 for the offline password and 2 to delete the account, as passed by the
// Steam column's buttons.
int Interface::steamTicketMode = 0;
// Overwritten by every Steam login answer and sent by registration, password change and deletion.
std::string Interface::steamSessionID;

namespace {

// Tells tickets of equal bytes apart, under SteamTicketMutex: a time-out takes only the ticket it was started for.
std::uint64_t pendingTicketSerial = 0;

// Lets the time-out threads end at once when the account shuts down or their ticket was answered.
std::mutex timeoutMutex;
std::condition_variable timeoutWake;
// Raised by WakeSteamTimeouts; a waiting thread ends once it differs from the value it captured at
// start.
std::uint64_t timeoutGeneration = 0;
// The serial of the pending ticket, 0 when none is pending (written under SteamTicketMutex).
std::atomic<std::uint64_t> pendingSerial{0};

// Taking and releasing the mutex before notifying means a waiter that has just tested its
// predicate is already waiting when the notify comes, so the wake-up cannot be lost.
void WakeTimeouts() {
  { std::lock_guard<std::mutex> lock(timeoutMutex); }
  timeoutWake.notify_all();
}

// The registration of callback 163: made when the program starts, removed when it ends.
class SteamAuthCallback final : public CCallbackBase {
 public:
  SteamAuthCallback() { SteamAPI_RegisterCallback(this, GetAuthSessionTicketResponse_t::k_iCallback); }
  ~SteamAuthCallback() override {
    // Unregisters only if Steam's flag shows the registration took effect.
    if (m_nCallbackFlags & k_ECallbackFlagsRegistered) SteamAPI_UnregisterCallback(this);
  }
  // The call-result form drops its failure flag and call handle and goes the same way as a plain
  // callback.
  void Run(void* parameter, bool, SteamAPICall_t) override { Run(parameter); }
  void Run(void* parameter) override {
    Interface::SteamAuthResponseHandler::OnGetAuthSessionTicket(
        static_cast<GetAuthSessionTicketResponse_t*>(parameter));
  }
  int GetCallbackSizeBytes() override { return static_cast<int>(sizeof(GetAuthSessionTicketResponse_t)); }
};
SteamAuthCallback steamAuthCallback;

// The screen of a ticket's account action (mode 1 or 2); the login screen where Steam's screens were not made.
const SharedPointer<InterfaceObject>& ModeScreen(int mode) {
  // Mode 1 picks the offline-password screen and any other mode the delete screen. When that
  // screen was never built, the login screen is used.
  const SharedPointer<InterfaceObject>& screen =
      mode == 1 ? Interface::changeOfflinePasswordScreen : Interface::deleteAccountScreen;
  return screen ? screen : Interface::loginScreen;
}

// Hides the status text that was shown while the request ran.
void OpenScreen(const SharedPointer<InterfaceObject>& screen) {
  ShowObject(screen);
  HideObject(Interface::statusText);
}

void LoginScreenWithError(const std::string& key) { ShowScreenWithError(Interface::loginScreen, key); }

// The session ID is saved for every answer, before the switch, so that a later register, change or
// delete request sends the one from this answer. Answers 3 and 4 refuse a sign-in but still open
// the account action for modes 1 and 2. Answer 5 leads to registration only for mode 0 with the
// screen built; otherwise it reports a missing account.
void OnSteamLoginAnswer(int mode, const AccountWebAnswer_t& answer) {
  Interface::steamSessionID = answer.sessionID;
  switch (answer.error) {
    case 2:
      if (mode == 0) {
        Interface::SaveLogin(answer.username, "", answer.token);
      } else {
        OpenScreen(ModeScreen(mode));
      }
      break;
    case 3:
    case 4:
      if (mode == 0) {
        LoginScreenWithError(answer.error == 3 ? "SteamAuthenticationHasAccountWithPassword"
                                               : "SteamAuthenticationHasRegularAccount");
      } else {
        OpenScreen(ModeScreen(mode));
      }
      break;
    case 5:
      if (mode == 0 && Interface::steamRegisterScreen) {
        OpenScreen(Interface::steamRegisterScreen);
      } else {
        LoginScreenWithError("NoAccountExistsSteamID");
      }
      break;
    default: LoginScreenWithError("UnknownAuthenticationError"); break;
  }
}

// The texts of the password rules, shared by registration and the change of the offline password.
const char* PasswordRuleText(int error) {
  // Returns null for any other code, so callers fall through to their own switch for it.
  switch (error) {
    case 7: return "ErrorPasswordNoNumber";
    case 8: return "ErrorPasswordNoUpperCaseLetter";
    case 9: return "ErrorPasswordNoLowerCaseLetter";
    case 10: return "ErrorPasswordNoOtherCharacter";
    case 11: return "ErrorPasswordLength";
    default: return nullptr;
  }
}

// Password-rule errors keep the user on the register screen. Success clears both password fields
// and saves the login with the offline password, which is empty when none was chosen. Answers 2, 3
// and -1 send the user back to the login screen.
void OnRegisterAnswer(const std::string& userName, const std::string& offlinePassword,
                      const AccountWebAnswer_t& answer) {
  const SharedPointer<InterfaceObject>& own = Interface::steamRegisterScreen;
  if (const char* rule = PasswordRuleText(answer.error)) {
    ShowScreenWithError(own, rule);
    return;
  }
  switch (answer.error) {
    case 0:
      ClearField(Interface::steamPasswordField);
      ClearField(Interface::steamConfirmPasswordField);
      Interface::SaveLogin(userName, offlinePassword, answer.token);
      break;
    case 1: ShowScreenWithError(own, "UsernameAlreadyInUse"); break;
    case 2:
    case 3: LoginScreenWithError("SteamIDAlreadyInUse"); break;
    case 4: ShowScreenWithError(own, "InternalServerError"); break;
    case 6: ShowScreenWithError(own, "ErrorUsernameLength"); break;
    case 12: ShowScreenWithError(own, "ErrorSteamAPI"); break;
    case -1: LoginScreenWithError("SessionExpired"); break;
    default: ShowScreenWithError(own, "UnknownAuthenticationError"); break;
  }
}

// Success returns to the login screen and reports the change through the error display.
void OnChangeOfflinePasswordAnswer(const AccountWebAnswer_t& answer) {
  const SharedPointer<InterfaceObject>& own = Interface::changeOfflinePasswordScreen;
  if (const char* rule = PasswordRuleText(answer.error)) {
    ShowScreenWithError(own, rule);
    return;
  }
  switch (answer.error) {
    case 0:
      ClearField(Interface::newOfflinePasswordField);
      ClearField(Interface::confirmOfflinePasswordField);
      LoginScreenWithError("OfflinePasswordChangedSuccessfully");
      break;
    case 4: ShowScreenWithError(own, "InternalServerError"); break;
    case -1: LoginScreenWithError("SessionExpired"); break;
    default: ShowScreenWithError(own, "UnknownAuthenticationError"); break;
  }
}

// Here error 1 means a server error and 2 a missing account, unlike the codes in the other
// answers.
void OnDeleteAccountAnswer(const AccountWebAnswer_t& answer) {
  const SharedPointer<InterfaceObject>& own = Interface::deleteAccountScreen;
  switch (answer.error) {
    case 0: LoginScreenWithError("AccountSuccessfullyDeleted"); break;
    case 1: ShowScreenWithError(own, "InternalServerError"); break;
    case 2: ShowScreenWithError(own, "NoAccountExistsSteamID"); break;
    case -1: LoginScreenWithError("SessionExpired"); break;
    default: ShowScreenWithError(own, "UnknownAuthenticationError"); break;
  }
}

// Both password fields equal (two empty ones are).
bool PasswordsMatch(const SharedPointer<InterfaceObject>& password, const SharedPointer<InterfaceObject>& confirm) {
  // Only equality is checked here; password rules come back from the server as errors 7 to 11.
  return FieldText(password) == FieldText(confirm);
}

// The generation is read before the thread starts, so any WakeSteamTimeouts after this point ends
// the thread. The counter is raised before the thread is created, and StartSteamAuthentication
// lowers it again if creation throws.
void StartTicketTimeout(const std::vector<std::uint8_t>& ticket, std::uint64_t serial) {
  std::uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(timeoutMutex);
    generation = timeoutGeneration;
  }
  ++Interface::detachedThreads;
  std::thread([ticket, serial, generation] {
    bool shutDown;
    {
      std::unique_lock<std::mutex> lock(timeoutMutex);
      // wait_for returns false only when the time runs out with the predicate still false. A new
      // generation, or a pendingSerial that has moved off this serial, returns true, and then no
      // time-out is reported.
      shutDown = timeoutWake.wait_for(lock, std::chrono::milliseconds(SteamTicketTimeoutMs), [generation, serial] {
        return timeoutGeneration != generation || pendingSerial.load() != serial;
      });
    }
    if (!shutDown) Interface::SteamAuthenticationTimeout(ticket, serial);
    --Interface::detachedThreads;
  }).detach();
}

}  // namespace

// Ends every waiting time-out thread without a time-out being reported.
void WakeSteamTimeouts() {
  {
    std::lock_guard<std::mutex> lock(timeoutMutex);
    ++timeoutGeneration;
  }
  timeoutWake.notify_all();
}

// Runs under the interface locks, then the ticket lock. A second request while a ticket is pending
// is ignored. The login screen is hidden and the status shown before Steam is asked for the
// ticket.
void Interface::StartSteamAuthentication(int mode) {
  InterfaceLocks locks;
  if (IsStopping()) return;
  LOCK ticketLock(&SteamTicketMutex);
  if (!pendingSteamTicket.empty()) return;
  steamTicketMode = mode;
  HideObject(loginScreen);
  ShowStatus("SteamAuthentication");
  HideObject(errorText);
  ISteamUser* user = SteamUser();
  if (user == nullptr) return;
  std::uint8_t buffer[1024];
  uint32 length = 0;
  user->GetAuthSessionTicket(buffer, sizeof buffer, &length);
  // A length of zero, or one beyond the 1024-byte buffer, counts as failure before anything is
  // stored.
  if (length == 0 || length > sizeof buffer) {
    LoginScreenWithError("SteamAuthenticationFailed");
    return;
  }
  pendingSteamTicket.assign(buffer, buffer + length);
  // The serial starts at 1 on the first ticket, so a pending ticket never has serial 0, the value
  // that means none is pending.
  const std::uint64_t serial = ++pendingTicketSerial;
  pendingSerial = serial;
  try {
    StartTicketTimeout(pendingSteamTicket, serial);
  } catch (const std::system_error&) {
    // The thread was never created, so the counter raised in StartTicketTimeout is lowered here.
    // The pending state is cleared so that a new attempt can start.
    --detachedThreads;
    pendingSteamTicket.clear();
    pendingSerial = 0;
    LoginScreenWithError("SteamAuthenticationFailed");
  }
}

// Takes the ticket only if this same ticket and serial are still pending; an answered ticket or a
// newer request leaves it untouched. The ticket lock is released before the interface locks are
// taken, so the order interface-then-ticket used elsewhere is never reversed.
void Interface::SteamAuthenticationTimeout(std::vector<std::uint8_t> ticket, std::uint64_t serial) {
  bool taken = false;
  {
    LOCK ticketLock(&SteamTicketMutex);
    if (!pendingSteamTicket.empty() && pendingSteamTicket == ticket && pendingTicketSerial == serial) {
      pendingSteamTicket.clear();
      pendingSerial = 0;
      taken = true;
    }
  }
  if (!taken) return;
  InterfaceLocks locks;
  if (IsStopping()) return;
  Log("Steam did not answer the ticket request in time.");
  LoginScreenWithError("SteamAuthenticationFailed");
}

// The swap leaves pendingSteamTicket empty, so a late time-out finds nothing to take. An empty
// swapped ticket means the time-out already took it, and that is reported as failure.
void Interface::SteamAuthResponseHandler::OnGetAuthSessionTicket(GetAuthSessionTicketResponse_t* response) {
  InterfaceLocks locks;
  if (IsStopping()) return;
  std::vector<std::uint8_t> ticket;
  int mode;
  {
    LOCK ticketLock(&SteamTicketMutex);
    ticket.swap(pendingSteamTicket);
    mode = steamTicketMode;
    pendingSerial = 0;
  }
  WakeTimeouts();  // the ticket's time-out has nothing left to do
  if (ticket.empty() || response == nullptr || response->m_eResult != k_EResultOK) {
    LoginScreenWithError("SteamAuthenticationFailed");
    return;
  }
  SetLineText(statusText, "ConnectingToLoginServer");
  // The ticket is sent as lowercase hex, so the bytes 0x0A 0xFF become "0aff", followed by the app
  // ID.
  RequestAccountWebAction("?action=steamloginlauncher&ticket=" + HexLower(ticket.data(), ticket.size()) +
                              "&appid=" + std::to_string(AppId),
                          [mode](const AccountWebAnswer_t& answer) { OnSteamLoginAnswer(mode, answer); });
}

// Checks run in order (username, matching passwords when the offline box is on, privacy policy),
// and the first failure is shown without leaving the screen.
void Interface::RegisterSteamAccount() {
  InterfaceLocks locks;
  if (IsStopping()) return;
  loginUserName.clear();
  const std::string userName = FieldText(steamUsernameField);
  if (userName.empty()) {
    ShowError("PleaseChooseUsername");
    return;
  }
  // The password fields' group is shown exactly while the OfflinePassword box is selected.
  InterfaceObject* group = steamPasswordField ? steamPasswordField->parent : nullptr;
  const bool offlineChosen = group != nullptr && !group->IsHidden();
  if (offlineChosen && !PasswordsMatch(steamPasswordField, steamConfirmPasswordField)) {
    ShowError("PasswordsDoNotMatch");
    return;
  }
  if (!IsSelected(acceptPrivacyPolicyCheckbox)) {
    ShowError("PleaseAcceptPrivacyPolicy");
    return;
  }
  HideObject(errorText);
  ShowStatus("ConnectingToLoginServer");
  HideObject(steamRegisterScreen);
  // Without the box there is no offline password, whatever the hidden fields hold.
  const std::string offlinePassword = offlineChosen ? FieldText(steamPasswordField) : std::string();
  std::string query = "?action=steamregisterlauncher&sessionid=" + UrlEncode(steamSessionID) +
                      "&username=" + UrlEncode(userName);
  // The password parameter is sent only when it is non-empty, so a selected box with two empty
  // matching fields registers without one.
  if (!offlinePassword.empty()) query += "&password=" + UrlEncode(offlinePassword);
  // The name and password are captured by value so that SaveLogin can use them when the answer
  // arrives.
  RequestAccountWebAction(query, [userName, offlinePassword](const AccountWebAnswer_t& answer) {
    OnRegisterAnswer(userName, offlinePassword, answer);
  });
}

void Interface::ChangeOfflinePassword() {
  InterfaceLocks locks;
  if (IsStopping()) return;
  if (!PasswordsMatch(newOfflinePasswordField, confirmOfflinePasswordField)) {
    ShowError("PasswordsDoNotMatch");
    return;
  }
  HideObject(errorText);
  ShowStatus("ConnectingToLoginServer");
  HideObject(changeOfflinePasswordScreen);
  const std::string password = FieldText(newOfflinePasswordField);
  std::string query = "?action=steamchangeofflinepassword&sessionid=" + UrlEncode(steamSessionID);
  // An empty new password leaves the parameter out of the query.
  if (!password.empty()) query += "&password=" + UrlEncode(password);
  RequestAccountWebAction(query, OnChangeOfflinePasswordAnswer);
}

// Nothing is asked beyond the warning screen; the request goes out with the saved session ID.
void Interface::DeleteSteamAccount() {
  InterfaceLocks locks;
  if (IsStopping()) return;
  HideObject(errorText);
  ShowStatus("ConnectingToLoginServer");
  HideObject(deleteAccountScreen);
  RequestAccountWebAction("?action=steamdeleteaccount&sessionid=" + UrlEncode(steamSessionID),
                          OnDeleteAccountAnswer);
}
