// The shell layer: xdg-open with the target as its one argument, the applications folder, COM's few calls, and
// shell links saved as desktop entries whose Exec line gives the link's arguments back word for word.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel.h"
#include "platform/shell.h"
#include "platform/shell_testing.h"
#include "platform/system.h"
#include "tests/support/helpers.h"

namespace {

namespace fs = std::filesystem;

using test_support::ReadAll;

// Widens each byte to one char16_t, which is right only for ASCII; a two-byte UTF-8 letter becomes
// two code units.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Reads a desktop entry's Exec value as the freedesktop.org Desktop Entry standard says: the string escapes first,
// then the quoting, then "%%".
std::vector<std::string> ParseExec(const std::string& value) {
  // First pass: \s, \n, \t and \r become their characters, any other escaped character stands for
  // itself, and a lone trailing backslash is kept.
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      text += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    } else {
      text += value[i];
    }
  }
  std::vector<std::string> words;
  std::size_t i = 0;
  // Second pass splits on spaces. After the first pass turned "\\" into "\", the value "say
  // \\"hi\\"" x gives say "hi" and x.
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // Inside quotes a backslash keeps the next character as it is.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        word += text[i];
      }
      // For an unterminated quote this steps past the end, and the loop stops.
      ++i;  // the closing quote
    } else {
      for (; i < text.size() && text[i] != ' '; ++i) word += text[i];
    }
    std::string unpercent;
    for (std::size_t k = 0; k < word.size(); ++k) {
      unpercent += word[k];
      // "%%" collapses to one '%', so "50%%" gives "50%", while a lone '%' is kept.
      if (word[k] == '%' && k + 1 < word.size() && word[k + 1] == '%') ++k;
    }
    words.push_back(unpercent);
  }
  return words;
}

// key -> value of an entry's lines.
std::vector<std::pair<std::string, std::string>> EntryLines(const std::string& entry) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream in(entry);
  for (std::string line; std::getline(in, line);) {
    const std::size_t equals = line.find('=');
    // Split at the first '=', so a value may hold '='; a line with no '=' becomes a key with an
    // empty value, as the group header does.
    lines.emplace_back(line.substr(0, equals), equals == std::string::npos ? "" : line.substr(equals + 1));
  }
  return lines;
}

std::string ValueOf(const std::string& entry, const std::string& key) {
  for (const auto& [k, v] : EntryLines(entry))
    if (k == key) return v;
  return "<none>";
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::NewTempFolder("vornak-shell");
    previous_ = fs::current_path();
    // Relative link paths in the tests resolve inside the temporary folder.
    fs::current_path(folder_);
    Save(u"XDG_DATA_HOME");
    Save(u"HOME");
    Save(u"PATH");
  }
  void TearDown() override {
    platform::shell::testing::SetShellExecuteRecorder(nullptr);
    // Variables that had no value are unset again, since a null value removes them.
    for (const auto& [name, value] : saved_) SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void Save(const std::u16string& name) {
    WCHAR buffer[4096];
    const DWORD length = GetEnvironmentVariableW(name.c_str(), buffer, 4096);
    std::optional<std::u16string> value;
    // A length of 0 counts as unset, and a value is kept only when it fit the buffer.
    if (length != 0 && length < 4096) value = std::u16string(buffer, length);
    saved_.emplace_back(name, value);
  }

  // A link saved through COM as the launcher saves one; the HRESULT of Save.
  HRESULT SaveLink(const std::u16string& file, const std::u16string& target, const std::u16string& arguments,
                   const WCHAR* description = u"A description") {
    // Each call initializes and uninitializes COM once, so calls stay balanced.
    EXPECT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    IShellLinkW* link = nullptr;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkW,
                                      reinterpret_cast<void**>(&link));
    EXPECT_EQ(result, S_OK);
    if (FAILED(result)) {
      // Uninitialized before the early return as well, so COM is left as it was found.
      CoUninitialize();
      return result;
    }
    EXPECT_EQ(link->SetPath(target.c_str()), S_OK);
    EXPECT_EQ(link->SetArguments(arguments.c_str()), S_OK);
    // The relative working folder and icon are expected back as absolute paths under the current
    // folder.
    EXPECT_EQ(link->SetWorkingDirectory(u"work"), S_OK);
    EXPECT_EQ(link->SetIconLocation(u"icons\\game.exe", 0), S_OK);
    if (description != nullptr) {
      EXPECT_EQ(link->SetDescription(description), S_OK);
    }
    IPersistFile* persist = nullptr;
    EXPECT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
    // The result of Save is returned as it is for the test to check.
    result = persist->Save(file.c_str(), TRUE);
    persist->Release();
    link->Release();
    CoUninitialize();
    return result;
  }

  fs::path folder_, previous_;
  std::vector<std::pair<std::u16string, std::optional<std::u16string>>> saved_;
};

