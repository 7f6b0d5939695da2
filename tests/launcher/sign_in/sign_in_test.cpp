// Signing in against the login server over TLS: the stored token, user name and password, the two-factor code,
// refusals and an unreachable or silent server; the session it leaves (stored login, block for games), the
// keep-alive, sign-out and the session's end; and that no secret reaches the debug log.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include <sys/stat.h>

#include "foundation/log.h"
#include "foundation/time.h"
#include "network/packets.h"
#include "sign_in_fixture.h"

namespace sign_in_test {
namespace {

using services::login_packets::ErrorCode;

// An ErrorCode packet carrying the code as four big-endian bytes: code 14 gives {0, 0, 0, 14}.
// Both request ids are -1.
Bytes ErrorPacket(std::uint32_t code) {
  return services::EncodeLoginPacket(ErrorCode, -1, -1,
                                     {static_cast<std::uint8_t>(code >> 24), static_cast<std::uint8_t>(code >> 16),
                                      static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)});
}

// Returns empty when the range runs past the end, so a short input compares unequal to any
// expected slice instead of being read out of range.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
  if (bytes.size() < from + count) return {};
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The name as the 64-byte field holds it: at most 63 bytes, then zeros, so byte 63 is always 0.
Bytes NameField(const std::string& name) {
  Bytes field(64, 0);
  std::memcpy(field.data(), name.data(), std::min<std::size_t>(name.size(), 63));
  return field;
}


// ---- The stored token -----------------------------------------------------------------------------------------------

using TokenSignIn = SignInTest;

// A stored login at start-up signs in with a single LoginToken request. The login file is then
// rewritten with the session's token, and the session block for games is filled in.
TEST_F(TokenSignIn, StoredTokenSignsInAndHandsTheSessionToGames) {
  const Bytes token = (*accounts_)->IssueToken(kTester, true);
  const Bytes offlineHash = Sha512Of("offline");
  WriteStoredLogin(kTester, token, offlineHash);
  // The start-up: mirror file, launcher version (neither reachable here), then the sign-in with the stored token.
  Start();
  ASSERT_TRUE(WaitSignedIn(kTester));
  Settle();
  InterfaceLocks locks;
  EXPECT_TRUE(Shown(Interface::logoutButton));
  EXPECT_FALSE(Shown(Interface::loginButton));
  EXPECT_FALSE(Shown(Interface::statusText));
  EXPECT_FALSE(Shown(Interface::loginScreen));
  EXPECT_FALSE(Shown(Interface::errorText));
  EXPECT_FALSE(Shown(Interface::linkSteamAccountButton));  // no app id

  // requestId is not -1 here, unlike the keep-alive's Hello, which carries -1.
  const auto tokenPackets = Received(services::login_packets::LoginToken);
  ASSERT_EQ(tokenPackets.size(), 1u);
  EXPECT_EQ(tokenPackets[0].payload, token);
  EXPECT_NE(tokenPackets[0].requestId, -1);

  // The stored login keeps name and offline hash and takes the session's token.
  const Bytes stored = StoredLogin();
  ASSERT_EQ(stored.size(), 192u);
  EXPECT_EQ(Slice(stored, 0, 64), NameField(kTester));
  EXPECT_EQ(Slice(stored, 64, 64), Block(Interface::sessionToken));
  EXPECT_EQ(Slice(stored, 128, 64), offlineHash);
  // Checks the file's permission bits: only the owner may read and write it.
  struct stat info {};
  ASSERT_EQ(stat("data/login.dat", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the stored login is for its owner's eyes alone";

  // The block games read: session id, offline hash, name, account value.
  const Bytes block = SessionBlock();
  ASSERT_EQ(block.size(), 1024u);
  EXPECT_EQ(Slice(block, 0, 64), Block(Interface::sessionID));
  // The block's session id must be one the server issued for Tester.
  const auto session = (*accounts_)->FindSession(Block(Interface::sessionID));
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->userName, kTester);
  EXPECT_EQ(Slice(block, 64, 64), offlineHash);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 128)), kTester);
  std::uint64_t value = 0;
  // Reads the eight bytes from 256 with the last one first, so block[256] ends up as the lowest
  // byte; for kTesterValue, block[256] is 0x08.
  for (int i = 7; i >= 0; --i) value = value << 8 | block[256 + static_cast<std::size_t>(i)];
  EXPECT_EQ(value, kTesterValue);
  // Bytes 264..1023 (760 bytes) must all be zero.
  EXPECT_EQ(Slice(block, 264, 760), Bytes(760, 0));
}

