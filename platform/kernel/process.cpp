#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/kernel/command_line.h"
#include "platform/kernel/internal.h"
#include "platform/kernel/signals.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/utf.h"

extern char** environ;

using namespace platform::kernel;

namespace {

struct ProcessObject : EndingObject {};

// Waits for one child and reaps it, so that no child stays a zombie whether or not its handles are still open. It
// starts before the child, so that a child is never left without one.
struct Reaper {
  std::mutex mutex;
  std::condition_variable started;
  pid_t pid = 0;  // 0 until the child is started, -1 when it could not be
  Ref<EndingObject> process;
  Ref<EndingObject> thread;

  void Run() {
    pid_t child;
    {
      std::unique_lock lock(mutex);
      started.wait(lock, [this] { return pid != 0; });
      child = pid;
    }
    if (child < 0) return;
    int status = 0;
    pid_t result;
    while ((result = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    // A child reaped elsewhere (ECHILD) has an unknown status: it counts as failed.
    DWORD exitCode = result < 0                ? 1u
                     : WIFEXITED(status)      ? static_cast<DWORD>(WEXITSTATUS(status))
                     : WIFSIGNALED(status)    ? 128u + static_cast<DWORD>(WTERMSIG(status))
                                              : 1u;
    process->Finish(exitCode);
    thread->Finish(exitCode);
  }

  void Started(pid_t child) {
    std::lock_guard lock(mutex);
    pid = child;
    started.notify_one();
  }
};

bool CurrentDirectory(std::string& cwd) {
  std::vector<char> buffer(PATH_MAX);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return FailErrno(errno);
    buffer.resize(buffer.size() * 2);
  }
  cwd = buffer.data();
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The program the first word of a command line names: a path with a folder is taken relative to the current
// directory; a bare name is looked for beside the calling program, in the current directory and along PATH.
bool SearchProgram(const std::string& name, const std::string& cwd, std::string& path) {
  if (name.find('/') != std::string::npos) {
    path = name.front() == '/' ? name : cwd + "/" + name;
    return true;
  }
  std::vector<std::string> folders;
  std::vector<char> self(PATH_MAX + 1);
  ssize_t length = readlink("/proc/self/exe", self.data(), PATH_MAX);
  if (length > 0) folders.push_back(ParentOf(std::string(self.data(), static_cast<size_t>(length))));
  folders.push_back(cwd);
  if (const char* searchPath = std::getenv("PATH")) {
    std::string list = searchPath;
    size_t start = 0;
    while (start <= list.size()) {
      size_t colon = list.find(':', start);
      if (colon == std::string::npos) colon = list.size();
      if (colon > start) folders.push_back(list.substr(start, colon - start));
      start = colon + 1;
    }
  }
  std::vector<std::string> names{name};
  if (name.find('.') == std::string::npos) names.push_back(name + ".exe");
  for (const std::string& candidate : names) {
    for (const std::string& folder : folders) {
      std::string full = folder + "/" + candidate;
      if (IsRegularFile(full)) {
        path = full.front() == '/' ? full : cwd + "/" + full;
        return true;
      }
    }
  }
  return Fail(ERROR_FILE_NOT_FOUND);
}

bool IsBatchFile(const std::string& path) {
  const std::string name = LastComponent(path);
  if (name.size() < 4) return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".bat" || extension == ".cmd";
}

// The environment block: "NAME=value" strings, each NUL-terminated, ending with an empty one.
std::vector<std::string> EnvironmentFromBlock(const void* block, bool wide) {
  std::vector<std::string> variables;
  if (wide) {
    for (auto* p = static_cast<const char16_t*>(block); *p; p += std::char_traits<char16_t>::length(p) + 1) {
      std::string variable;
      if (Utf16ToUtf8(p, variable)) variables.push_back(std::move(variable));
    }
  } else {
    for (auto* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1) variables.emplace_back(p);
  }
  return variables;
}

std::vector<char*> PointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

void platform::kernel::IgnoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        (current.sa_flags & SA_SIGINFO) == 0) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGPIPE, &ignore, nullptr);
    }
  });
}

