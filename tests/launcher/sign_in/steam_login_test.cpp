// Signing in with a Steam ticket (the scripted Steam client) and the account web actions it opens, against the web
// host's account web API; the encoding of what the requests carry.
#include <gtest/gtest.h>

#include "platform/steam_api.h"
#include "platform/steam_testing.h"
#include "sign_in_fixture.h"

namespace sign_in_test {
namespace {

// The test user's Steam ID. Other tests add offsets to it (+1, +2, +101 onward) so that each case
// meets an ID no earlier step linked to an account.
constexpr std::uint64_t kSteamId = 76561190000000001ull;
// Hex-encoded in lowercase, these two bytes give "0aff". That is the key under which the tests
// register tickets with the web API, and the value the ticket request carries.
const Bytes kTicket = {0x0A, 0xFF};

// Fixture over SignInTest that installs a scripted Steam client for each test and drives the login
// screen's Steam column.
class SteamSignIn : public SignInTest {
 protected:
  // The launcher with Steam running. Unless startUpSteamSignIn, a stored login that the server refuses keeps the
  // start-up from signing in with Steam by itself: the test's own clicks start Steam's part.
  void StartWithSteam(const Bytes& ticket = kTicket, std::optional<EResult> result = k_EResultOK,
                      bool startUpSteamSignIn = false) {
    // Written before Interface::Initialize so that the start-up finds this stored login.
    if (!startUpSteamSignIn) WriteStoredLogin("Someone", services::RandomBytes(64), Bytes(64, 1));
    ScriptedSteamClient_t client;
    client.personaName = "Ada Lovelace";
    client.ticket = ticket;
    // A result of std::nullopt leaves the ticket request unanswered, which the time-out test
    // relies on; k_EResultFail makes Steam refuse the ticket.
    client.ticketResult = result;
    // The scripted client is installed before SteamAPI_Init, which the fixture then requires to
    // succeed.
    SetScriptedSteamClient(client);
    SteamAvailable = SteamAPI_Init();
    ASSERT_TRUE(SteamAvailable);
    ASSERT_TRUE(Interface::Initialize(GraphicsDevice, GraphicsContext, MainWindow, kWidth, kHeight, ProjectionMatrix));
    started_ = true;
    RunFrame();
    if (!startUpSteamSignIn) {
      // Settle lets the refused stored login finish first. Deleting data/login.dat afterwards
      // means any stored login a test later reads was written by its own sign-in, as the 192-byte
      // check in the registration test needs.
      Settle();
      std::filesystem::remove("data/login.dat");
      ASSERT_TRUE(WaitFor([] { return Shown(Interface::loginScreen); }));
    }
  }

  // A Steam-made account linked to the test's Steam user, its ticket accepted.
  void MakeSteamAccount(const std::string& name, bool offlinePassword) {
    // The local account is marked steamLinked. In LinkSteamAccount the third argument separates a
    // Steam-made link from a regular one and the fourth tells whether an offline password exists.
    // The ticket "0aff" is then mapped to kSteamId.
    services::Account account;
    account.userName = name;
    account.steamLinked = true;
    (*accounts_)->SetAccount(account, "Unkn0wn-to-anyone");
    webApi_->LinkSteamAccount(kSteamId, name, true, offlinePassword);
    webApi_->AddSteamTicket("0aff", kSteamId);
  }

  // The image button of the Steam column that starts the Steam sign-in.
  InterfaceObject* SteamSignInButton() {
    // The Steam column is found through its translated title. Among the title's parent's children,
    // the first TextureButton is taken as the sign-in button. Returns nullptr if the title or its
    // parent is absent.
    InterfaceObject* title = FindText(Interface::loginScreen.Get(), Translate("LoginWithSteamAccount"));
    if (title == nullptr || title->parent == nullptr) return nullptr;
    for (const SharedPointer<InterfaceObject>& child : title->parent->children)
      if (dynamic_cast<TextureButton*>(child.Get()) != nullptr) return child.Get();
    return nullptr;
  }