// An unknown token is refused both at start-up, from the file, and after SaveLogin. Either way the
// login screen comes back; only the SaveLogin path also shows "LoginFailed".
TEST_F(TokenSignIn, RefusedTokenShowsTheLoginScreenWithTheFailureOnlyWhenAsked) {
  const struct {
    bool showFailure;
  } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.showFailure);
    // 64 random bytes as 128 hex characters, so the server almost surely knows no such token.
    const std::string unknownToken = Hex(services::RandomBytes(64));
    if (c.showFailure) {
      StartLauncher();
      // After a browser or Steam sign-in.
      InterfaceLocks locks;
      Interface::SaveLogin(kTester, "", unknownToken);
      EXPECT_FALSE(Shown(Interface::loginScreen));
      // SaveLogin shows the connecting status at once, before any answer arrives.
      EXPECT_EQ(Line(Interface::statusText), Translate("ConnectingToLoginServer"));
    } else {
      // At start-up.
      Bytes token;
      ASSERT_TRUE(services::FromHex(unknownToken, &token));
      WriteStoredLogin(kTester, token, Sha512Of("x"));
      Start();
    }
    ASSERT_TRUE(WaitFor([&] { return !Received(services::login_packets::LoginToken).empty(); }));
    ASSERT_TRUE(WaitFor([] { return Shown(Interface::loginScreen) && !Shown(Interface::statusText); }));
    {
      InterfaceLocks locks;
      EXPECT_EQ(Shown(Interface::errorText), c.showFailure);
      if (c.showFailure) {
        EXPECT_EQ(Line(Interface::errorText), Translate("LoginFailed"));
      }
      EXPECT_TRUE(Interface::loggedInUserName.empty());
    }
    // Shuts the launcher down and resets its state, so the next case starts a fresh launcher.
    StopLauncher();
  }
}