TEST_F(ShellTest, ExecLineGivesTheLinksArgumentsBackWordForWord) {
  const std::vector<std::string> arguments = {
      "--launch_game", "Gravelon (public test)", "--shortcut", "it's", "50%", "say \"hi\"", "back\\slash", "$HOME",
      "`date`", "", "a;b|c&d>e<f", "~", "#hash", "*?", "tab\there", "new\nline", "ünïcödé", "x=y"};
  std::u16string windowsLine;
  for (const std::string& argument : arguments) {
    // Quoted as a Windows program expects its command line (no argument here ends in a backslash).
    std::u16string quoted = u"\"";
    for (char c : argument) {
      if (c == '"') quoted += u"\\\"";
      else quoted += Wide(std::string(1, c));
    }
    windowsLine += (windowsLine.empty() ? u"" : u" ") + quoted + u"\"";
  }
  // The UTF-8 argument went in byte by byte above; put it in as UTF-16.
  const std::string utf8 = "ünïcödé";
  // Wide gave one unit per byte; the 11 bytes of the UTF-8 text become the word's 7 UTF-16 units.
  windowsLine.replace(windowsLine.find(Wide(utf8)), utf8.size(), u"ünïcödé");

  ASSERT_EQ(SaveLink(u"Game Link.desktop", u"My Games\\Launcher.exe", windowsLine), S_OK);
  const std::string entry = ReadAll("Game Link.desktop");
  // The program path is resolved against the current folder with '/' for '\', and every argument
  // follows unchanged.
  std::vector<std::string> expected = {(folder_ / "My Games" / "Launcher.exe").string()};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(ParseExec(ValueOf(entry, "Exec")), expected) << entry;
  // Words that need no quoting stand bare; the path with a blank is quoted.
  const std::string quotedProgram = "\"" + (folder_ / "My Games" / "Launcher.exe").string() + "\"";
  // rfind at position 0 tests whether the value starts with the quoted program and the first
  // argument.
  EXPECT_EQ(ValueOf(entry, "Exec").rfind(quotedProgram + " --launch_game ", 0), 0u) << entry;

  const std::vector<std::pair<std::string, std::string>> lines = EntryLines(entry);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, "[Desktop Entry]");
  EXPECT_EQ(ValueOf(entry, "Type"), "Application");
  // The Name is the file name without ".desktop".
  EXPECT_EQ(ValueOf(entry, "Name"), "Game Link");
  EXPECT_EQ(ValueOf(entry, "Comment"), "A description");
  EXPECT_EQ(ValueOf(entry, "Path"), (folder_ / "work").string());
  EXPECT_EQ(ValueOf(entry, "Icon"), (folder_ / "icons" / "game.exe").string());
  EXPECT_EQ(ValueOf(entry, "Terminal"), "false");
}

