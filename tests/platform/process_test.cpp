/*
 * Tests CreateProcessW and process waits by starting the recorder program named by ARGV_RECORDER.
 * From what the tests check, the recorder writes its working directory and arguments to argv.txt
 * in that directory, exits with the number of arguments after its first word, and keeps running
 * while a "hold" file is there. ReadRecord parses that file, Run starts a program, and
 * WaitAndClose waits for both handles, reads the exit code and closes them. The tests cover
 * Windows argument splitting with no shell, where the program is looked up, batch files run by the
 * system shell, start errors, wait timeouts, and reaping once both handles are closed.
 */
#include <chrono>
#include <fstream>
#include <thread>

#include "tests/platform/support.h"

namespace {

using namespace platform_test;
namespace fs = std::filesystem;

const fs::path recorder = ARGV_RECORDER;

struct Record {
  std::string cwd;
  std::vector<std::string> argv;
};

// The file holds fields as "length:bytes" with one more byte after each; the first field is the
// directory and the rest are argv. With a space after each field, "1:/ 5:hello " gives cwd "/" and
// argv {"hello"}.
Record ReadRecord(const fs::path& file) {
  std::string text = ReadAll(file);
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < text.size()) {
    size_t colon = text.find(':', at);
    // Length prefixes let a field hold colons, newlines or nothing at all.
    size_t length = std::stoul(text.substr(at, colon - at));
    fields.push_back(text.substr(colon + 1, length));
    at = colon + 1 + length + 1;
  }
  // An empty file gives an empty record.
  if (fields.empty()) return {};
  return {fields[0], std::vector<std::string>(fields.begin() + 1, fields.end())};
}

class Processes : public TempFolder {
 protected:
  // Starts a program; false with the last error on failure.
  bool Run(const std::u16string* application, std::u16string commandLine, const fs::path* cwd,
           PROCESS_INFORMATION& info) {
    STARTUPINFOW startup{};
    // Win32 requires cb to hold the structure's size.
    startup.cb = sizeof(startup);
    // CreateProcessW may write into the command line, so it is taken by value and passed as a
    // writable buffer; directory lives until the call returns.
    std::u16string directory = cwd ? W(*cwd) : std::u16string();
    return CreateProcessW(application ? application->c_str() : nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                          0, nullptr, cwd ? directory.c_str() : nullptr, &startup, &info) != FALSE;
  }
  DWORD WaitAndClose(PROCESS_INFORMATION& info) {
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(info.hThread, INFINITE), WAIT_OBJECT_0);
    // STILL_ACTIVE is what comes back if GetExitCodeProcess fails.
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    return code;
  }
};

TEST_F(Processes, ArgumentsAreSplitByWindowsRulesAndNoShell) {
  std::u16string application = W(recorder);
  // After C++ unescaping, a\\"b c" gives one argument, a\b c: two backslashes before a quote
  // become one, and the quote opens a quoted run. Shell syntax such as $HOME, backquotes and * is
  // passed through unchanged.
  std::u16string commandLine =
      u"Recorder.exe --appid 7 \"two words\" \"Grüße 日本\" a\\\\\"b c\" \"q\\\"uote\" \"\" $HOME;echo `x` *";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Run(&application, commandLine, &dir, info)) << GetLastError();
  EXPECT_NE(info.dwProcessId, 0u);
  // There are 11 words, and the count leaves out the first.
  EXPECT_EQ(WaitAndClose(info), 10u);  // the recorder exits with its argument count
  Record record = ReadRecord(dir / "argv.txt");
  // Compared with fs::canonical(dir), the fully resolved form of the folder.
  EXPECT_EQ(record.cwd, fs::canonical(dir).string());
  EXPECT_EQ(record.argv, (std::vector<std::string>{"Recorder.exe", "--appid", "7", "two words", "Grüße 日本",
                                                   "a\\b c", "q\"uote", "", "$HOME;echo", "`x`", "*"}));
}

TEST_F(Processes, ApplicationIsRelativeToTheCallersDirectory) {
  fs::create_directory(dir / "work");
  // Relative to the test's own directory, which is not the child's.
  std::u16string application = W(fs::relative(recorder, fs::current_path()));
  ASSERT_FALSE(fs::path(application).is_absolute());
  PROCESS_INFORMATION info{};
  fs::path work = dir / "work";
  ASSERT_TRUE(Run(&application, u"Launcher.exe --appid 0", &work, info)) << GetLastError();
  EXPECT_EQ(WaitAndClose(info), 2u);
  // argv[0] is the command line's first word, not the application path.
  EXPECT_EQ(ReadRecord(dir / "work" / "argv.txt").argv[0], "Launcher.exe");
}