  // The login screen is shown first so either button can be clicked. An empty key presses the
  // Steam image button; any other key presses the button with that translation key.
  void ClickSteamColumn(const std::string& key) {
    ShowLoginScreen();
    if (key.empty()) {
      Click(SteamSignInButton());
    } else {
      ClickButton(Interface::loginScreen, key);
    }
  }

  // Only GET requests for /index.php count, and rfind at position 0 is a prefix test. substr(4)
  // drops "GET ", so an entry reads "/index.php?action=...".
  std::vector<std::string> WebActions() const {
    std::vector<std::string> actions;
    for (const std::string& request : web_->Requests())
      if (request.rfind("GET /index.php", 0) == 0) actions.push_back(request.substr(4));
    return actions;
  }

  // Both visibility and the translated text must match, so an error with another key does not end
  // the wait.
  bool WaitForError(const std::string& key) {
    return WaitFor([&] { return Shown(Interface::errorText) && Line(Interface::errorText) == Translate(key); }, true);
  }

  // Writes the text directly under the interface locks and re-renders it, skipping keyboard input,
  // so it also fills hidden fields. The field must be an InterfaceTextArea for the static_cast to
  // hold.
  static void SetField(const SharedPointer<InterfaceObject>& field, const std::u32string& text) {
    InterfaceLocks locks;
    auto* area = static_cast<InterfaceTextArea*>(field.Get());
    area->text = text;
    area->UpdateText(GraphicsDevice, GraphicsContext);
  }

