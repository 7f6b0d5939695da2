// settings.xml, the translations with their fallbacks, and the start-up's language choice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/log.h"
#include "platform/system.h"
#include "process/globals.h"
#include "process/settings.h"
#include "process/translations.h"
#include "tests/support/helpers.h"

namespace {

namespace fs = std::filesystem;

using test_support::ReadAll;
using test_support::WriteAll;

// A scratch folder and the settings as start-up leaves them before the file is read.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test_support::NewTempFolder("vornak-settings");
    fs::create_directories(folder / "data");
    file = (folder / "data" / "settings.xml").string();
    FillLanguageTable();
    CurrentLanguage = "en";
    StayLoggedIn = true;
    DismissedAlerts.clear();
    Translations.clear();
  }
  void TearDown() override {
    DebugLogEnabled = false;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  fs::path folder;
  std::string file;
};

TEST_F(SettingsTest, SavedSettingsAreWrittenInTheirFormatAndReadBack) {
  CurrentLanguage = "de";
  DismissedAlerts = {"7", "12", "a<b&c"};
  StayLoggedIn = false;
  ASSERT_TRUE(SaveSettings(file));
  EXPECT_EQ(ReadAll(file),
            "<?xml version=\"1.0\"?>\n"
            "<root>\n"
            "\t<Language>de</Language>\n"
            "\t<GNA>12</GNA>\n"
            "\t<GNA>7</GNA>\n"
            "\t<GNA>a&lt;b&amp;c</GNA>\n"
            "\t<StayLoggedIn>false</StayLoggedIn>\n"
            "</root>\n");
  EXPECT_FALSE(fs::exists(file + ".tmp"));

  CurrentLanguage = "en";
  DismissedAlerts.clear();
  StayLoggedIn = true;
  EXPECT_EQ(LoadSettings(file), SettingsLoad::Loaded);
  EXPECT_EQ(CurrentLanguage, "de");
  EXPECT_EQ(DismissedAlerts, (std::set<std::string>{"12", "7", "a<b&c"}));
  EXPECT_FALSE(StayLoggedIn);
}

TEST_F(SettingsTest, EachElementIsReadByItsRules) {
  struct Case {
    const char* xml;
    std::string language;
    bool stayLoggedIn;
    std::set<std::string> alerts;
  } cases[] = {
      {"<root><Language>de</Language></root>", "de", true, {}},
      {"<root><Language>fr</Language></root>", "en", true, {}},  // not a language of the table
      {"<root><Language>DE</Language></root>", "en", true, {}},
      {"<settings><Language>de</Language></settings>", "de", true, {}},  // any root name
      {"<root><StayLoggedIn>Yes</StayLoggedIn></root>", "en", true, {}},
      {"<root><StayLoggedIn>1</StayLoggedIn></root>", "en", true, {}},
      {"<root><StayLoggedIn>0</StayLoggedIn></root>", "en", false, {}},
      {"<root><StayLoggedIn>no</StayLoggedIn></root>", "en", false, {}},
      {"<root><StayLoggedIn></StayLoggedIn></root>", "en", false, {}},
      {"<root><StayLoggedIn/></root>", "en", false, {}},
      {"<root><GNA>5</GNA><GNA>5</GNA><GNA/></root>", "en", true, {"", "5"}},
      {"<root><language>de</language><Other>x</Other><!-- c --></root>", "en", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    CurrentLanguage = "en";
    StayLoggedIn = true;
    DismissedAlerts.clear();
    WriteAll(file, c.xml);
    EXPECT_EQ(LoadSettings(file), SettingsLoad::Loaded);
    EXPECT_EQ(CurrentLanguage, c.language);
    EXPECT_EQ(StayLoggedIn, c.stayLoggedIn);
    EXPECT_EQ(DismissedAlerts, c.alerts);
  }
}

TEST_F(SettingsTest, ABrokenFileIsReportedAndChangesNothing) {
  CurrentLanguage = "de";  // as chosen at start-up
  for (const char* text : {"<root><Language>en</Language><StayLoggedIn>false", "", "\x01\x02\xff garbage",
                           "<root><Language x=\"1></Language></root>"}) {
    SCOPED_TRACE(text);
    WriteAll(file, text);
    DebugLogEnabled = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadSettings(file), SettingsLoad::Broken);
    std::string log = testing::internal::GetCapturedStdout();
    DebugLogEnabled = false;
    EXPECT_NE(log.find("Could not parse " + file), std::string::npos) << log;
    EXPECT_EQ(CurrentLanguage, "de");
    EXPECT_TRUE(StayLoggedIn);
    EXPECT_TRUE(DismissedAlerts.empty());
  }
}