// A login file that is missing, empty or not exactly 192 bytes sends nothing to the server and is
// left as it was. With an AppId given and no file, the error line shows that this kind of sign-in
// is not available.
TEST_F(TokenSignIn, WithoutAUsableStoredLoginNothingIsSentAndTheFileStays) {
  const struct {
    const char* what;
    int size;  // -1: no file
    std::uint32_t appId;
    bool steamError;
  } cases[] = {
      {"missing", -1, 0, false},
      {"missing, app id given", -1, 480, true},
      {"one byte short", 191, 480, false},
      {"one byte long", 193, 0, false},
      {"empty", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("data/login.dat");
    // Filled with 0x41 so the check below can see that the file's content was not rewritten.
    if (c.size >= 0) WriteFileBytes("data/login.dat", Bytes(static_cast<std::size_t>(c.size), 0x41));
    AppId = c.appId;
    StartLauncher();
    {
      InterfaceLocks locks;
      EXPECT_TRUE(Shown(Interface::loginScreen));
      EXPECT_EQ(Shown(Interface::errorText), c.steamError);
      if (c.steamError) {
        EXPECT_EQ(Line(Interface::errorText), Translate("ErrorSteamLoginNotAvailable"));
      }
      EXPECT_FALSE(Shown(Interface::statusText));
    }
    Settle();
    // Not even a connection request: the server received no packet at all.
    EXPECT_TRUE(login_->ReceivedPackets().empty());
    if (c.size >= 0) {
      EXPECT_EQ(StoredLogin(), Bytes(static_cast<std::size_t>(c.size), 0x41));
    }
    StopLauncher();
  }
}

TEST_F(TokenSignIn, SaveLoginStoresTheRecordThatTheTokenSignInSends) {
  StartLauncher();
  // 128 characters that decode as traced below: "0a" to 0x0A, "A0" to 0x00, "ff" to 0xFF, "1g" to
  // 0x10, and each "33" to 0x33. The 72 '7's appended after them are never read.
  const std::string pairs = std::string("0a") + "A0" + "ff" + "1g" + std::string(120, '3');
  const struct {
    std::string tokenText;
    std::string offlinePassword;
    std::string name;
    Bytes expectedToken;
  } cases[] = {
      // "0a" is 0x0A; upper-case letters and other characters count as 0; the text beyond 128 is not read.
      {pairs + std::string(72, '7'), "offline", "Tester",
       [] {
         Bytes t(64, 0x33);
         t[0] = 0x0A, t[1] = 0x00, t[2] = 0xFF, t[3] = 0x10;
         return t;
       }()},
      // A short text leaves zeros; a name of 70 bytes keeps 63 and a NUL.
      {"12", "", std::string(70, 'n'), [] {
         Bytes t(64, 0);
         t[0] = 0x12;
         return t;
       }()},
  };
  for (const auto& c : cases) {
    // The count before the save lets the wait tell this save's token sign-in apart from earlier
    // ones.
    const std::size_t before = Received(services::login_packets::LoginToken).size();
    {
      InterfaceLocks locks;
      Interface::SaveLogin(c.name, c.offlinePassword, c.tokenText);
    }
    const Bytes stored = StoredLogin();
    ASSERT_EQ(stored.size(), 192u);
    EXPECT_EQ(Slice(stored, 0, 64), NameField(c.name));
    EXPECT_EQ(Slice(stored, 64, 64), c.expectedToken);
    if (!c.offlinePassword.empty()) {
      EXPECT_EQ(Slice(stored, 128, 64), Sha512Of(c.offlinePassword));
    }
    // The token sign-in reads the file back and sends its token.
    ASSERT_TRUE(WaitFor([&] { return Received(services::login_packets::LoginToken).size() == before + 1; }));
    EXPECT_EQ(Received(services::login_packets::LoginToken).back().payload, c.expectedToken);
    // The server does not know this token, so the login screen returns before the next case saves
    // again.
    ASSERT_TRUE(WaitFor([] { return Shown(Interface::loginScreen); }));
  }
  // Without an offline password every save stores other random bytes.
  Bytes first, second;
  // Two saves with the same name and token but no offline password: the hashes must differ and
  // neither may be all zeros.
  for (Bytes* hash : {&first, &second}) {
    {
      InterfaceLocks locks;
      Interface::SaveLogin(kTester, "", std::string(128, 'a'));
    }
    *hash = Slice(StoredLogin(), 128, 64);
  }
  EXPECT_NE(first, second);
  EXPECT_NE(first, Bytes(64, 0));
}

// ---- User name and password -----------------------------------------------------------------------------------------

using PasswordSignIn = SignInTest;

// The typed name "tester" is first sent in a GetUsername request; the server's spelling, "Tester",
// is then used for the login. The payload is "Tester", a NUL, SHA-512 of the password followed by
// "Tester", and a flag byte 1. That is 7 + 64 + 1 = 72 bytes.
TEST_F(PasswordSignIn, SignsInWithTheServersSpellingAndStoresTheLogin) {
  StartLauncher();
  SignInWithPassword("tester", kTesterPassword);
  ASSERT_TRUE(WaitSignedIn(kTester));
  Settle();
  InterfaceLocks locks;
  const auto asked = Received(services::login_packets::GetUsername);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(std::string(asked[0].payload.begin(), asked[0].payload.end()), "tester");
  const auto logins = Received(services::login_packets::LoginUsernamePW);
  ASSERT_EQ(logins.size(), 1u);
  Bytes expected(kTester, kTester + std::strlen(kTester));
  expected.push_back(0);
  const Bytes digest = Sha512Of(std::string(kTesterPassword) + kTester);
  expected.insert(expected.end(), digest.begin(), digest.end());
  expected.push_back(1);  // stay signed in
  EXPECT_EQ(logins[0].payload, expected);

  // The offline hash is SHA-512 of the password alone, with no name in it, unlike the digest sent
  // to the server.
  EXPECT_EQ(Block(Interface::offlinePasswordHash), Sha512Of(kTesterPassword));
  const Bytes stored = StoredLogin();
  ASSERT_EQ(stored.size(), 192u);
  EXPECT_EQ(Slice(stored, 0, 64), NameField(kTester));
  EXPECT_EQ(Slice(stored, 64, 64), Block(Interface::sessionToken));
  EXPECT_EQ(Slice(stored, 128, 64), Sha512Of(kTesterPassword));
  EXPECT_TRUE(FieldText(Interface::passwordField).empty()) << "the typed password is not kept";
  EXPECT_TRUE(Shown(Interface::logoutButton));
  EXPECT_FALSE(Shown(Interface::statusText));
}

TEST_F(PasswordSignIn, WithoutStayingSignedInNoLoginIsStored) {
  // With StayLoggedIn off, the flag byte at the end of the login payload is 0 and no login file is
  // written.
  StayLoggedIn = false;
  StartLauncher();
  SignInWithPassword(kTester, kTesterPassword);
  ASSERT_TRUE(WaitSignedIn(kTester));
  Settle();
  EXPECT_EQ(Received(services::login_packets::LoginUsernamePW).at(0).payload.back(), 0);
  EXPECT_TRUE(StoredLogin().empty());
  EXPECT_FALSE(std::filesystem::exists("data/login.dat"));
}

// Each refusal must bring back the login screen with its own text and clear loginErrorCallback
// after it runs. An unknown name gets the same text as a wrong password.
TEST_F(PasswordSignIn, RefusalsBringBackTheLoginScreenWithTheirText) {
  const struct {
    const char* name;
    const char* password;
    const char* key;
  } cases[] = {
      {kTester, "wrong", "WrongLogin"},
      {"Nobody", "whatever", "WrongLogin"},
      {kUnconfirmed, "password", "EmailNotConfirmed"},
  };
  StartLauncher();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      InterfaceLocks locks;
      // Cleared first because typing appends, and errorText is hidden so that the wait below sees
      // this attempt's error line, not the last one.
      ClearField(Interface::usernameField);
      ClearField(Interface::passwordField);
      Interface::errorText->Hide();
    }
    SignInWithPassword(c.name, c.password);
    ASSERT_TRUE(WaitFor([] { return Shown(Interface::loginScreen) && Shown(Interface::errorText); }));
    InterfaceLocks locks;
    EXPECT_EQ(Line(Interface::errorText), Translate(c.key));
    EXPECT_FALSE(Shown(Interface::statusText));
    EXPECT_TRUE(Interface::loggedInUserName.empty());
    EXPECT_FALSE(Interface::loginErrorCallback) << "called once and cleared";
  }
  EXPECT_TRUE(StoredLogin().empty());
}

