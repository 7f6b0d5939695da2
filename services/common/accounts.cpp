/*
 * Keeps the accounts in memory behind one mutex and mirrors them to a JSON file. Load parses into
 * a local list before swapping it in, and AccountJson writes every field ParseAccount reads, so a
 * saved file loads again. Lookup by name ignores case, but token and session bookkeeping by name
 * uses the exact spelling. SaveLocked needs the mutex held; token changes and removals save at
 * once, while SetAccount waits for Save. Temporary tokens and sessions stay in memory.
 */
#include "services/common/accounts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace services {
namespace {

constexpr int passwordIterations = 20000;

// Per-byte std::tolower, so 'tester' finds 'Tester'.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Throws, so that a bad field ends Load through its catch with a message naming the field.
Bytes HexField(const nlohmann::json& value, const std::string& what) {
  Bytes bytes;
  if (!value.is_string() || !FromHex(value.get<std::string>(), &bytes)) throw std::runtime_error(what + " is not hex");
  return bytes;
}

// Missing keys or wrong types throw from at() and get(); only userName and the three password
// fields are required, and the rest take Account's defaults.
Account ParseAccount(const nlohmann::json& entry) {
  Account account;
  account.userName = entry.at("userName").get<std::string>();
  if (account.userName.empty()) throw std::runtime_error("an account has an empty userName");
  const nlohmann::json& password = entry.at("password");
  account.passwordSalt = HexField(password.at("salt"), "password.salt");
  account.passwordIterations = password.at("iterations").get<int>();
  if (account.passwordIterations < 1) throw std::runtime_error("password.iterations must be positive");
  account.passwordHash = HexField(password.at("hash"), "password.hash");
  // Absent or null means no two-factor; a secret that decodes to nothing is rejected.
  if (entry.contains("twoFactorSecret") && !entry.at("twoFactorSecret").is_null()) {
    Bytes secret;
    if (!FromBase32(entry.at("twoFactorSecret").get<std::string>(), &secret) || secret.empty())
      throw std::runtime_error("twoFactorSecret is not base 32");
    account.twoFactorSecret = secret;
  }
  account.emailConfirmed = entry.value("emailConfirmed", true);
  account.steamLinked = entry.value("steamLinked", false);
  account.accountValue = entry.value("accountValue", std::uint64_t{0});
  if (entry.contains("ownedGames")) account.ownedGames = entry.at("ownedGames").get<std::vector<std::uint32_t>>();
  if (entry.contains("tokens")) {
    for (const nlohmann::json& token : entry.at("tokens")) {
      Bytes bytes = HexField(token, "a token");
      // 128 hex digits, the size IssueToken makes.
      if (bytes.size() != 64) throw std::runtime_error("a token is not 64 bytes");
      account.tokens.push_back(std::move(bytes));
    }
  }
  return account;
}

nlohmann::json AccountJson(const Account& account) {
  nlohmann::json entry;
  entry["userName"] = account.userName;
  entry["password"] = {{"salt", ToHex(account.passwordSalt)},
                       {"iterations", account.passwordIterations},
                       {"hash", ToHex(account.passwordHash)}};
  // null for no secret, which ParseAccount reads as none.
  entry["twoFactorSecret"] = account.twoFactorSecret ? nlohmann::json(ToBase32(*account.twoFactorSecret)) : nullptr;
  entry["emailConfirmed"] = account.emailConfirmed;
  entry["steamLinked"] = account.steamLinked;
  entry["accountValue"] = account.accountValue;
  entry["ownedGames"] = account.ownedGames;
  nlohmann::json tokens = nlohmann::json::array();
  for (const Bytes& token : account.tokens) tokens.push_back(ToHex(token));
  entry["tokens"] = tokens;
  return entry;
}

}  // namespace