TEST_F(SettingsTest, AMissingFileChangesNothingButTheLanguageIsStillMadeValid) {
  CurrentLanguage = "xx";
  EXPECT_EQ(LoadSettings(file), SettingsLoad::Missing);
  EXPECT_EQ(CurrentLanguage, "en");
  EXPECT_TRUE(StayLoggedIn);
}

TEST_F(SettingsTest, AFailedSaveKeepsThePreviousFile) {
  WriteAll(file, "<root><Language>de</Language></root>");
  fs::create_directory(file + ".tmp");  // the temporary file cannot be made
  CurrentLanguage = "en";
  EXPECT_FALSE(SaveSettings(file));
  EXPECT_EQ(ReadAll(file), "<root><Language>de</Language></root>");

  // Without a data folder nothing is written either.
  EXPECT_FALSE(SaveSettings((folder / "absent" / "settings.xml").string()));
  EXPECT_FALSE(fs::exists(folder / "absent"));
}

TEST_F(SettingsTest, EnsureLanguageFallsBackToEnglishThenToTheSmallestCode) {
  struct Case {
    std::map<std::string, LanguageInfo_t> table;
    std::string current;
    std::string expected;
  } cases[] = {
      {{{"de", {}}, {"en", {}}}, "de", "de"},
      {{{"de", {}}, {"en", {}}}, "fr", "en"},
      {{{"fr", {}}, {"de", {}}}, "xx", "de"},
      {{}, "xx", "en"},
  };
  for (const Case& c : cases) {
    LanguageTable = c.table;
    CurrentLanguage = c.current;
    EnsureLanguage();
    EXPECT_EQ(CurrentLanguage, c.expected) << c.current;
  }
}

class TranslationsTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    previous = fs::current_path();
    fs::current_path(folder);  // the strings files are found relative to the working folder, as in the program
  }
  void TearDown() override {
    fs::current_path(previous);
    SettingsTest::TearDown();
  }
  fs::path previous;
};

TEST_F(TranslationsTest, TheCurrentLanguageWinsEnglishFillsTheGapsAndTheKeyIsTheLastResort) {
  WriteAll(folder / "lang" / "de" / "strings.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<strings>\n"
            "  <genitiveName Ending=\"s\">Spiel</genitiveName>\n"
            "  <s id=\"play\">Spielen</s>\n"
            "  <s Sound=\"click.wav\" id=\"close\">Schließen</s>\n"
            "  <entry first=\"ignored\" key=\"install\">Installieren</entry>\n"
            "  <s id=\"play\">Zweiter Eintrag</s>\n"
            "  <s>no key</s>\n"
            "</strings>\n");
  WriteAll(folder / "lang" / "en" / "strings.xml",
            "<strings>"
            "<s id=\"play\">Play</s><s id=\"close\">Close</s><s id=\"install\">Install</s>"
            "<s id=\"error\">Error #Error with #game</s>"
            "</strings>");
  CurrentLanguage = "de";
  EXPECT_TRUE(LoadLanguage());
  EXPECT_EQ(Translate("play"), "Spielen");
  EXPECT_EQ(Translate("close"), "Schließen");
  EXPECT_EQ(Translate("install"), "Installieren");
  EXPECT_EQ(Translate("error"), "Error #Error with #game");
  EXPECT_EQ(Translate("unknown.key"), "unknown.key");
  EXPECT_EQ(Translations.count("ignored"), 0u);
  EXPECT_EQ(Translations.count("Ending"), 0u);
  EXPECT_EQ(Translations.count("s"), 0u);
}

TEST_F(TranslationsTest, MissingOrBrokenFilesLeaveTheirKeysUntranslated) {
  WriteAll(folder / "lang" / "en" / "strings.xml", "<strings><s id=\"play\">Play</s></strings>");
  CurrentLanguage = "de";  // no German file
  EXPECT_TRUE(LoadLanguage());
  EXPECT_EQ(Translate("play"), "Play");

  WriteAll(folder / "lang" / "de" / "strings.xml", "<strings><s id=\"play\">Spielen</s>");
  EXPECT_FALSE(LoadStrings("lang/de/strings.xml"));
  EXPECT_FALSE(LoadStrings("lang/fr/strings.xml"));
  EXPECT_EQ(Translations.size(), 1u);
  EXPECT_EQ(Translate("play"), "Play");
  EXPECT_EQ(LanguageFolder("de"), "lang/de/");
}