// With an empty name, the error text is set but stays hidden, and nothing goes to the server.
TEST_F(PasswordSignIn, AnEmptyUserNameOnlySetsTheErrorText) {
  StartLauncher();
  ShowLoginScreen();
  ClickButton(Interface::loginScreen, "Login");
  Settle();
  InterfaceLocks locks;
  EXPECT_EQ(Line(Interface::errorText), Translate("WrongLogin"));
  EXPECT_FALSE(Shown(Interface::errorText));
  EXPECT_TRUE(Shown(Interface::loginScreen));
  EXPECT_TRUE(login_->ReceivedPackets().empty());
}

// The Guarded account gets the two-factor screen. A wrong code brings that screen back with an
// error and an empty field; the current code then completes the sign-in.
TEST_F(PasswordSignIn, TwoFactorCodeFinishesTheSignIn) {
  const services::Account guarded = *(*accounts_)->Find(kGuarded);
  StartLauncher();
  SignInWithPassword(kGuarded, "guarded");
  ASSERT_TRUE(WaitFor([] { return Shown(Interface::twoFactorScreen); }));
  {
    InterfaceLocks locks;
    EXPECT_EQ(Interface::FocusedTextArea, Interface::twoFactorCodeField.Get());
    EXPECT_FALSE(Shown(Interface::errorText));
    EXPECT_FALSE(Shown(Interface::statusText));
  }

  // A wrong code brings the screen back; the code is read as strtoul reads it.
  Type(Interface::twoFactorCodeField, "12a4");
  ClickButton(Interface::twoFactorScreen, "Login");
  ASSERT_TRUE(WaitFor([] { return Shown(Interface::twoFactorScreen) && Shown(Interface::errorText); }));
  {
    InterfaceLocks locks;
    EXPECT_EQ(Line(Interface::errorText), Translate("Login2FAWrongCode"));
    EXPECT_TRUE(FieldText(Interface::twoFactorCodeField).empty());
  }
  const auto codes = Received(services::login_packets::Login2FA);
  ASSERT_EQ(codes.size(), 1u);
  // "12a4" is read as 12, sent as four big-endian bytes.
  EXPECT_EQ(codes[0].payload, (Bytes{0, 0, 0, 12}));

  char code[8];
  // The code is formatted as six digits with leading zeros, as it would be typed, from the
  // account's secret at the current time.
  std::snprintf(code, sizeof code, "%06u", services::TotpCode(*guarded.twoFactorSecret, std::time(nullptr)));
  Type(Interface::twoFactorCodeField, code);
  ClickButton(Interface::twoFactorScreen, "Login");
  ASSERT_TRUE(WaitSignedIn(kGuarded));
  InterfaceLocks locks;
  EXPECT_FALSE(Shown(Interface::twoFactorScreen));
  EXPECT_FALSE(Shown(Interface::errorText));
}

