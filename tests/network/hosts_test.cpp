// The host settings: "name[:port]" entries and data/hosts.xml over the built-in defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "network/hosts.h"
#include "tests/support/helpers.h"

namespace {

// One parse case; name and port are the expected result only when valid is true, and port 0 stands
// for a text without a port, as in "[::1]".
struct AddressCase {
  const char* text;
  bool valid;
  const char* name;
  std::uint16_t port;
};

// A refused text must make ParseHostAddress return false and leave its output as it was.
TEST(HostsTest, HostAddressesParseOrAreRefused) {
  const AddressCase table[] = {
      {"login.vornak.example", true, "login.vornak.example", 0},
      {"localhost:41234", true, "localhost", 41234},
      {"127.0.0.1:1", true, "127.0.0.1", 1},
      {"host:65535", true, "host", 65535},
      {"[::1]", true, "::1", 0},
      {"[::1]:8443", true, "::1", 8443},
      {"", false, "", 0},
      {":12345", false, "", 0},
      {"host:", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:12a", false, "", 0},
      {"host:-1", false, "", 0},
      {"two words", false, "", 0},
      {"host:1:2", false, "", 0},
      {"[::1", false, "", 0},
      {"[]:80", false, "", 0},
      {"[::1]80", false, "", 0},
      {"[host]:80", false, "", 0},
      {"a/b", false, "", 0},
  };
  for (const AddressCase& row : table) {
    // Preset to a sentinel so a refused text can be seen to leave the output untouched, and an
    // accepted one to overwrite both fields, including a port of 0.
    HostAddress_t parsed{"unchanged", 7};
    EXPECT_EQ(ParseHostAddress(row.text, &parsed), row.valid) << row.text;
    if (row.valid) {
      EXPECT_EQ(parsed, (HostAddress_t{row.name, row.port})) << row.text;
    } else {
      EXPECT_EQ(parsed, (HostAddress_t{"unchanged", 7})) << row.text;
    }
  }
}

// Each test gets its own temporary folder holding data/hosts.xml.
class HostsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test_support::NewTempFolder("vornak-hosts");
    std::filesystem::create_directories(folder / "data");
    file = (folder / "data" / "hosts.xml").string();
  }
  void TearDown() override {
    // Leaves the folder first, since one test makes it the working directory, so remove_all does
    // not delete the directory the process stands in.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
  }
  // Each call truncates and rewrites the file, byte for byte.
  void Write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

  std::filesystem::path folder;
  std::string file;
};

TEST_F(HostsFileTest, EntriesOverrideTheDefaultsAndTheRestStays) {
  // The spaces around " localhost:41234 " are accepted; the expectation shows them dropped.
  Write("<?xml version=\"1.0\"?>\n<hosts>\n  <login> localhost:41234 </login>\n  <news>[::1]:9000</news>\n"
        "  <browserCallbackPort>18080</browserCallbackPort>\n</hosts>\n");
  HostSettings_t settings = DefaultHostSettings();
  std::string error;
  ASSERT_TRUE(ReadHostSettings(file, &settings, &error)) << error;
  EXPECT_EQ(settings.login, (HostAddress_t{"localhost", 41234}));
  EXPECT_EQ(settings.news, (HostAddress_t{"::1", 9000}));
  // Entries the file does not name keep their defaults.
  EXPECT_EQ(settings.web, DefaultHostSettings().web);
  EXPECT_EQ(settings.download, DefaultHostSettings().download);
  EXPECT_EQ(settings.browserCallbackPort, 18080);
}

TEST_F(HostsFileTest, AMissingFileChangesNothing) {
  HostSettings_t settings = DefaultHostSettings();
  std::string error;
  // A file that does not exist counts as success and leaves settings untouched.
  EXPECT_TRUE(ReadHostSettings((folder / "none.xml").string(), &settings, &error));
  EXPECT_EQ(settings, DefaultHostSettings());
}

TEST_F(HostsFileTest, ABadFileIsRefusedWholeWithAReason) {
  // Each text must give false, a non-empty error and unchanged settings, so the reader applies
  // nothing from a file it refuses, not even its valid entries.
  const char* bad[] = {
      "<hosts><login>localhost:41234</login",                                 // not XML
      "<settings><login>localhost</login></settings>",                        // another root
      "<hosts><login>localhost:41234</login><web>bad host</web></hosts>",     // a good entry does not survive
      "<hosts><browserCallbackPort>0</browserCallbackPort></hosts>",
      "<hosts><browserCallbackPort>http</browserCallbackPort></hosts>",
      "<hosts><mirror>localhost</mirror></hosts>",
      "<hosts><login></login></hosts>",
  };
  for (const char* text : bad) {
    Write(text);
    HostSettings_t settings = DefaultHostSettings();
    std::string error;
    EXPECT_FALSE(ReadHostSettings(file, &settings, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(settings, DefaultHostSettings()) << text;
  }
}

TEST_F(HostsFileTest, TheSettingsInForceComeFromTheWorkingDirectory) {
  Write("<hosts><login>localhost:5555</login><web>localhost:8443</web><download>files.example:443</download></hosts>");
  // ReloadHostSettings finds data/hosts.xml relative to the working directory, so the folder is
  // made current first.
  std::filesystem::current_path(folder);
  ReloadHostSettings();
  EXPECT_EQ(LoginServerHostName(), "localhost");
  // The login service is the port as decimal text.
  EXPECT_EQ(LoginServerService(), "5555");
  EXPECT_EQ(HttpsBaseUrl(GetHostSettings().web), "https://localhost:8443");
  // Port 443 is left out of the URL, and an IPv6 address is put in brackets.
  EXPECT_EQ(HttpsBaseUrl(GetHostSettings().download), "https://files.example");
  EXPECT_EQ(HttpsBaseUrl(HostAddress_t{"::1", 9000}), "https://[::1]:9000");

  // A broken file leaves the defaults in force.
  Write("<hosts><login>:1</login></hosts>");
  ReloadHostSettings();
  EXPECT_EQ(GetHostSettings(), DefaultHostSettings());
  // With the defaults back in force the login service is "12345".
  EXPECT_EQ(LoginServerService(), "12345");

  // A login port of 0 falls back to the service "12345" while the name is used as given.
  SetHostSettings(HostSettings_t{{"example.test", 0}, {}, {}, {}, 8080});
  EXPECT_EQ(LoginServerHostName(), "example.test");
  EXPECT_EQ(LoginServerService(), "12345");
}

}  // namespace