  // The scripted client is removed only after the base teardown, so it is still installed while
  // that teardown runs.
  void TearDown() override {
    SignInTest::TearDown();
    RemoveScriptedSteamClient();
  }
};

TEST_F(SteamSignIn, WithoutAStoredLoginSteamSignsInALinkedAccount) {
  MakeSteamAccount("Steamer", false);
  // This value appears in the request as appid=480.
  AppId = 480;
  // No stored login: the start-up's sign-in turns to Steam.
  StartWithSteam(kTicket, k_EResultOK, true);
  // One ticket request without any click proves that the start-up itself began the Steam sign-in.
  ASSERT_TRUE(WaitFor([] { return SteamAuthTicketRequestCount() == 1; }));
  {
    InterfaceLocks locks;
    EXPECT_FALSE(Shown(Interface::errorText)) << "Steam runs: no complaint about its absence";
  }
  ASSERT_TRUE(WaitFor([] { return Interface::loggedInUserName == "Steamer"; }, true));
  Settle();
  const std::vector<std::string> actions = WebActions();
  ASSERT_EQ(actions.size(), 1u);
  // The only action is the ticket sign-in, with kTicket hex-encoded as 0aff.
  EXPECT_EQ(actions[0], "/index.php?action=steamloginlauncher&ticket=0aff&appid=480");
  InterfaceLocks locks;
  EXPECT_FALSE(Interface::steamSessionID.empty());
  EXPECT_FALSE(Shown(Interface::linkSteamAccountButton)) << "the account is linked to Steam";
  EXPECT_TRUE(Shown(Interface::logoutButton));
  // The stored login begins with the user name as a zero-terminated string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(StoredLogin().data())), "Steamer");
  EXPECT_FALSE(std::filesystem::exists(AccountWebAnswerPath)) << "the answer held a token";
}

TEST_F(SteamSignIn, ANewSteamUserRegistersWithoutAnOfflinePassword) {
  // The ticket maps to kSteamId + 1, which no account is linked to, so the ticket answer leads to
  // the registration screen with the persona name proposed as user name.
  webApi_->AddSteamTicket("0aff", kSteamId + 1);
  StartWithSteam();
  ClickSteamColumn("");
  ASSERT_TRUE(WaitFor([] { return Shown(Interface::steamRegisterScreen); }, true));
  InterfaceObject* screen = Interface::steamRegisterScreen.Get();
  {
    InterfaceLocks locks;
    EXPECT_FALSE(Shown(Interface::statusText));
    EXPECT_EQ(FieldText(Interface::steamUsernameField), "Ada Lovelace");
  }
  RunFrame();
  // The hidden offline-password fields hold text, but the box is clear.
  SetField(Interface::steamPasswordField, U"Hidden1!pw");
  SetField(Interface::steamConfirmPasswordField, U"Hidden1!pw");
  ClickButton(Interface::steamRegisterScreen, "Continue");
  {
    InterfaceLocks locks;
    EXPECT_EQ(Line(Interface::errorText), Translate("PleaseAcceptPrivacyPolicy"));
    EXPECT_TRUE(Shown(Interface::errorText));
  }
  // The privacy-policy refusal is decided locally: the only web action so far is the ticket
  // request.
  EXPECT_EQ(WebActions().size(), 1u);
  Click(Interface::acceptPrivacyPolicyCheckbox.Get());
  ASSERT_TRUE(IsSelected(Interface::acceptPrivacyPolicyCheckbox));
  ClickButton(Interface::steamRegisterScreen, "Continue");
  ASSERT_TRUE(WaitSignedIn("Ada Lovelace"));
  Settle();
  const std::vector<std::string> actions = WebActions();
  ASSERT_EQ(actions.size(), 2u);
  std::string sessionId;
  {
    InterfaceLocks locks;
    sessionId = Interface::steamSessionID;
  }
  // The space in the persona name travels as %20.
  EXPECT_EQ(actions[1], "/index.php?action=steamregisterlauncher&sessionid=" + UrlEncode(sessionId) +
                            "&username=Ada%20Lovelace");
  EXPECT_EQ(webApi_->LinkedAccount(kSteamId + 1), std::optional<std::string>("Ada Lovelace"));
  const Bytes stored = StoredLogin();
  // The stored login is 192 bytes. Its last 64, from offset 128, are compared with the SHA-512
  // digest of the hidden password, which must be absent because the offline-password box stayed
  // clear.
  ASSERT_EQ(stored.size(), 192u);
  EXPECT_NE(Bytes(stored.begin() + 128, stored.end()), Sha512Of("Hidden1!pw"))
      << "no offline password was chosen, so none is stored";
  EXPECT_FALSE(IsShown(screen));
}

TEST_F(SteamSignIn, RegistrationRefusalsShowTheirTexts) {
  webApi_->AddSteamTicket("0aff", kSteamId + 2);
  StartWithSteam();
  ClickSteamColumn("");
  ASSERT_TRUE(WaitFor([] { return Shown(Interface::steamRegisterScreen); }, true));
  InterfaceObject* offlineLabel = FindText(Interface::steamRegisterScreen.Get(), Translate("OfflinePassword"));
  ASSERT_NE(offlineLabel, nullptr);
  Click(offlineLabel->relativeTo);  // the box: the password fields open
  Click(Interface::acceptPrivacyPolicyCheckbox.Get());
  ASSERT_TRUE(IsShown(Interface::steamPasswordField.Get()));

  // ownScreen tells whether a refusal keeps the registration screen (true) or returns to the login
  // screen (false). The expired session comes last because after it the registration screen is
  // gone.
  const struct {
    const char* what;
    std::u32string name, password, confirm;
    bool expire;
    const char* key;
    bool ownScreen;
  } cases[] = {
      {"passwords differ", U"Newcomer", U"G00d-Pass", U"G00d-Pas", false, "PasswordsDoNotMatch", true},
      {"too short", U"Newcomer", U"Sh0r-t", U"Sh0r-t", false, "ErrorPasswordLength", true},
      {"no digit", U"Newcomer", U"Good-Pass", U"Good-Pass", false, "ErrorPasswordNoNumber", true},
      {"no other character", U"Newcomer", U"G00dPass", U"G00dPass", false, "ErrorPasswordNoOtherCharacter", true},
      {"name taken", U"Tester", U"G00d-Pass", U"G00d-Pass", false, "UsernameAlreadyInUse", true},
      {"name too short", U"Ne", U"G00d-Pass", U"G00d-Pass", false, "ErrorUsernameLength", true},
      {"no name", U"", U"", U"", false, "PleaseChooseUsername", true},
      {"session expired", U"Newcomer", U"G00d-Pass", U"G00d-Pass", true, "SessionExpired", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // ExpireSessions makes the next request meet an expired session, so this Continue press
    // returns SessionExpired.
    if (c.expire) webApi_->ExpireSessions();
    SetField(Interface::steamUsernameField, c.name);
    SetField(Interface::steamPasswordField, c.password);
    SetField(Interface::steamConfirmPasswordField, c.confirm);
    {
      InterfaceLocks locks;
      // Hiding the previous case's error means the wait below can only end on an error raised by
      // this press.
      Interface::errorText->Hide();
    }
    ClickButton(Interface::steamRegisterScreen, "Continue");
    ASSERT_TRUE(WaitForError(c.key));
    InterfaceLocks locks;
    EXPECT_EQ(Shown(Interface::steamRegisterScreen), c.ownScreen);
    EXPECT_EQ(Shown(Interface::loginScreen), !c.ownScreen);
    EXPECT_FALSE(Shown(Interface::statusText));
  }
  EXPECT_FALSE(webApi_->LinkedAccount(kSteamId + 2).has_value());
  EXPECT_FALSE((*accounts_)->Find("Newcomer").has_value());
}

TEST_F(SteamSignIn, OfflinePasswordChangeThenAccountDeletion) {
  MakeSteamAccount("Changer", false);
  StartWithSteam();
  // The change screen opens from the Steam column without signing anyone in.
  ClickSteamColumn("AddOrChangeOfflinePassword");
  ASSERT_TRUE(WaitFor([] { return Shown(Interface::changeOfflinePasswordScreen); }, true));
  EXPECT_TRUE(Interface::loggedInUserName.empty()) << "opening the screen signs nobody in";

  const struct {
    std::u32string password, confirm;
    const char* key;
  } refusals[] = {{U"G00d-Pass", U"other", "PasswordsDoNotMatch"},
                  {U"nodigits-A", U"nodigits-A", "ErrorPasswordNoNumber"}};
  // Each refusal must leave the change screen open, so the same fields serve the next attempt.
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.key);
    SetField(Interface::newOfflinePasswordField, r.password);
    SetField(Interface::confirmOfflinePasswordField, r.confirm);
    ClickButton(Interface::changeOfflinePasswordScreen, "ChangePassword");
    ASSERT_TRUE(WaitForError(r.key));
    EXPECT_TRUE(IsShown(Interface::changeOfflinePasswordScreen.Get()));
  }
  SetField(Interface::newOfflinePasswordField, U"G00d-Pass");
  SetField(Interface::confirmOfflinePasswordField, U"G00d-Pass");
  ClickButton(Interface::changeOfflinePasswordScreen, "ChangePassword");
  ASSERT_TRUE(WaitForError("OfflinePasswordChangedSuccessfully"));
  EXPECT_TRUE(IsShown(Interface::loginScreen.Get()));
  // The offline password is checked through LoginDigest of the password together with the user
  // name.
  EXPECT_TRUE(
      (*accounts_)->CheckPassword("Changer", services::AccountStore::LoginDigest("G00d-Pass", "Changer")));
  EXPECT_TRUE(FieldText(Interface::newOfflinePasswordField).empty());