TEST(TwoFactorCode, IsReadAsStrtoulReadsIt) {
  const struct {
    const char* text;
    std::uint32_t code;
  } cases[] = {{"012345", 12345}, {"12a4", 12}, {"  42", 42}, {"abc", 0}, {"", 0}, {"999999", 999999}};
  for (const auto& c : cases) EXPECT_EQ(ParseTwoFactorCode(c.text), c.code) << c.text;
}

// Whether nothing listens on the login port or the server never answers, the sign-in ends on the
// games screen with the login button, showing no error and no session.
TEST_F(PasswordSignIn, UnreachableOrSilentServerOpensTheLibraryWithoutSignIn) {
  const struct {
    const char* what;
    bool silent;
  } cases[] = {{"no server", false}, {"server silent", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.silent) {
      services::LoginServerFaults faults;
      faults.silent = true;
      login_->SetFaults(faults);
    } else {
      HostSettings_t hosts = GetHostSettings();
      // A port free a moment ago, which no server listens on, so the connection fails.
      hosts.login.port = FreeLoopbackPort();
      SetHostSettings(hosts);
    }
    StartLauncher();
    SignInWithPassword(kTester, kTesterPassword);
    ASSERT_TRUE(WaitFor([] { return Shown(Interface::loginButton) && Shown(Interface::gamesScreen); }));
    {
      InterfaceLocks locks;
      EXPECT_FALSE(Shown(Interface::statusText));
      EXPECT_FALSE(Shown(Interface::errorText)) << "a failed connection shows no error line";
      EXPECT_FALSE(Shown(Interface::loginScreen));
      EXPECT_TRUE(Interface::loggedInUserName.empty());
      EXPECT_FALSE(Interface::loginErrorCallback);
    }
    // Only the silent server was reached, so it alone received the GetUsername request.
    EXPECT_EQ(Received(services::login_packets::GetUsername).size(), c.silent ? 1u : 0u);
    StopLauncher();
    // Restores the real login port, so that the next case and TearDown reach the server again.
    SetHostSettings([&] {
      HostSettings_t hosts = GetHostSettings();
      hosts.login.port = login_->Port();
      return hosts;
    }());
  }
}

// ---- The session ---------------------------------------------------------------------------------------------------

using Session = SignInTest;

// OnTokenSessionID is called directly with names too long for their fields. The file keeps 63
// bytes and a NUL. The block has 128 bytes for the name: 70 gives 70 + NUL = 71, 127 gives 127 +
// NUL = 128, and 130 gives 128 bytes with no NUL.
TEST_F(Session, LongNamesAreCutToTheirFields) {
  StartLauncher();
  const struct {
    std::size_t length;
    std::size_t inBlock;  // bytes of the name in the block, its NUL included when there is room
  } cases[] = {{70, 71}, {127, 128}, {130, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string name(c.length, 'n');
    std::uint8_t session[64], token[64];
    std::memset(session, 0x5A, sizeof session);
    std::memset(token, 0x7B, sizeof token);
    {
      InterfaceLocks locks;
      Interface::loginUserName = name;
      std::memset(Interface::passwordHash, 0x11, 64);
      // With these flags the login file is written. passwordHash (0x11) ends up in its last 64
      // bytes, and 42 ends up in the block's account-value bytes.
      Interface::OnTokenSessionID(session, token, false, true, 42);
    }
    InterfaceLocks locks;
    EXPECT_EQ(Interface::loggedInUserName, name);
    const Bytes stored = StoredLogin();
    ASSERT_EQ(stored.size(), 192u);
    EXPECT_EQ(Slice(stored, 0, 64), NameField(name));
    EXPECT_EQ(stored[63], 0);
    EXPECT_EQ(Slice(stored, 64, 64), Bytes(64, 0x7B));
    EXPECT_EQ(Slice(stored, 128, 64), Bytes(64, 0x11));
    const Bytes block = SessionBlock();
    ASSERT_EQ(block.size(), 1024u);
    EXPECT_EQ(Slice(block, 0, 64), Bytes(64, 0x5A));
    Bytes expectedName(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(c.length, 128)));
    if (c.length < 128) expectedName.push_back(0);
    EXPECT_EQ(Slice(block, 128, c.inBlock), expectedName);
    // 42 fits in the lowest byte, which comes first.
    EXPECT_EQ(Slice(block, 256, 8), (Bytes{42, 0, 0, 0, 0, 0, 0, 0}));
  }
}

