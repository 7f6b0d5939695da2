// vornak-services: the maker's services on loopback, for the demo and for tests that run them as a program.
//
//   vornak-services [--state DIR] [--accounts FILE] [--address ADDRESS] [--login-port PORT] [--hosts-xml PATH]
//                   [--fault NAME]... [--stop-on-eof] [--download-port PORT] [--content DIR] [--game-program PATH]
//                   [--web-port PORT] [--news-port PORT] [--news-content DIR] [--alerts DIR]
//                   [--download-pace BYTES_PER_SECOND]
//   vornak-services add-account --accounts FILE --user NAME --password PASSWORD [--two-factor]
//                   [--email-unconfirmed] [--steam-linked] [--owns ID,ID...] [--account-value N]
//   vornak-services totp --accounts FILE --user NAME
//
// Serving: the certificates are made in DIR/pki on first start (DIR defaults to "services-state"); clients trust
// DIR/pki/ca.crt. Accounts come from FILE (default DIR/accounts.json, made with the demo accounts when missing, see
// DemoAccounts). Without a port option a host takes its default port (login 12345, download 12346, web 12347,
// news 12348), or a free one when that is taken, and says so; port 0 takes a free port, any other port that one
// or fails. --hosts-xml writes a data/hosts.xml that points the launcher at these services. Faults:
// silent-handshake, silent, close, unknown, unsolicited, huge-length, fragment=N, fixed-header, extra-header,
// wrong-name, other-ca. The program prints one line per host and "ready", then runs until SIGINT or SIGTERM (or,
// with --stop-on-eof, until its standard input ends).
// The download host serves the builds of the content folder (default DIR/download-content, made on first start
// with the stand-in game program, or --game-program, as Gravelon.exe), its programs signed with DIR/pki/
// code-signing.crt, which the CA issues. --download-pace sends the files of builds at most at that rate in all.
// The web host serves the news API (built-in demo items, or --news-content DIR, see services/web/news_api.h) and
// the CA file /vornak-ca.crt; the news host serves the alert files (built-in demo, or --alerts DIR of
// <language>.xml files).
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/winsock.h"
#include "services/common/accounts.h"
#include "services/common/crypto.h"
#include "services/common/pki.h"
#include "services/common/signing.h"
#include "services/download/download_host.h"
#include "services/login/login_server.h"
#include "services/news/alert_feed.h"
#include "services/web/account_api.h"
#include "services/web/ca_file.h"
#include "services/web/news_api.h"
#include "services/web/web_server.h"

namespace {

std::atomic<bool> stopRequested{false};

void OnSignal(int) { stopRequested = true; }

struct Arguments {
  std::vector<std::string> words;
  std::size_t next = 0;
};

int Usage(const std::string& problem) {
  std::cerr << "vornak-services: " << problem << "\n"
            << "usage: vornak-services [--state DIR] [--accounts FILE] [--address ADDRESS] [--login-port PORT]\n"
            << "                       [--hosts-xml PATH] [--fault NAME]... [--stop-on-eof]\n"
            << "                       [--download-port PORT] [--content DIR] [--game-program PATH]\n"
            << "                       [--web-port PORT] [--news-port PORT] [--news-content DIR] [--alerts DIR]\n"
            << "                       [--download-pace BYTES_PER_SECOND]\n"
            << "       vornak-services add-account --accounts FILE --user NAME --password PASSWORD [--two-factor]\n"
            << "                       [--email-unconfirmed] [--steam-linked] [--owns ID,ID...] [--account-value N]\n"
            << "       vornak-services totp --accounts FILE --user NAME\n";
  return 2;
}

bool ParseNumber(const std::string& text, unsigned long long maximum, unsigned long long* out) {
  if (text.empty() || text.size() > 20) return false;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > maximum) return false;
  }
  *out = value;
  return true;
}