  // The account now has an offline password (answer 3): the deletion screen opens all the same.
  ClickSteamColumn("DeleteAccount");
  ASSERT_TRUE(WaitFor([] { return Shown(Interface::deleteAccountScreen); }, true));
  ClickButton(Interface::deleteAccountScreen, "DeleteAccount");
  ASSERT_TRUE(WaitForError("AccountSuccessfullyDeleted"));
  EXPECT_TRUE(IsShown(Interface::loginScreen.Get()));
  EXPECT_FALSE((*accounts_)->Find("Changer").has_value());
  const std::vector<std::string> actions = WebActions();
  // The ticket, the refused change (the mismatch sent nothing), the change, the ticket again, the deletion.
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_EQ(actions[2].rfind("/index.php?action=steamchangeofflinepassword&sessionid=", 0), 0u);
  // UrlEncode escapes even '-', so G00d-Pass is sent as G00d%2dPass.
  EXPECT_NE(actions[2].find("&password=G00d%2dPass"), std::string::npos);
  EXPECT_EQ(actions[4].rfind("/index.php?action=steamdeleteaccount&sessionid=", 0), 0u);
}

TEST_F(SteamSignIn, TicketAnswersThatLeadBackToTheLoginScreen) {
  services::Account regular;
  regular.userName = "Regular";
  (*accounts_)->SetAccount(regular, "R3gular-pw");
  const struct {
    const char* what;
    std::string button;  // empty: the Steam sign-in
    int link;            // 0 none, 1 regular account, 2 Steam account with an offline password
    bool ticketKnown;
    const char* key;
  } cases[] = {
      {"regular account", "", 1, true, "SteamAuthenticationHasRegularAccount"},
      {"with a password", "", 2, true, "SteamAuthenticationHasAccountWithPassword"},
      {"no account, change", "AddOrChangeOfflinePassword", 0, true, "NoAccountExistsSteamID"},
      {"ticket refused", "", 0, false, "UnknownAuthenticationError"},
  };
  // Each case moves to a fresh Steam ID (kSteamId + 101, +102, ...) so a link made for one case
  // never answers for the next. The launcher is stopped at the end of each case and started again
  // for the next.
  std::uint64_t steamId = kSteamId + 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++steamId;
    std::string ticketHex = "0aff";
    if (c.ticketKnown) {
      webApi_->AddSteamTicket(ticketHex, steamId);
    } else {
      // Mapping the ticket to ID 0 and making the web API's Steam side unavailable fails the
      // ticket check on the server, giving UnknownAuthenticationError.
      webApi_->AddSteamTicket(ticketHex, 0);
      webApi_->SetSteamUnavailable(true);
    }
    if (c.link == 1) webApi_->LinkSteamAccount(steamId, "Regular", false, false);
    if (c.link == 2) webApi_->LinkSteamAccount(steamId, kTester, true, true);
    StartWithSteam();
    ClickSteamColumn(c.button);
    ASSERT_TRUE(WaitForError(c.key));
    {
      InterfaceLocks locks;
      EXPECT_TRUE(Shown(Interface::loginScreen));
      EXPECT_FALSE(Shown(Interface::statusText));
      EXPECT_TRUE(Interface::loggedInUserName.empty());
    }
    // Reset so the flag never carries into a later case or the teardown.
    webApi_->SetSteamUnavailable(false);
    StopLauncher();
  }
}