TEST_F(Session, WithoutKeepingTheLoginFileTheSessionStillStands) {
  StartLauncher();
  WriteStoredLogin("old", Bytes(64, 1), Bytes(64, 2));
  // Only the first byte is set (9 and 8); the other 63 bytes of each array are 0.
  std::uint8_t session[64] = {9}, token[64] = {8};
  {
    InterfaceLocks locks;
    Interface::loginUserName = kTester;
    // With these flags, the existing login file is removed and steamLinked is set, while the
    // session itself is still taken.
    Interface::OnTokenSessionID(session, token, true, false, 0);
  }
  InterfaceLocks locks;
  EXPECT_FALSE(std::filesystem::exists("data/login.dat"));
  EXPECT_EQ(Interface::loggedInUserName, kTester);
  EXPECT_EQ(Block(Interface::sessionID), Bytes(session, session + 64));
  EXPECT_TRUE(Interface::steamLinked);
}

// When a keep-alive is due it carries the session id and expects no answer. After the server has
// ended the session, the answer to the next keep-alive signs the launcher out and clears the file,
// the block and the owned games.
TEST_F(Session, KeepAliveGoesOutWhenDueAndAnEndedSessionSignsOut) {
  StartLauncher();
  SignInWithPassword(kTester, kTesterPassword);
  ASSERT_TRUE(WaitSignedIn(kTester));
  Settle();
  Bytes sessionId;
  {
    InterfaceLocks locks;
    sessionId = Block(Interface::sessionID);
    // Moving the last keep-alive back by one full interval makes it due at the next frame.
    Interface::lastKeepAliveTime = GetTimestamp() - KeepAliveInterval;
  }
  RunFrame();
  ASSERT_TRUE(WaitFor([&] { return !Received(services::login_packets::Hello).empty(); }));
  const auto hellos = Received(services::login_packets::Hello);
  EXPECT_EQ(hellos[0].payload, sessionId);
  EXPECT_EQ(hellos[0].requestId, -1);
  {
    InterfaceLocks locks;
    // The Hello must have refreshed the time, so the next one is a full interval away again.
    EXPECT_LT(GetTimestamp() - Interface::lastKeepAliveTime, KeepAliveInterval);
    EXPECT_EQ(Interface::loggedInUserName, kTester) << "a known session gets no answer";
  }

  // The server forgot the session: its answer to the next keep-alive ends it here too.
  (*accounts_)->EndSession(sessionId);
  {
    InterfaceLocks locks;
    Interface::lastKeepAliveTime = GetTimestamp() - KeepAliveInterval;
  }
  RunFrame();
  ASSERT_TRUE(WaitFor([] { return Interface::loggedInUserName.empty(); }));
  InterfaceLocks locks;
  EXPECT_TRUE(Shown(Interface::loginScreen));
  EXPECT_FALSE(Shown(Interface::gamesScreen));
  EXPECT_FALSE(Shown(Interface::logoutButton));
  EXPECT_EQ(SessionBlock(), Bytes(1024, 0));
  EXPECT_FALSE(std::filesystem::exists("data/login.dat"));
  EXPECT_TRUE(Interface::ownedGames.empty());
}

// Logout sends the session id followed by the first 32 bytes of the token. The server then no
// longer knows the token, and the launcher clears the session block and the login file.
TEST_F(Session, LogoutEndsTheSessionAndRevokesTheToken) {
  StartLauncher();
  SignInWithPassword(kTester, kTesterPassword);
  ASSERT_TRUE(WaitSignedIn(kTester));
  Settle();
  Bytes sessionId, token;
  {
    InterfaceLocks locks;
    sessionId = Block(Interface::sessionID);
    token = Block(Interface::sessionToken);
  }
  ASSERT_TRUE((*accounts_)->FindToken(token).has_value());
  RunFrame();
  Click(Interface::logoutButton.Get());
  ASSERT_TRUE(WaitFor([] { return Interface::loggedInUserName.empty(); }));
  const auto logouts = Received(services::login_packets::Logout);
  ASSERT_EQ(logouts.size(), 1u);
  Bytes expected = sessionId;
  expected.insert(expected.end(), token.begin(), token.begin() + 32);
  EXPECT_EQ(logouts[0].payload, expected);
  EXPECT_FALSE((*accounts_)->FindToken(token).has_value());
  InterfaceLocks locks;
  EXPECT_TRUE(Shown(Interface::loginScreen));
  EXPECT_FALSE(Shown(Interface::logoutButton));
  EXPECT_EQ(SessionBlock(), Bytes(1024, 0));
  EXPECT_FALSE(std::filesystem::exists("data/login.dat"));
}

