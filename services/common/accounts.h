// The accounts of the maker's services, read from a JSON data file, and the sessions made for them. Shared by the
// hosts of one services process; thread-safe.
//
//   { "accounts": [ {
//       "userName": "Tester",
//       "password": { "salt": "<hex>", "iterations": 20000, "hash": "<hex>" },
//       "twoFactorSecret": "<base 32>" or null,
//       "emailConfirmed": true,
//       "steamLinked": false,
//       "accountValue": 0,
//       "ownedGames": [ 1 ],
//       "tokens": [ "<128 hex digits>" ]
//   } ] }
//
// The password is never stored: the hash is PBKDF2-HMAC-SHA256 over what the launcher sends, the SHA-512 digest of
// the password followed by the user name as the account spells it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/common/crypto.h"

namespace services {

struct Account {
  std::string userName;
  Bytes passwordSalt;
  int passwordIterations = 0;
  Bytes passwordHash;
  std::optional<Bytes> twoFactorSecret;
  bool emailConfirmed = true;
  bool steamLinked = false;
  std::uint64_t accountValue = 0;
  std::vector<std::uint32_t> ownedGames;
  std::vector<Bytes> tokens;  // 64 bytes each; kept in the file
};

struct Session {
  std::string userName;
  std::int64_t lastSeen = 0;  // seconds since 1970
};

class AccountStore {
 public:
  AccountStore() = default;

  // Reads the file; false with *error (the store unchanged) when it cannot be read or is malformed. Later changes
  // of tokens are written back to it.
  bool Load(const std::string& path, std::string* error);
  // Writes the accounts to the file (beside it, then renamed over it). Without a file: true, nothing written.
  bool Save(std::string* error);
  void SetFile(const std::string& path);

  // Adds or replaces an account, with the password stored as described above.
  void SetAccount(Account account, const std::string& password);
  std::optional<Account> Find(const std::string& userName) const;
  // Deletes the account (a name in any case) with its tokens and sessions, and saves. False when there is none.
  bool RemoveAccount(const std::string& userName);
  // The account's own spelling of a name given in any case.
  std::optional<std::string> Spelling(const std::string& userName) const;

  // The digest the launcher sends for a password: SHA-512 of password followed by the user name.
  static Bytes LoginDigest(const std::string& password, const std::string& userName);
  bool CheckPassword(const std::string& userName, const Bytes& loginDigest) const;
  // Within one 30-second step of now.
  bool CheckTwoFactorCode(const std::string& userName, std::uint32_t code, std::int64_t now) const;

  // A new random token for the account; kept (and saved) when persistent, else for this process only.
  Bytes IssueToken(const std::string& userName, bool persistent);
  std::optional<std::string> FindToken(const Bytes& token) const;
  // Drops every token of the account that starts with prefix.
  void RevokeTokens(const std::string& userName, const Bytes& prefix);

  Bytes StartSession(const std::string& userName, std::int64_t now);
  std::optional<Session> FindSession(const Bytes& sessionId) const;
  bool TouchSession(const Bytes& sessionId, std::int64_t now);
  bool EndSession(const Bytes& sessionId);

 private:
  bool SaveLocked(std::string* error);

  mutable std::mutex mutex;
  std::string file;
  std::vector<Account> accounts;
  std::map<Bytes, std::string> temporaryTokens;
  std::map<Bytes, Session> sessions;
};

}  // namespace services