TEST_F(ShellTest, LinkIsSavedWholeOrNotAtAll) {
  // No folder: nothing is made.
  EXPECT_EQ(SaveLink(u"missing/Link.desktop", u"Launcher.exe", u""), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(fs::exists("missing"));
  // Text that a desktop entry cannot carry is refused, and an earlier entry stays.
  ASSERT_EQ(SaveLink(u"Link.desktop", u"Launcher.exe", u"--a"), S_OK);
  const std::string before = ReadAll("Link.desktop");
  // A control character in the description is refused.
  EXPECT_EQ(SaveLink(u"Link.desktop", u"Launcher.exe", u"--b", u"bell\a"), E_INVALIDARG);
  EXPECT_EQ(ReadAll("Link.desktop"), before);
  // One file in the folder means the refused save left no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
  // Without a description there is no comment; a description with a leading blank keeps it.
  ASSERT_EQ(SaveLink(u"Link.desktop", u"Launcher.exe", u"", nullptr), S_OK);
  EXPECT_EQ(ValueOf(ReadAll("Link.desktop"), "Comment"), "<none>");
  ASSERT_EQ(SaveLink(u"Link.desktop", u"Launcher.exe", u"", u" lead\\ing"), S_OK);
  // The leading blank is written as \s and the backslash is doubled.
  EXPECT_EQ(ValueOf(ReadAll("Link.desktop"), "Comment"), "\\slead\\\\ing");
}

TEST_F(ShellTest, ComCreatesOnlyShellLinksForAnInitializedThread) {
  void* object = nullptr;
  // Without CoInitialize creation fails and the out pointer is set to null.
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkW, &object), CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // A second CoInitialize gives S_FALSE and still has to be matched, hence the two CoUninitialize
  // calls.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  // An interface id passed as the class id names no class.
  EXPECT_EQ(CoCreateInstance(IID_IPersistFile, nullptr, CLSCTX_ALL, IID_IShellLinkW, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, CLSID_ShellLink, &object), E_NOINTERFACE);
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IPersistFile, &object), S_OK);
  auto* persist = static_cast<IPersistFile*>(object);
  // A link with no path cannot be saved.
  EXPECT_EQ(persist->Save(u"NoPath.desktop", TRUE), E_FAIL);
  void* other = nullptr;
  EXPECT_EQ(persist->QueryInterface(IID_IPersistFile, &other), S_OK);
  static_cast<IPersistFile*>(other)->Release();
  EXPECT_EQ(persist->QueryInterface(CLSID_ShellLink, &other), E_NOINTERFACE);
  // The extra reference from QueryInterface was released, so this Release drops the count to 0.
  EXPECT_EQ(persist->Release(), 0u);
  CoUninitialize();
  CoUninitialize();
  // On another thread COM is not initialized.
  std::thread([] {
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkW, &object), CO_E_NOTINITIALIZED);
  }).join();
}

TEST_F(ShellTest, ProgramsFolderIsTheUsersApplicationsFolder) {
  const std::string data = (folder_ / "data home").string();
  const std::string home = (folder_ / "home").string();
  const std::string otherHome = (folder_ / "other home").string();
  const struct {
    const char* what;
    const char* dataHome;  // null: unset
    const char* home;
    HRESULT result;
    std::string path;
  } cases[] = {
      {"XDG_DATA_HOME", data.c_str(), home.c_str(), S_OK, data + "/applications"},
      {"relative XDG_DATA_HOME", "relative", home.c_str(), S_OK, home + "/.local/share/applications"},
      {"only HOME", nullptr, otherHome.c_str(), S_OK, otherHome + "/.local/share/applications"},
      {"neither", nullptr, nullptr, E_FAIL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetEnvironmentVariableW(u"XDG_DATA_HOME", c.dataHome ? Wide(c.dataHome).c_str() : nullptr);
    SetEnvironmentVariableW(u"HOME", c.home ? Wide(c.home).c_str() : nullptr);
    WCHAR path[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, path), c.result);
    if (c.result != S_OK) continue;
    EXPECT_EQ(std::u16string(path), Wide(c.path));
    // Without CSIDL_FLAG_CREATE the folder is only named, not made.
    EXPECT_FALSE(fs::exists(c.path));  // asked for, not made
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAMS | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_TRUE(fs::is_directory(c.path));
  }
  WCHAR path[MAX_PATH] = {};
  // Only CSIDL_PROGRAMS is answered.
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0005 /* documents */, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
}