bool ApplyFault(const std::string& name, services::LoginServerFaults* faults) {
  unsigned long long size = 0;
  if (name == "silent-handshake") faults->silentHandshake = true;
  else if (name == "silent") faults->silent = true;
  else if (name == "close") faults->closeOnRequest = true;
  else if (name == "unknown") faults->unknownBeforeAnswer = true;
  else if (name == "unsolicited") faults->unsolicitedBeforeAnswer = true;
  else if (name == "huge-length") faults->hugeLength = true;
  else if (name.rfind("fragment=", 0) == 0 && ParseNumber(name.substr(9), 1 << 20, &size) && size > 0)
    faults->fragmentSize = size;
  else if (name == "fixed-header") faults->answerForm = services::HeaderForm::Fixed;
  else if (name == "extra-header") faults->answerForm = services::HeaderForm::CompactWithExtra;
  else if (name == "wrong-name") faults->certificate = services::ServerCertificate::WrongName;
  else if (name == "other-ca") faults->certificate = services::ServerCertificate::OtherCA;
  else return false;
  return true;
}

// The accounts of a new accounts file, each with the password "demo": demo owns both editions of the game;
// demo2fa too, and asks for a two-factor code (the totp command prints it); unconfirmed has not confirmed its
// e-mail address; nogames owns nothing.
std::vector<services::Account> DemoAccounts() {
  services::Account demo;
  demo.userName = "demo";
  demo.ownedGames = {1001, 1002};
  services::Account twoFactor = demo;
  twoFactor.userName = "demo2fa";
  twoFactor.twoFactorSecret = services::RandomBytes(20);
  services::Account unconfirmed;
  unconfirmed.userName = "unconfirmed";
  unconfirmed.emailConfirmed = false;
  services::Account noGames;
  noGames.userName = "nogames";
  return {demo, twoFactor, unconfirmed, noGames};
}

bool LoadOrCreateAccounts(const std::string& path, services::AccountStore* store, std::string* error) {
  if (std::filesystem::exists(path)) return store->Load(path, error);
  for (const services::Account& account : DemoAccounts()) store->SetAccount(account, "demo");
  store->SetFile(path);
  if (!store->Save(error)) return false;
  std::cout << "accounts " << path << " (made with demo, demo2fa, unconfirmed and nogames, password demo)"
            << std::endl;
  return true;
}

int AddAccount(const std::vector<std::string>& words) {
  std::string file, user, password, owns;
  services::Account account;
  bool twoFactor = false;
  unsigned long long value = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool hasValue = i + 1 < words.size();
    if (word == "--accounts" && hasValue) file = words[++i];
    else if (word == "--user" && hasValue) user = words[++i];
    else if (word == "--password" && hasValue) password = words[++i];
    else if (word == "--owns" && hasValue) owns = words[++i];
    else if (word == "--account-value" && hasValue) {
      if (!ParseNumber(words[++i], ~0ull, &value)) return Usage("--account-value takes a number");
      account.accountValue = value;
    } else if (word == "--two-factor") twoFactor = true;
    else if (word == "--email-unconfirmed") account.emailConfirmed = false;
    else if (word == "--steam-linked") account.steamLinked = true;
    else return Usage("unknown word " + word);
  }
  if (file.empty() || user.empty() || password.empty()) return Usage("add-account needs --accounts, --user, --password");
  std::size_t start = 0;
  while (start < owns.size()) {
    std::size_t comma = owns.find(',', start);
    if (comma == std::string::npos) comma = owns.size();
    unsigned long long id = 0;
    if (!ParseNumber(owns.substr(start, comma - start), 0xFFFFFFFFull, &id)) return Usage("--owns takes numbers");
    account.ownedGames.push_back(static_cast<std::uint32_t>(id));
    start = comma + 1;
  }
  services::AccountStore store;
  std::string error;
  if (std::filesystem::exists(file) && !store.Load(file, &error)) {
    std::cerr << "vornak-services: " << error << "\n";
    return 1;
  }
  store.SetFile(file);
  account.userName = user;
  if (twoFactor) account.twoFactorSecret = services::RandomBytes(20);
  store.SetAccount(account, password);
  if (!store.Save(&error)) {
    std::cerr << "vornak-services: " << error << "\n";
    return 1;
  }
  std::cout << "account " << user << " saved in " << file;
  if (twoFactor) std::cout << "; two-factor secret " << services::ToBase32(*account.twoFactorSecret);
  std::cout << std::endl;
  return 0;
}