// With the server silent, the Logout request gets no answer, so the session, the screens and the
// 192-byte login file all stay as they were.
TEST_F(Session, LogoutThatTheServerDoesNotAnswerChangesNothing) {
  StartLauncher();
  SignInWithPassword(kTester, kTesterPassword);
  ASSERT_TRUE(WaitSignedIn(kTester));
  Settle();
  services::LoginServerFaults faults;
  faults.silent = true;
  login_->SetFaults(faults);
  RunFrame();
  Click(Interface::logoutButton.Get());
  ASSERT_TRUE(WaitFor([&] { return !Received(services::login_packets::Logout).empty(); }));
  Settle();
  InterfaceLocks locks;
  EXPECT_EQ(Interface::loggedInUserName, kTester);
  EXPECT_TRUE(Shown(Interface::logoutButton));
  EXPECT_TRUE(Shown(Interface::gamesScreen));
  EXPECT_FALSE(Shown(Interface::loginScreen));
  EXPECT_EQ(StoredLogin().size(), 192u);
}

// An unrequested ErrorPacket(10) changes nothing while signed in, whereas ErrorPacket(14) signs
// the launcher out and removes the login file.
TEST_F(Session, ARefusalWithNoSignInUnderWayChangesNothingWhileTheServersEndDoes) {
  StartLauncher();
  SignInWithPassword(kTester, kTesterPassword);
  ASSERT_TRUE(WaitSignedIn(kTester));
  Settle();
  login_->SendToAll(ErrorPacket(10));
  // The server sends in order: once a later request has its answer, the refusal has been handled.
  std::atomic<bool> answered{false};
  ASSERT_TRUE(Interface::LoginServerRequest(
      [](const SharedPointer<NetworkConnection>& connection) {
        auto* packet = new NetworkPacketGetUsername(NetworkConnection::RequestCreateInfo(connection));
        packet->UserName = "tester";
        return SharedPointer<NetworkPacket>(packet);
      },
      [&](Interface::EConnectionError code, NetworkPacketInfo_t*) {
        // A GetUsername sent only as a marker: the server answers in order, so its answer arrives
        // after the refusal that was pushed first.
        answered = code == Interface::EConnectionError::None;
      },
      {}));
  ASSERT_TRUE(WaitFor([&] { return answered.load(); }));
  {
    InterfaceLocks locks;
    EXPECT_EQ(Interface::loggedInUserName, kTester);
    EXPECT_FALSE(Shown(Interface::loginScreen));
    EXPECT_FALSE(Shown(Interface::errorText));
    EXPECT_TRUE(Shown(Interface::gamesScreen));
  }
  login_->SendToAll(ErrorPacket(14));
  ASSERT_TRUE(WaitFor([] { return Interface::loggedInUserName.empty() && Shown(Interface::loginScreen); }));
  EXPECT_FALSE(std::filesystem::exists("data/login.dat"));
}