TEST_F(SteamSignIn, SteamFailuresShowTheFailure) {
  const struct {
    const char* what;
    Bytes ticket;
    std::optional<EResult> result;
  } cases[] = {
      {"no ticket", {}, k_EResultOK},
      {"ticket refused by Steam", kTicket, k_EResultFail},
  };
  // Both failures come from Steam itself, before any web request. An empty ticket and a ticket
  // with k_EResultFail both end in SteamAuthenticationFailed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartWithSteam(c.ticket, c.result);
    ClickSteamColumn("");
    ASSERT_TRUE(WaitForError("SteamAuthenticationFailed"));
    Settle();
    EXPECT_TRUE(WebActions().empty());
    {
      InterfaceLocks locks;
      EXPECT_TRUE(Shown(Interface::loginScreen));
      EXPECT_FALSE(Shown(Interface::statusText));
    }
    StopLauncher();
  }
}

TEST_F(SteamSignIn, SteamThatDoesNotAnswerTimesOutAndALateAnswerFindsNoTicket) {
  // With no scripted result, Steam never answers the ticket request.
  StartWithSteam(kTicket, std::nullopt);
  ClickSteamColumn("");
  {
    InterfaceLocks locks;
    // A second press while the ticket waits asks Steam for nothing.
    Interface::StartSteamAuthentication(0);
    EXPECT_EQ(Line(Interface::statusText), Translate("SteamAuthentication"));
  }
  // Still one request: the second press did not ask Steam again.
  EXPECT_EQ(SteamAuthTicketRequestCount(), 1);
  // This wait ends when the pending ticket times out.
  ASSERT_TRUE(WaitForError("SteamAuthenticationFailed"));
  {
    InterfaceLocks locks;
    Interface::errorText->Hide();
    // The timed-out ticket is dropped, so nothing is left for a late answer to match.
    EXPECT_TRUE(Interface::pendingSteamTicket.empty());
  }
  // The answer to the first request arrives after the time-out. The error was hidden above, so the
  // wait below proves this late answer raised SteamAuthenticationFailed again, and no web request
  // follows.
  QueueSteamAuthTicketResponse(1, k_EResultOK);
  RunFrame();
  ASSERT_TRUE(WaitForError("SteamAuthenticationFailed"));
  Settle();
  EXPECT_TRUE(WebActions().empty());
}

