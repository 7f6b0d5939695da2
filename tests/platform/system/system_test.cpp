// Named shared memory (private to its user, created exclusively) and the preferred UI languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/system.h"
#include "platform/system_testing.h"

namespace {

namespace fs = std::filesystem;

std::string UniqueName() {
  std::random_device random;
  return "VornakLauncherTest" + std::to_string(random()) + std::to_string(random());
}

class SharedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name = UniqueName();
    path = SharedMemoryPathForTesting(name.c_str());
    ASSERT_FALSE(path.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  HANDLE Create(DWORD size = 1024) {
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
  }

  std::string name;
  fs::path path;
};

TEST_F(SharedMemoryTest, TheCreatorsObjectIsPrivateSharedAndRemovedWithItsHandle) {
  HANDLE mapping = Create();
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::file_size(path), 1024u);

  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 1024));
  ASSERT_NE(view, nullptr);
  std::strcpy(view, "session block");

  // A second creation of the name and a reader both see the same memory.
  HANDLE again = Create(4096);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(fs::file_size(path), 1024u);
  HANDLE reader = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
  ASSERT_NE(reader, nullptr);
  auto* seen = static_cast<const char*>(MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(seen, nullptr);
  EXPECT_STREQ(seen, "session block");
  EXPECT_EQ(MapViewOfFile(reader, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);  // opened for reading only
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  EXPECT_TRUE(CloseHandle(again));
  EXPECT_TRUE(CloseHandle(reader));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(CloseHandle(mapping));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Views outlive the handles.
  EXPECT_STREQ(seen, "session block");
  EXPECT_TRUE(UnmapViewOfFile(seen));
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

TEST_F(SharedMemoryTest, AnObjectPlantedUnderTheNameIsRefusedUnlessItIsPrivate) {
  // Readable by others: someone could read the session from it.
  {
    std::ofstream planted(path, std::ios::binary);
    planted << std::string(1024, 'p');
  }
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Create(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // A link to another file of the user: never followed.
  fs::remove(path);
  fs::path victim = fs::temp_directory_path() / (UniqueName() + ".victim");
  {
    std::ofstream out(victim, std::ios::binary);
    out << "victim";
  }
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(victim, path);
  EXPECT_EQ(Create(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(fs::file_size(victim), 6u);
  fs::remove(victim);
  fs::remove(path);

  // A private object left by an earlier run of this user is taken over.
  {
    std::ofstream stale(path, std::ios::binary);
    stale << std::string(1024, 's');
  }
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  HANDLE mapping = Create();
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 1024));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], 's');
  UnmapViewOfFile(view);
  CloseHandle(mapping);
}

TEST_F(SharedMemoryTest, BadArgumentsFailWithTheirErrors) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  struct Case {
    HANDLE file;
    DWORD protect;
    DWORD size;
    const char* name;
    DWORD error;
  } cases[] = {
      {event, PAGE_READWRITE, 1024, "VornakLauncherX", ERROR_NOT_SUPPORTED},
      {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, "VornakLauncherX", ERROR_INVALID_PARAMETER},
      {INVALID_HANDLE_VALUE, 0x40 /* PAGE_EXECUTE_READWRITE */, 1024, "VornakLauncherX", ERROR_INVALID_PARAMETER},
      {INVALID_HANDLE_VALUE, PAGE_READWRITE, 1024, "a/b", ERROR_INVALID_NAME},
      {INVALID_HANDLE_VALUE, PAGE_READWRITE, 1024, "Local\\", ERROR_INVALID_NAME},
      {INVALID_HANDLE_VALUE, PAGE_READWRITE, 1024, "", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, 0, c.size, c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(MapViewOfFile(event, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);

  HANDLE mapping = Create();
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 2048), nullptr);  // beyond the end
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 512, 0), nullptr);  // not on a 64 KiB boundary
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(mapping);
}

TEST_F(SharedMemoryTest, TheLocalPrefixNamesTheSameObjectAndUnnamedMappingsWork) {
  HANDLE mapping = Create();
  ASSERT_NE(mapping, nullptr);
  HANDLE local = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, ("Local\\" + name).c_str());
  EXPECT_NE(local, nullptr);
  CloseHandle(local);
  CloseHandle(mapping);

  HANDLE unnamed = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, nullptr);
  ASSERT_NE(unnamed, nullptr);
  auto* view = static_cast<unsigned char*>(MapViewOfFile(unnamed, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  view[99] = 7;
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(CloseHandle(unnamed));
}

class PreferredLanguagesTest : public ::testing::Test {
 protected:
  static constexpr const char16_t* variables[] = {u"LANGUAGE", u"LC_ALL", u"LC_MESSAGES", u"LANG"};
  void SetUp() override {
    for (const char16_t* variable : variables) {
      char16_t buffer[512];
      DWORD length = GetEnvironmentVariableW(variable, buffer, 512);
      saved.emplace_back(length ? std::optional<std::u16string>(std::u16string(buffer, length)) : std::nullopt);
      SetEnvironmentVariableW(variable, nullptr);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < saved.size(); ++i)
      SetEnvironmentVariableW(variables[i], saved[i] ? saved[i]->c_str() : nullptr);
  }
  std::vector<std::optional<std::u16string>> saved;
};

TEST_F(PreferredLanguagesTest, TheListComesFromTheLocaleVariablesInTheirOrder) {
  struct Case {
    const char16_t* language;
    const char16_t* lcAll;
    const char16_t* lcMessages;
    const char16_t* lang;
    std::u16string expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, u"de_DE.UTF-8", std::u16string(u"de-DE\0\0", 7)},
      {nullptr, nullptr, nullptr, nullptr, std::u16string(u"en-US\0\0", 7)},
      {nullptr, nullptr, nullptr, u"C.UTF-8", std::u16string(u"en-US\0\0", 7)},
      {u"fr:de_DE", nullptr, nullptr, u"en_US.UTF-8", std::u16string(u"fr\0de-DE\0en-US\0\0", 16)},
      {nullptr, u"C", nullptr, u"de_DE.UTF-8", std::u16string(u"en-US\0\0", 7)},
      {nullptr, u"", u"pt_BR@euro", u"de_DE", std::u16string(u"pt-BR\0\0", 7)},
      {u"de_DE:de_DE.UTF-8::bad name", nullptr, nullptr, u"de_DE.ISO-8859-1", std::u16string(u"de-DE\0\0", 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.expected));
    SetEnvironmentVariableW(u"LANGUAGE", c.language);
    SetEnvironmentVariableW(u"LC_ALL", c.lcAll);
    SetEnvironmentVariableW(u"LC_MESSAGES", c.lcMessages);
    SetEnvironmentVariableW(u"LANG", c.lang);

    ULONG count = 0;
    ULONG size = 0;
    ASSERT_TRUE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size));
    EXPECT_EQ(size, c.expected.size());
    std::u16string buffer(size, u'#');
    ASSERT_TRUE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size));
    EXPECT_EQ(buffer, c.expected);
    EXPECT_EQ(count, static_cast<ULONG>(std::count(c.expected.begin(), c.expected.end(), u'\0') - 1));
  }
}

TEST_F(PreferredLanguagesTest, TheSizeProtocolAndTheFlagsAreChecked) {
  SetEnvironmentVariableW(u"LANG", u"de_DE.UTF-8");
  ULONG count = 0;
  char16_t small[4];
  ULONG size = 4;
  EXPECT_FALSE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, small, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 7u);
  EXPECT_FALSE(GetUserPreferredUILanguages(MUI_LANGUAGE_ID, &count, nullptr, &size));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