// Sources answering from a script, recording what was asked.
struct ScriptedSources {
  bool steam = false;
  const char* game = nullptr;
  const char* ui = nullptr;
  std::optional<std::vector<std::string>> system;
  int uiAsked = 0;
  int systemAsked = 0;

  LanguageSources_t Sources() {
    LanguageSources_t sources;
    sources.steamAvailable = steam;
    sources.steamGameLanguage = [this] { return game; };
    sources.steamUILanguage = [this] {
      ++uiAsked;
      return ui;
    };
    sources.preferredUILanguages = [this] {
      ++systemAsked;
      return system;
    };
    return sources;
  }
};

TEST_F(SettingsTest, TheLanguageChoiceTriesEachSourceInItsOrder) {
  using List = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string candidate;
    bool given;
    bool steam;
    const char* game;
    const char* ui;
    std::optional<List> system;
    std::string expected;
    int systemAsked;
    std::string log;
  } cases[] = {
      {"given on the command line", "de", true, true, "english", nullptr, List{"en-US"}, "de", 0, ""},
      {"steam game language, capitalised", "en", false, true, "german", nullptr, List{"en-US"}, "de", 0,
       "Language: German\n"},
      {"steam names match exactly", "en", false, true, "GERMAN", nullptr, List{"de-DE"}, "de", 1,
       "Language: GERMAN\nLanguage: de-DE\n"},
      {"empty game language: the client's", "en", false, true, "", "german", List{}, "de", 0,
       "GetCurrentGameLanguage() returned empty string.\nLanguage: German\n"},
      {"null game language: the client's", "de", false, true, nullptr, "english", List{}, "en", 0,
       "GetCurrentGameLanguage() returned empty string.\nLanguage: English\n"},
      {"no steam match: the system's", "en", false, true, "french", nullptr, List{"fr-FR", "de-DE"}, "de", 1,
       "Language: French\nLanguage: fr-FR\nLanguage: de-DE\n"},
      {"no steam: the system's first known", "en", false, false, "german", nullptr, List{"fr-FR", "de-AT", "en-US"},
       "de", 1, "Language: fr-FR\nLanguage: de-AT\n"},
      {"the list ends at an empty name", "en", false, false, nullptr, nullptr, List{"fr-FR", "", "de-DE"}, "en", 1,
       "Language: fr-FR\n"},
      {"no known language anywhere", "en", false, false, nullptr, nullptr, List{"fr-FR", "it"}, "en", 1,
       "Language: fr-FR\nLanguage: it\n"},
      {"the system call fails", "de", false, false, nullptr, nullptr, std::nullopt, "de", 1, ""},
      {"a bare code", "en", false, false, nullptr, nullptr, List{"de"}, "de", 1, "Language: de\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSources script{c.steam, c.game, c.ui, c.system};
    DebugLogEnabled = true;
    testing::internal::CaptureStdout();
    std::string chosen = ChooseLanguage(c.candidate, c.given, script.Sources());
    std::string log = testing::internal::GetCapturedStdout();
    DebugLogEnabled = false;
    EXPECT_EQ(chosen, c.expected);
    EXPECT_EQ(script.systemAsked, c.systemAsked);
    EXPECT_EQ(log, c.log);
  }
}

TEST_F(SettingsTest, TheSystemSourcesReadThePlatformsPreferredLanguages) {
  SetEnvironmentVariableW(u"LANGUAGE", nullptr);
  SetEnvironmentVariableW(u"LC_ALL", nullptr);
  SetEnvironmentVariableW(u"LC_MESSAGES", u"fr_FR.UTF-8");
  SetEnvironmentVariableW(u"LANG", nullptr);
  LanguageSources_t sources = SystemLanguageSources(false);
  EXPECT_EQ(sources.preferredUILanguages(), (std::vector<std::string>{"fr-FR", ""}));
  EXPECT_EQ(ChooseLanguage("en", false, sources), "en");

  SetEnvironmentVariableW(u"LANGUAGE", u"fr:de_CH");
  EXPECT_EQ(ChooseLanguage("en", false, SystemLanguageSources(false)), "de");
}

}  // namespace