// Sign-out while a token sign-in (one a launcher still awaits after its time-out) and the owned games are in
// flight: their answers, held back by the server until after the sign-out, sign nobody in again.
TEST_F(Session, SignOutWhileExchangesAreInFlightEndsSignedOut) {
  // The server holds back its answers to OwnsGames and LoginToken, so both exchanges are still
  // open when the user signs out.
  StartLauncher();
  services::LoginServerFaults hold;
  hold.holdAnswersTo = {services::login_packets::OwnsGames, services::login_packets::LoginToken};
  login_->SetFaults(hold);
  SignInWithPassword(kTester, kTesterPassword);
  ASSERT_TRUE(WaitSignedIn(kTester));
  ASSERT_TRUE(WaitFor([&] { return !Received(services::login_packets::OwnsGames).empty(); }));
  {
    InterfaceLocks locks;
    // A second, token-based sign-in whose answer is also held.
    Interface::LoginWithToken(false);
  }
  ASSERT_TRUE(WaitFor([&] { return !Received(services::login_packets::LoginToken).empty(); }));
  RunFrame();
  Click(Interface::logoutButton.Get());
  ASSERT_TRUE(WaitFor([] { return Interface::loggedInUserName.empty() && Shown(Interface::loginScreen); }));
  ClickButton(Interface::loginScreen, "ContinueWithoutLogin");
  // A snapshot of each game row's status text, taken before the held answers are released, so any
  // change they cause will show up as a difference.
  std::map<std::string, std::string> statuses;
  {
    InterfaceLocks locks;
    for (const auto& [name, row] : Interface::games) statuses[name] = TextOf(row.statusText.Get());
  }

  // The held answers come only now, after the sign-out; none of them may sign anyone in, fill the
  // owned games, write the file or touch the block.
  login_->ReleaseHeldAnswers();
  // The server sends in order: once a later request has its answer, the held ones have been handled.
  std::atomic<bool> answered{false};
  ASSERT_TRUE(Interface::LoginServerRequest(
      [](const SharedPointer<NetworkConnection>& connection) {
        auto* packet = new NetworkPacketGetUsername(NetworkConnection::RequestCreateInfo(connection));
        packet->UserName = "tester";
        return SharedPointer<NetworkPacket>(packet);
      },
      [&](Interface::EConnectionError code, NetworkPacketInfo_t*) {
        answered = code == Interface::EConnectionError::None;
      },
      {}));
  ASSERT_TRUE(WaitFor([&] { return answered.load(); }));
  Settle();
  InterfaceLocks locks;
  EXPECT_TRUE(Interface::loggedInUserName.empty());
  EXPECT_FALSE(Shown(Interface::logoutButton));
  EXPECT_TRUE(Shown(Interface::gamesScreen));
  EXPECT_TRUE(Interface::ownedGames.empty());
  EXPECT_FALSE(std::filesystem::exists("data/login.dat"));
  EXPECT_EQ(SessionBlock(), Bytes(1024, 0));
  for (const auto& [name, row] : Interface::games) EXPECT_EQ(TextOf(row.statusText.Get()), statuses[name]) << name;
}

// ---- The debug log --------------------------------------------------------------------------------------------------

TEST_F(Session, NoSecretReachesTheDebugLog) {
  // Every step from sign-in through keep-alive, token sign-in and logout runs with the debug log
  // captured. Results are kept as bools so that stdout is always released before the single
  // ASSERT.
  StartLauncher();
  DebugLogEnabled = true;
  testing::internal::CaptureStdout();
  SignInWithPassword(kTester, kTesterPassword);
  const bool signedIn = WaitSignedIn(kTester);
  Settle();
  Bytes sessionId, token;
  {
    InterfaceLocks locks;
    sessionId = Block(Interface::sessionID);
    token = Block(Interface::sessionToken);
    // Makes a keep-alive due at the next frame, so that its logging is also captured.
    Interface::lastKeepAliveTime = GetTimestamp() - KeepAliveInterval;
  }
  RunFrame();
  const bool keptAlive = WaitFor([&] { return !Received(services::login_packets::Hello).empty(); });
  {
    InterfaceLocks locks;
    Interface::LoginWithToken(false);  // the stored login again
  }
  // The password sign-in sent no LoginToken, so the one packet is this token sign-in.
  const bool tokenSignIn = WaitFor([&] { return Received(services::login_packets::LoginToken).size() == 1; });
  Settle();
  RunFrame();
  Click(Interface::logoutButton.Get());
  const bool loggedOut = WaitFor([] { return Interface::loggedInUserName.empty(); });
  Settle();
  const std::string log = testing::internal::GetCapturedStdout();
  DebugLogEnabled = false;
  ASSERT_TRUE(signedIn && keptAlive && tokenSignIn && loggedOut);

  // Finding this line shows the capture worked, so the missing secrets below actually mean
  // something.
  EXPECT_NE(log.find("Signed in."), std::string::npos) << "the log was captured";
  // The typed password, the offline hash, the digest sent in the sign-in, the session id, the
  // token and the 32-byte token prefix that Logout sends, all as hex.
  const std::string secrets[] = {
      kTesterPassword,
      Hex(Sha512Of(kTesterPassword)),
      Hex(Sha512Of(std::string(kTesterPassword) + kTester)),
      Hex(sessionId),
      Hex(token),
      Hex(Slice(token, 0, 32)),
  };
  for (const std::string& secret : secrets) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // Hex could be printed in either case, so each secret is also searched for in upper case.
    EXPECT_EQ(log.find(Upper(secret)), std::string::npos) << secret;
  }
  // Also checks the token's first 16 raw bytes, in case they were written to the log unencoded.
  EXPECT_EQ(log.find(std::string(reinterpret_cast<const char*>(token.data()), 16)), std::string::npos);
}

}  // namespace
}  // namespace sign_in_test