bool AccountStore::Load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<Account> loaded;
  try {
    // Parsed without the lock; a throw leaves accounts and file unchanged.
    const nlohmann::json document = nlohmann::json::parse(text.str());
    for (const nlohmann::json& entry : document.at("accounts")) loaded.push_back(ParseAccount(entry));
  } catch (const std::exception& failure) {
    *error = path + ": " + failure.what();
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex);
  accounts = std::move(loaded);
  file = path;
  return true;
}

void AccountStore::SetFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex);
  file = path;
}

bool AccountStore::Save(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex);
  return SaveLocked(error);
}

bool AccountStore::SaveLocked(std::string* error) {
  // No file set means nothing to write, which counts as success.
  if (file.empty()) return true;
  nlohmann::json document;
  document["accounts"] = nlohmann::json::array();
  for (const Account& account : accounts) document["accounts"].push_back(AccountJson(account));
  // Written beside the file and renamed over it, so a failed write never touches the file itself:
  // accounts.json goes through accounts.json.tmp.
  const std::string temporary = file + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << document.dump(2) << '\n';
    // Flushed before the check so that buffered write errors show in the stream state.
    out.flush();
    if (!out) {
      if (error) *error = temporary + ": cannot be written";
      return false;
    }
  }
  std::error_code renameError;
  std::filesystem::rename(temporary, file, renameError);
  if (renameError) {
    // Removal errors are ignored; renameError is only reused.
    std::filesystem::remove(temporary, renameError);
    if (error) *error = file + ": cannot be replaced";
    return false;
  }
  return true;
}

void AccountStore::SetAccount(Account account, const std::string& password) {
  // Hashed before locking, so other callers do not wait through 20000 iterations. Each call draws
  // a new 16-byte salt, and the hash covers LoginDigest, the bytes CheckPassword later receives.
  account.passwordSalt = RandomBytes(16);
  account.passwordIterations = passwordIterations;
  account.passwordHash =
      Pbkdf2Sha256(LoginDigest(password, account.userName), account.passwordSalt, account.passwordIterations, 32);
  std::lock_guard<std::mutex> lock(mutex);
  // A match in any case is replaced whole, tokens included; the file is not written.
  auto existing = std::find_if(accounts.begin(), accounts.end(),
                               [&](const Account& a) { return Lower(a.userName) == Lower(account.userName); });
  if (existing != accounts.end()) {
    *existing = std::move(account);
  } else {
    accounts.push_back(std::move(account));
  }
}

std::optional<Account> AccountStore::Find(const std::string& userName) const {
  std::lock_guard<std::mutex> lock(mutex);
  for (const Account& account : accounts) {
    if (Lower(account.userName) == Lower(userName)) return account;
  }
  return std::nullopt;
}

bool AccountStore::RemoveAccount(const std::string& userName) {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = std::find_if(accounts.begin(), accounts.end(),
                            [&](const Account& a) { return Lower(a.userName) == Lower(userName); });
  if (found == accounts.end()) return false;
  // Copied because erase invalidates found; this exact spelling then matches temporary tokens and
  // sessions.
  const std::string name = found->userName;
  accounts.erase(found);
  for (auto entry = temporaryTokens.begin(); entry != temporaryTokens.end();)
    entry = entry->second == name ? temporaryTokens.erase(entry) : std::next(entry);
  for (auto entry = sessions.begin(); entry != sessions.end();)
    entry = entry->second.userName == name ? sessions.erase(entry) : std::next(entry);
  // A save failure is ignored.
  SaveLocked(nullptr);
  return true;
}

std::optional<std::string> AccountStore::Spelling(const std::string& userName) const {
  // Find takes the lock, so Spelling must not.
  std::optional<Account> account = Find(userName);
  if (!account) return std::nullopt;
  return account->userName;
}

Bytes AccountStore::LoginDigest(const std::string& password, const std::string& userName) {
  return Sha512(password + userName);
}