void platform::kernel::ResetSignalsForChild(posix_spawnattr_t* attributes) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(attributes, &none);
  posix_spawnattr_setsigdefault(attributes, &defaults);
  posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*, BOOL,
                    DWORD creationFlags, void* environment, LPCWSTR currentDirectory, STARTUPINFOW*,
                    PROCESS_INFORMATION* information) {
  if (!information || (!applicationName && !commandLine)) return Fail(ERROR_INVALID_PARAMETER);
  if (creationFlags & CREATE_SUSPENDED) return Fail(ERROR_NOT_SUPPORTED);

  // argv from the command line (or the application name when there is none).
  std::vector<std::string> arguments;
  for (const std::u16string& argument : SplitCommandLine(commandLine ? commandLine : applicationName)) {
    std::string utf8;
    if (!Utf16ToUtf8(argument, utf8)) return Fail(ERROR_INVALID_PARAMETER);
    arguments.push_back(std::move(utf8));
  }
  if (arguments.empty() && applicationName) {
    // An empty command line: the program still gets its name as argv[0].
    std::string name;
    if (!Utf16ToUtf8(applicationName, name)) return Fail(ERROR_INVALID_PARAMETER);
    arguments.push_back(std::move(name));
  }
  if (arguments.empty()) return Fail(ERROR_INVALID_PARAMETER);

  std::string cwd, program;
  if (!CurrentDirectory(cwd)) return FALSE;
  if (applicationName) {
    if (!ToPosixPath(applicationName, program)) return FALSE;
    if (program.front() != '/') program = cwd + "/" + program;
  } else {
    std::u16string firstWord = SplitCommandLine(commandLine)[0];
    std::string name;
    if (!ToPosixPath(firstWord.c_str(), name) || !SearchProgram(name, cwd, program)) return FALSE;
  }
  struct stat programInfo;
  if (stat(program.c_str(), &programInfo) != 0) return FailErrno(errno, program);
  if (!S_ISREG(programInfo.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (IsBatchFile(program)) {
    // Windows hands a batch file to its command interpreter; here that is the system shell, given the file as its
    // one operand (an absolute path, so never read as an option) and the remaining words as the script's arguments.
    arguments[0] = program;
    arguments.insert(arguments.begin(), "sh");
    program = "/bin/sh";
  }

  std::string directory;
  if (currentDirectory) {
    struct stat info;
    if (!ToPosixPath(currentDirectory, directory)) return FALSE;
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Fail(ERROR_DIRECTORY);
  }

  std::vector<std::string> variables;
  if (environment) variables = EnvironmentFromBlock(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
  std::vector<char*> argv = PointersTo(arguments);
  std::vector<char*> envp = PointersTo(variables);

  auto reaper = std::make_shared<Reaper>();
  reaper->process = Ref<EndingObject>::Adopt(new ProcessObject);
  reaper->thread = Ref<EndingObject>::Adopt(new EndingObject);
  try {
    std::thread([reaper] { reaper->Run(); }).detach();
  } catch (const std::system_error&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  ResetSignalsForChild(&attributes);
  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(),
                          environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    reaper->Started(-1);
    return FailErrno(error, program);
  }
  reaper->Started(pid);

  information->hProcess = Publish(Ref<EndingObject>(reaper->process).Detach());
  information->hThread = Publish(Ref<EndingObject>(reaper->thread).Detach());
  information->dwProcessId = static_cast<DWORD>(pid);
  information->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE handle, DWORD* exitCode) {
  Ref<ProcessObject> process = Acquire<ProcessObject>(handle);
  if (!process) return FALSE;
  if (!exitCode) return Fail(ERROR_INVALID_PARAMETER);
  *exitCode = process->ExitCode();
  return TRUE;
}