int PrintTotp(const std::vector<std::string>& words) {
  std::string file, user;
  for (std::size_t i = 1; i + 1 < words.size(); i += 2) {
    if (words[i] == "--accounts") file = words[i + 1];
    else if (words[i] == "--user") user = words[i + 1];
    else return Usage("unknown word " + words[i]);
  }
  services::AccountStore store;
  std::string error;
  if (file.empty() || user.empty()) return Usage("totp needs --accounts and --user");
  if (!store.Load(file, &error)) {
    std::cerr << "vornak-services: " << error << "\n";
    return 1;
  }
  const std::optional<services::Account> account = store.Find(user);
  if (!account || !account->twoFactorSecret) {
    std::cerr << "vornak-services: " << user << " has no two-factor secret\n";
    return 1;
  }
  std::printf("%06u\n", services::TotpCode(*account->twoFactorSecret, static_cast<std::int64_t>(std::time(nullptr))));
  return 0;
}

bool WriteHostsXml(const std::string& path, std::uint16_t loginPort, std::uint16_t downloadPort,
                   std::uint16_t webPort, std::uint16_t newsPort) {
  std::error_code ignored;
  std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<hosts>\n  <login>localhost:" << loginPort << "</login>\n"
      << "  <download>localhost:" << downloadPort << "</download>\n"
      << "  <web>localhost:" << webPort << "</web>\n  <news>localhost:" << newsPort << "</news>\n</hosts>\n";
  return static_cast<bool>(out);
}

constexpr std::uint16_t defaultLoginPort = 12345, defaultDownloadPort = 12346, defaultWebPort = 12347,
                        defaultNewsPort = 12348;

// A port option's value: none given (the host's default port, or a free one when that is taken), or the port.
using PortChoice = std::optional<std::uint16_t>;

bool ParsePort(const std::string& text, PortChoice* port) {
  unsigned long long value = 0;
  if (!ParseNumber(text, 65535, &value)) return false;
  *port = static_cast<std::uint16_t>(value);
  return true;
}

// Starts a host on the port asked for or, when none was, on its default port: the launcher's hosts.xml, and the
// names of what it caches from the hosts, then stay the same from one start to the next.
template <typename Host>
bool StartHost(Host& host, const char* name, const std::string& address, PortChoice asked,
               std::uint16_t defaultPort, std::string* error) {
  if (asked) return host.Start(address, *asked, error);
  if (host.Start(address, defaultPort, error)) return true;
  std::cout << name << ": port " << defaultPort << " is taken; taking a free port" << std::endl;
  return host.Start(address, 0, error);
}