TEST_F(Processes, WithoutApplicationTheFirstWordNamesTheProgram) {
  // A program folder with a space, found through the quoted first word; the child inherits our directory.
  fs::create_directory(dir / "with space");
  fs::copy_file(recorder, dir / "with space" / "Tool.exe");
  fs::path previous = fs::current_path();
  // The quoted relative first word is resolved from dir, which the child also inherits.
  fs::current_path(dir);
  PROCESS_INFORMATION info{};
  bool started = Run(nullptr, u"\"with space\\Tool.exe\" x", nullptr, info);
  // Read right away, since the calls that follow may change the last error.
  DWORD error = GetLastError();
  // Restored before the ASSERT, so a failed start does not leave the test process in dir.
  fs::current_path(previous);
  ASSERT_TRUE(started) << error;
  EXPECT_EQ(WaitAndClose(info), 1u);
  // The quotes are gone and the backslash is kept.
  EXPECT_EQ(ReadRecord(dir / "argv.txt").argv, (std::vector<std::string>{"with space\\Tool.exe", "x"}));
}

TEST_F(Processes, BatchFilesRunThroughTheSystemShellWithTheirArguments) {
  // Any case of the extension, no execute bit, a name that looks like an option, a folder with a space.
  fs::create_directory(dir / "with space");
  for (const char* name : {"-debug.bat", "Run.CMD"}) {
    SCOPED_TRACE(name);
    const fs::path script = dir / "with space" / name;
    // sh syntax: writes the argument count, $1 and the working directory, then exits 7.
    std::ofstream(script) << "printf '%s|%s|%s' \"$#\" \"$1\" \"$PWD\" > out.txt\nexit 7\n";
    // Only read and write are set, so the script runs without an execute bit.
    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
    std::u16string application = W(script);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(Run(&application, u"x \"a b\"", &dir, info)) << GetLastError();
    EXPECT_EQ(WaitAndClose(info), 7u);
    // The first word x is dropped and "a b" stays one argument.
    EXPECT_EQ(ReadAll(dir / "out.txt"), "1|a b|" + fs::canonical(dir).string());
  }
}

TEST_F(Processes, FailuresToStart) {
  WriteAll(dir / "plain.exe", "not a program");
  WriteAll(dir / "text.exe", "not a program either");
  fs::permissions(dir / "text.exe", fs::perms::owner_all);
  struct Case {
    std::u16string application;
    fs::path cwd;
    DWORD error;
  } cases[] = {
      {W(dir / "missing.exe"), dir, ERROR_FILE_NOT_FOUND},
      {W(dir / "no" / "missing.exe"), dir, ERROR_PATH_NOT_FOUND},
      {W(dir / "plain.exe"), dir, ERROR_ACCESS_DENIED},  // not executable
      {W(dir / "text.exe"), dir, ERROR_BAD_EXE_FORMAT},
      {W(dir), dir, ERROR_ACCESS_DENIED},
      {W(recorder), dir / "missing", ERROR_DIRECTORY},
  };
  for (const Case& c : cases) {
    PROCESS_INFORMATION info{};
    // Cleared so a code left by an earlier case cannot pass.
    SetLastError(0);
    EXPECT_FALSE(Run(&c.application, u"x", &c.cwd, info));
    EXPECT_EQ(GetLastError(), c.error) << fs::path(c.application);
  }
  PROCESS_INFORMATION info{};
  // With no application the first word is searched for, and finding nothing gives
  // ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(Run(nullptr, u"no-such-program-anywhere", nullptr, info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Processes, HandlesSignalAtExitAndTimeOutBefore) {
  WriteAll(dir / "hold", "");
  std::u16string application = W(recorder);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Run(&application, u"r a b c", &dir, info));
  // While "hold" exists the 50 ms wait runs out and the thread handle is not signaled either.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 50), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  fs::remove(dir / "hold");
  // Three words follow the first.
  EXPECT_EQ(WaitAndClose(info), 3u);
}

// With both handles closed at once, as the launcher and the updater do, the child is still reaped when it ends.
TEST_F(Processes, ClosedHandlesLeaveNoZombie) {
  WriteAll(dir / "hold", "");
  std::u16string application = W(recorder);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Run(&application, u"r", &dir, info));
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  // A Linux /proc entry exists for as long as the pid is in the process table.
  fs::path proc = "/proc/" + std::to_string(info.dwProcessId);
  auto waitFor = [](auto done) {
    // Polls up to 6000 times 5 ms, about 30 seconds, then asks once more so the result shows the
    // final state.
    for (int i = 0; i < 6000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  // argv.txt appearing shows the child has started before /proc is checked.
  ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "argv.txt"); }));
  EXPECT_TRUE(fs::exists(proc));
  fs::remove(dir / "hold");
  // Gone from the process table once reaped; a zombie would keep its entry.
  EXPECT_TRUE(waitFor([&] { return !fs::exists(proc); }));
}

}  // namespace