bool AccountStore::CheckPassword(const std::string& userName, const Bytes& loginDigest) const {
  std::optional<Account> account = Find(userName);
  if (!account) {
    // The same work for a name that does not exist, so that timing tells nothing about which names do.
    Pbkdf2Sha256(loginDigest, Bytes(16), passwordIterations, 32);
    return false;
  }
  // The account's own count is used, so entries loaded with another count still check.
  return EqualBytes(Pbkdf2Sha256(loginDigest, account->passwordSalt, account->passwordIterations, 32),
                    account->passwordHash);
}

bool AccountStore::CheckTwoFactorCode(const std::string& userName, std::uint32_t code, std::int64_t now) const {
  std::optional<Account> account = Find(userName);
  if (!account || !account->twoFactorSecret) return false;
  // Previous, current and next step: for now = 1000, steps 32, 33 and 34 (times 970, 1000 and
  // 1030) pass.
  for (int step = -1; step <= 1; ++step) {
    if (TotpCode(*account->twoFactorSecret, now + step * 30) == code) return true;
  }
  return false;
}

Bytes AccountStore::IssueToken(const std::string& userName, bool persistent) {
  Bytes token = RandomBytes(64);
  std::lock_guard<std::mutex> lock(mutex);
  // Mapped to the name as given, whether or not such an account exists.
  if (!persistent) {
    temporaryTokens[token] = userName;
    return token;
  }
  for (Account& account : accounts) {
    // Exact spelling: with no account spelt so, the persistent token is returned but kept nowhere.
    if (account.userName == userName) {
      account.tokens.push_back(token);
      SaveLocked(nullptr);
      break;
    }
  }
  return token;
}

std::optional<std::string> AccountStore::FindToken(const Bytes& token) const {
  std::lock_guard<std::mutex> lock(mutex);
  // Persistent tokens first, each through EqualBytes, then the temporary map by key.
  for (const Account& account : accounts) {
    for (const Bytes& stored : account.tokens) {
      if (EqualBytes(stored, token)) return account.userName;
    }
  }
  auto temporary = temporaryTokens.find(token);
  if (temporary != temporaryTokens.end()) return temporary->second;
  return std::nullopt;
}

void AccountStore::RevokeTokens(const std::string& userName, const Bytes& prefix) {
  auto starts = [&](const Bytes& token) {
    // An empty prefix matches, and so revokes, every token.
    return token.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), token.begin());
  };
  std::lock_guard<std::mutex> lock(mutex);
  bool changed = false;
  for (Account& account : accounts) {
    if (account.userName != userName) continue;
    const std::size_t before = account.tokens.size();
    account.tokens.erase(std::remove_if(account.tokens.begin(), account.tokens.end(), starts), account.tokens.end());
    // Only persistent tokens are in the file, so only they trigger saving.
    changed = changed || account.tokens.size() != before;
  }
  for (auto entry = temporaryTokens.begin(); entry != temporaryTokens.end();) {
    entry = entry->second == userName && starts(entry->first) ? temporaryTokens.erase(entry) : std::next(entry);
  }
  if (changed) SaveLocked(nullptr);
}

Bytes AccountStore::StartSession(const std::string& userName, std::int64_t now) {
  Bytes id = RandomBytes(64);
  std::lock_guard<std::mutex> lock(mutex);
  // Sessions are never written to the file.
  sessions[id] = Session{userName, now};
  return id;
}

std::optional<Session> AccountStore::FindSession(const Bytes& sessionId) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto entry = sessions.find(sessionId);
  if (entry == sessions.end()) return std::nullopt;
  return entry->second;
}

bool AccountStore::TouchSession(const Bytes& sessionId, std::int64_t now) {
  std::lock_guard<std::mutex> lock(mutex);
  auto entry = sessions.find(sessionId);
  if (entry == sessions.end()) return false;
  // An unknown id changes nothing and gives false.
  entry->second.lastSeen = now;
  return true;
}

bool AccountStore::EndSession(const Bytes& sessionId) {
  std::lock_guard<std::mutex> lock(mutex);
  return sessions.erase(sessionId) != 0;
}

}  // namespace services