int Serve(const std::vector<std::string>& words) {
  std::string state = "services-state", accountsFile, address = "127.0.0.1", hostsXml;
  PortChoice loginPort, downloadPort, webPort, newsPort;
  unsigned long long downloadPace = 0;
  std::string newsContent, alertsFolder;
  std::string content, gameProgram = VORNAK_STAND_IN_GAME;
  bool stopOnEof = false;
  services::LoginServerFaults faults;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool hasValue = i + 1 < words.size();
    if (word == "--state" && hasValue) state = words[++i];
    else if (word == "--accounts" && hasValue) accountsFile = words[++i];
    else if (word == "--address" && hasValue) address = words[++i];
    else if (word == "--hosts-xml" && hasValue) hostsXml = words[++i];
    else if (word == "--login-port" && hasValue) {
      if (!ParsePort(words[++i], &loginPort)) return Usage("--login-port takes a port");
    } else if (word == "--fault" && hasValue) {
      if (!ApplyFault(words[++i], &faults)) return Usage("unknown fault " + words[i]);
    } else if (word == "--download-port" && hasValue) {
      if (!ParsePort(words[++i], &downloadPort)) return Usage("--download-port takes a port");
    } else if (word == "--content" && hasValue) content = words[++i];
    else if (word == "--game-program" && hasValue) gameProgram = words[++i];
    else if (word == "--web-port" && hasValue) {
      if (!ParsePort(words[++i], &webPort)) return Usage("--web-port takes a port");
    } else if (word == "--news-port" && hasValue) {
      if (!ParsePort(words[++i], &newsPort)) return Usage("--news-port takes a port");
    } else if (word == "--news-content" && hasValue) newsContent = words[++i];
    else if (word == "--alerts" && hasValue) alertsFolder = words[++i];
    else if (word == "--download-pace" && hasValue) {
      if (!ParseNumber(words[++i], ~0ull, &downloadPace)) return Usage("--download-pace takes bytes per second");
    } else if (word == "--stop-on-eof") stopOnEof = true;
    else return Usage("unknown word " + word);
  }
  if (accountsFile.empty()) accountsFile = (std::filesystem::path(state) / "accounts.json").string();

  std::string error;
  services::ServiceCertificates certificates;
  if (!services::EnsureServiceCertificates(state, &certificates, &error)) {
    std::cerr << "vornak-services: " << error << "\n";
    return 1;
  }
  std::cout << "ca " << certificates.caFile << std::endl;
  auto accounts = std::make_shared<services::AccountStore>();
  if (!LoadOrCreateAccounts(accountsFile, accounts.get(), &error)) {
    std::cerr << "vornak-services: " << error << "\n";
    return 1;
  }

  services::LoginServer login(certificates, accounts);
  login.SetFaults(faults);
  if (!StartHost(login, "login", address, loginPort, defaultLoginPort, &error)) {
    std::cerr << "vornak-services: login server: " << error << "\n";
    return 1;
  }
  std::cout << "login localhost:" << login.Port() << std::endl;

  services::Identity codeSigning;
  if (content.empty()) {
    content = (std::filesystem::path(state) / "download-content").string();
    if (!std::filesystem::exists(content)) std::cout << "making the demo game (256 MiB) in " << content << std::endl;
    if (!services::EnsureDemoContent(content, gameProgram, &error)) {
      std::cerr << "vornak-services: " << error << "\n";
      return 1;
    }
  }
  if (!services::EnsureCodeSigningIdentity(state, certificates.ca, &codeSigning, &error)) {
    std::cerr << "vornak-services: " << error << "\n";
    return 1;
  }
  services::DownloadHost download(certificates.server, codeSigning);
  download.SetPace(downloadPace);
  if (!download.Load(content, &error) ||
      !StartHost(download, "download", address, downloadPort, defaultDownloadPort, &error)) {
    std::cerr << "vornak-services: download host: " << error << "\n";
    return 1;
  }
  std::cout << "download localhost:" << download.Port() << std::endl;

  // The web host: news API and CA file; further parts add their routes to it.
  services::NewsApi news;
  if (!newsContent.empty() && !news.Load(newsContent, &error)) {
    std::cerr << "vornak-services: " << error << "\n";
    return 1;
  }
  services::AccountWebApi accountWeb(accounts);  // the account web API and the browser sign-in pages
  services::WebServer web(certificates.server);
  news.AddRoutes(web);
  accountWeb.AddRoutes(web);
  services::AddCACertificateFile(web, services::CertificatePem(certificates.ca.certificate.get()));
  if (!StartHost(web, "web", address, webPort, defaultWebPort, &error)) {
    std::cerr << "vornak-services: web host: " << error << "\n";
    return 1;
  }
  std::cout << "web localhost:" << web.Port() << std::endl;

  // The news host: the alert files.
  services::AlertFeed alerts;
  if (!alertsFolder.empty() && !alerts.Load(alertsFolder, &error)) {
    std::cerr << "vornak-services: " << error << "\n";
    return 1;
  }
  services::WebServer newsHost(certificates.server);
  alerts.AddRoutes(newsHost);
  if (!StartHost(newsHost, "news", address, newsPort, defaultNewsPort, &error)) {
    std::cerr << "vornak-services: news host: " << error << "\n";
    return 1;
  }
  std::cout << "news localhost:" << newsHost.Port() << std::endl;
  if (!hostsXml.empty()) {
    if (!WriteHostsXml(hostsXml, login.Port(), download.Port(), web.Port(), newsHost.Port())) {
      std::cerr << "vornak-services: cannot write " << hostsXml << "\n";
      return 1;
    }
    std::cout << "hosts " << hostsXml << std::endl;
  }
  std::cout << "ready" << std::endl;

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  if (stopOnEof) {
    std::thread([] {
      std::string line;
      while (std::getline(std::cin, line)) {
      }
      stopRequested = true;
    }).detach();
  }
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  newsHost.Stop();
  web.Stop();
  download.Stop();
  login.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    std::cerr << "vornak-services: the socket layer did not start\n";
    return 1;
  }
  int result;
  if (!words.empty() && words[0] == "add-account") result = AddAccount(words);
  else if (!words.empty() && words[0] == "totp") result = PrintTotp(words);
  else result = Serve(words);
  WSACleanup();
  return result;
}