TEST_F(ShellTest, OpenHandsOnURLsAsTheyAreAndPathsAsAbsolutePaths) {
  std::vector<platform::shell::testing::ShellOpen_t> opened;
  platform::shell::testing::SetShellExecuteRecorder(
      [&](const platform::shell::testing::ShellOpen_t& open) { opened.push_back(open); });
  fs::create_directories("Games/Gravelon/Screenshots");
  std::ofstream("data.txt") << "x";
  const auto result = [](HINSTANCE instance) { return reinterpret_cast<std::intptr_t>(instance); };

  // ShellExecuteW reports success with a value above 32.
  EXPECT_GT(result(ShellExecuteW(nullptr, u"open", u"https://www.vornak.example/account?a=1&b=2", nullptr, nullptr, 1)),
            32);
  EXPECT_GT(result(ShellExecuteW(nullptr, u"open", u"mailto:help@vornak.example", nullptr, nullptr, 1)), 32);
  EXPECT_GT(result(ShellExecuteW(nullptr, u"open", u"Games\\Gravelon\\Screenshots", nullptr, nullptr, 1)), 32);
  // A relative file is resolved against the directory given.
  EXPECT_GT(result(ShellExecuteW(nullptr, nullptr, u"Screenshots", nullptr, u"Games/Gravelon", 1)), 32);
  EXPECT_GT(result(ShellExecuteW(nullptr, u"open", u"C:\\tmp", nullptr, nullptr, 1)), 32);  // a drive, not a scheme
  ASSERT_EQ(opened.size(), 5u);
  EXPECT_EQ(opened[0].argument, "https://www.vornak.example/account?a=1&b=2");
  EXPECT_EQ(opened[1].argument, "mailto:help@vornak.example");
  EXPECT_EQ(opened[2].argument, (folder_ / "Games/Gravelon/Screenshots").string());
  EXPECT_EQ(opened[3].argument, (folder_ / "Games/Gravelon/Screenshots").string());
  EXPECT_EQ(opened[4].argument, "/tmp");
  // The target keeps the text it was given.
  EXPECT_EQ(opened[2].target, u"Games\\Gravelon\\Screenshots");

  // Failures are answered before anything starts.
  EXPECT_EQ(result(ShellExecuteW(nullptr, u"open", u"missing.txt", nullptr, nullptr, 1)), SE_ERR_FNF);
  EXPECT_EQ(result(ShellExecuteW(nullptr, u"open", u"no/such/folder.txt", nullptr, nullptr, 1)), SE_ERR_PNF);
  // A verb other than "open", or parameters with a file, have no handler.
  EXPECT_EQ(result(ShellExecuteW(nullptr, u"edit", u"data.txt", nullptr, nullptr, 1)), SE_ERR_NOASSOC);
  EXPECT_EQ(result(ShellExecuteW(nullptr, u"open", u"data.txt", u"--flag", nullptr, 1)), SE_ERR_NOASSOC);
  EXPECT_EQ(result(ShellExecuteW(nullptr, u"open", u"", nullptr, nullptr, 1)), SE_ERR_FNF);
  // None of the failures reached the recorder.
  EXPECT_EQ(opened.size(), 5u);
}

TEST_F(ShellTest, OpenStartsXdgOpenWithTheTargetAsItsOneArgumentAndNoShell) {
  // A stand-in xdg-open first on the search path records what it was given.
  const fs::path bin = folder_ / "bin";
  fs::create_directories(bin);
  {
    std::ofstream script(bin / "xdg-open");
    // The script writes to a temporary file and renames it, so the poll below never reads a
    // half-written result.
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << (folder_ / "opened.tmp").string() << "\"\n"
           << "mv \"" << (folder_ / "opened.tmp").string() << "\" \"" << (folder_ / "opened.txt").string() << "\"\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  SetEnvironmentVariableW(u"PATH", Wide(bin.string() + ":/usr/bin:/bin").c_str());
  // If a shell parsed this name, its command substitutions would create files in the folder.
  const std::string name = "a $(touch pwned) `touch pwned2`; b.txt";
  std::ofstream(name) << "x";
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(nullptr, u"open", Wide(name).c_str(), nullptr, nullptr, 1));
  EXPECT_GT(result, 32);
  // Polls up to 1000 times 5 ms, about 5 seconds.
  for (int i = 0; i < 1000 && !fs::exists(folder_ / "opened.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // One argument: the absolute path of the file.
  EXPECT_EQ(ReadAll(folder_ / "opened.txt"), "1\n" + (folder_ / name).string() + "\n");
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists("pwned2"));

  // Without an xdg-open nothing can open it.
  SetEnvironmentVariableW(u"PATH", Wide((folder_ / "empty").string()).c_str());
  const HINSTANCE noOpener = ShellExecuteW(nullptr, u"open", u"https://x.example/", nullptr, nullptr, 1);
  // With no xdg-open on PATH the call fails before anything starts.
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(noOpener), SE_ERR_NOASSOC);
}

}  // namespace