TEST_F(SteamSignIn, AFailedWebRequestLeavesTheStatusLine) {
  MakeSteamAccount("Offline", false);
  StartWithSteam();
  // The web port is changed after start-up but before the click, so the sign-in's request goes to
  // the port FreeLoopbackPort returns. The failed request leaves ConnectingToLoginServer standing,
  // with no error and nobody signed in.
  HostSettings_t hosts = GetHostSettings();
  hosts.web.port = FreeLoopbackPort();
  SetHostSettings(hosts);
  ClickSteamColumn("");
  ASSERT_TRUE(WaitFor([] { return Line(Interface::statusText) == Translate("ConnectingToLoginServer"); }, true));
  Settle();
  InterfaceLocks locks;
  EXPECT_TRUE(Shown(Interface::statusText));
  EXPECT_EQ(Line(Interface::statusText), Translate("ConnectingToLoginServer"));
  EXPECT_FALSE(Shown(Interface::errorText));
  EXPECT_TRUE(Interface::loggedInUserName.empty());
}

// UrlEncode writes each escaped byte as %xx in lowercase hex, one escape per byte, so C3 A4
// becomes %c3%a4. Even -_.~ are escaped while letters and digits stay. An embedded NUL, kept by
// building the string with length 3, becomes %00.
TEST(AccountWebRequests, EncodeTheirValues) {
  const struct {
    std::string text, encoded;
  } cases[] = {
      {" ", "%20"},
      {"\xC3\xA4", "%c3%a4"},
      {"-_.~", "%2d%5f%2e%7e"},
      {"aZ09", "aZ09"},
      {std::string("a\0b", 3), "a%00b"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.text), c.encoded);
  const std::uint8_t ticket[] = {0x0A, 0xFF};
  // HexLower writes two lowercase hex digits per byte: 0x0A, 0xFF become "0aff".
  EXPECT_EQ(HexLower(ticket, 2), "0aff");
}

// ReadAccountWebAnswer takes error, sessionID and token from the first element only, so <a
// error="5"/><b error="7"/> reads as 5. A missing attribute leaves error 0 and empty strings, and
// non-XML text or an empty file gives those same defaults.
TEST(AccountWebRequests, AnswersReadTheirFirstElement) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "vornak-web-answer.xml";
  const struct {
    std::string body;
    int error;
    std::string sessionID, token;
  } cases[] = {
      {"<account error=\"-1\" sessionID=\"s1\" token=\"t\"/>", -1, "s1", "t"},
      {"<?xml version=\"1.0\"?><a error=\"5\"/><b error=\"7\"/>", 5, "", ""},
      {"<account sessionID=\"x\"/>", 0, "x", ""},
      {"not xml at all", 0, "", ""},
      {"", 0, "", ""},
  };
  for (const auto& c : cases) {
    {
      // The stream lives in its own block so the file is closed and its contents written before it
      // is read.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << c.body;
    }
    const AccountWebAnswer_t answer = ReadAccountWebAnswer(file.string());
    EXPECT_EQ(answer.error, c.error) << c.body;
    EXPECT_EQ(answer.sessionID, c.sessionID) << c.body;
    EXPECT_EQ(answer.token, c.token) << c.body;
  }
  std::filesystem::remove(file);
}

// The empty password gets the same code as the too-short one although it also breaks the other
// rules, so length is checked before the rest. A password that passes every rule gives 0.
TEST(AccountWebPasswordRules, AreCheckedInOrder) {
  const struct {
    const char* password;
    int code;
  } cases[] = {{"G00d-Pass", 0}, {"Sh0r-t", 11}, {"Good-Pass", 7}, {"g00d-pass", 8},
               {"G00D-PASS", 9}, {"G00dPass1", 10}, {"", 11}};
  for (const auto& c : cases) EXPECT_EQ(services::CheckAccountPassword(c.password), c.code) << c.password;
}

}  // namespace
}  // namespace sign_in_test
