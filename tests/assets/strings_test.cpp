// The strings files in the program folder, read with the launcher's LoadStrings and Translate: every language of
// LanguageTable has one, each holds a real text for every key in assets/lang/keys.txt and no other key, and the
// placeholders that callers replace survive the translation.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "process/globals.h"
#include "process/translations.h"
#include "tests/support/helpers.h"

namespace {

namespace fs = std::filesystem;

const fs::path ProgramDir = VORNAK_PROGRAM_DIR;
const fs::path SourceDir = VORNAK_SOURCE_DIR;

using test_support::ReadAll;

// The keys the launcher's screens and messages look up, one a line.
std::vector<std::string> ListedKeys() {
  std::vector<std::string> keys;
  std::ifstream in(SourceDir / "assets" / "lang" / "keys.txt");
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) keys.push_back(line);
  }
  return keys;
}

std::vector<std::string> LanguageCodes() {
  FillLanguageTable();
  std::vector<std::string> codes;
  for (const auto& [code, info] : LanguageTable) codes.push_back(code);
  return codes;
}

fs::path StringsFile(const std::string& code) { return ProgramDir / "lang" / code / "strings.xml"; }

// The file's entries as LoadStrings reads them alone.
std::unordered_map<std::string, std::string> Load(const std::string& code) {
  Translations.clear();
  EXPECT_TRUE(LoadStrings(StringsFile(code).string())) << code;
  std::unordered_map<std::string, std::string> loaded = Translations;
  Translations.clear();
  return loaded;
}

// Each placeholder with how often it occurs.
std::map<std::string, int> Placeholders(const std::string& text) {
  std::map<std::string, int> found;
  for (const char* name : {"#game", "#Error", "#File"}) {
    int count = 0;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) ++count;
    if (count) found[name] = count;
  }
  return found;
}

TEST(StringsFiles, EveryLanguageHasACopyOfItsSourceInTheProgramFolder) {
  const std::vector<std::string> codes = LanguageCodes();
  ASSERT_FALSE(codes.empty());
  for (const std::string& code : codes) {
    const fs::path source = SourceDir / "assets" / "lang" / code / "strings.xml";
    ASSERT_TRUE(fs::exists(StringsFile(code))) << StringsFile(code);
    EXPECT_EQ(ReadAll(StringsFile(code)), ReadAll(source)) << code;
  }
}

TEST(StringsFiles, HoldExactlyTheListedKeysEachOnceWithARealText) {
  const std::vector<std::string> listed = ListedKeys();
  ASSERT_GT(listed.size(), 50u);
  const std::set<std::string> listedSet(listed.begin(), listed.end());
  EXPECT_EQ(listedSet.size(), listed.size()) << "keys.txt names a key twice";

  for (const std::string& code : LanguageCodes()) {
    SCOPED_TRACE(code);
    const auto loaded = Load(code);
    std::set<std::string> keys;
    for (const auto& [key, text] : loaded) {
      keys.insert(key);
      EXPECT_NE(text.find_first_not_of(" \t\r\n"), std::string::npos) << key << " has an empty text";
      EXPECT_EQ(text.find_first_of("\r\n\t"), std::string::npos) << key << " spans lines";
    }
    EXPECT_EQ(keys, listedSet);

    // Within one file the first entry of a key wins, so a second one would be dead text: count the entries.
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(StringsFile(code).c_str()));
    size_t entries = 0;
    for (pugi::xml_node entry : document.document_element().children())
      if (entry.type() == pugi::node_element) ++entries;
    EXPECT_EQ(entries, loaded.size()) << "a key occurs twice";
  }
}

TEST(StringsFiles, TranslationsKeepThePlaceholdersOfTheEnglishText) {
  const auto english = Load("en");
  ASSERT_FALSE(english.empty());
  // The texts whose callers replace a placeholder must carry it.
  const std::map<std::string, std::string> needed = {
      {"GameNotInstalled", "#game"},          {"GameIsUpToDate", "#game"},
      {"GamesMenu.UninstallConfirm", "#game"}, {"UpdateErrorUnknown", "#Error"},
      {"InstallErrorUnknown", "#Error"},       {"RepairErrorUnknown", "#Error"},
      {"ErrorLaunchGameSignature", "#File"},   {"ErrorLaunchGameSignature", "#Error"}};
  for (const std::string& code : LanguageCodes()) {
    SCOPED_TRACE(code);
    const auto loaded = Load(code);
    for (const auto& [key, text] : english) {
      auto it = loaded.find(key);
      ASSERT_NE(it, loaded.end()) << key;
      EXPECT_EQ(Placeholders(it->second), Placeholders(text)) << key << ": " << it->second;
    }
    for (const auto& [key, placeholder] : needed)
      EXPECT_NE(loaded.at(key).find(placeholder), std::string::npos) << key << " lacks " << placeholder;
  }
}

// The launcher's own path: LoadLanguage from the working folder, the current language first, English behind it.
class ProgramFolderLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = fs::current_path();
    fs::current_path(ProgramDir);
    FillLanguageTable();
    Translations.clear();
  }
  void TearDown() override {
    fs::current_path(previous);
    Translations.clear();
    CurrentLanguage = "en";
  }
  fs::path previous;
};

TEST_F(ProgramFolderLanguage, TranslateAnswersEveryListedKeyFromTheCurrentLanguage) {
  struct Case {
    std::string code, key, text;
  };
  const std::vector<Case> cases = {
      {"en", "Login", "Log in"},
      {"en", "ContinueWithoutLogin", "Continue without login"},
      {"en", "DownloaderFiles", "files"},
      {"de", "Play", "Spielen"},
      {"de", "LauncherMenu.Language", "Sprache"},
      {"de", "GameIsUpToDate", "#game ist auf dem neuesten Stand."},
  };
  for (const std::string& code : LanguageCodes()) {
    SCOPED_TRACE(code);
    const auto own = Load(code);
    Translations.clear();
    CurrentLanguage = code;
    ASSERT_TRUE(LoadLanguage());
    for (const std::string& key : ListedKeys()) EXPECT_EQ(Translate(key), own.at(key)) << key;
    for (const Case& c : cases) {
      if (c.code != code) continue;
      EXPECT_EQ(Translate(c.key), c.text) << c.key;
    }
  }
}

}  // namespace
