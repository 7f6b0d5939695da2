/*
 * Implements the shell calls on POSIX. ShellExecuteW checks the verb and parameters, treats the
 * target as a URL or as a path that must exist, and starts xdg-open on it through a detached
 * spawn, unless a test recorder takes the call. SHGetFolderPathW builds the applications folder
 * from the environment and can create it. CoCreateInstance needs the calling thread's CoInitialize
 * count above zero and makes only ShellLink. ShellLink keeps its fields as UTF-8, with paths made
 * absolute when set; Save splits, quotes and escapes them into a desktop entry written through a
 * temporary file and a rename.
 */
#include "platform/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/kernel.h"
#include "platform/kernel/command_line.h"
#include "platform/kernel/signals.h"
#include "platform/kernel/utf.h"
#include "platform/shell_testing.h"

// The current environment, handed to posix_spawnp so that xdg-open inherits it.
extern char** environ;

namespace {

using platform::kernel::Utf16ToUtf8;
using platform::kernel::Utf8ToUtf16;

HINSTANCE ShellResult(std::intptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

#ifdef VORNAK_TEST_SEAMS
// Guards both setting and calling the recorder. ShellExecuteW calls the recorder with this lock
// held, so a recorder must not call ShellExecuteW or SetShellExecuteRecorder.
std::mutex recorderMutex;
std::function<void(const platform::shell::testing::ShellOpen_t&)>& Recorder() {
  static std::function<void(const platform::shell::testing::ShellOpen_t&)> recorder;
  return recorder;
}
#endif

// The absolute POSIX form of a Win32-style path; false when it has none.
bool FullPosixPath(const std::u16string& path, std::string& out) {
  if (path.empty()) return false;
  std::u16string buffer(256, u'\0');
  // Up to four tries, since the needed length can change between calls; each answer that is too
  // small reallocates to the size it asked for.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return false;
    // A result below the buffer size is the length written, without the terminator; otherwise it
    // is the size needed. Example: a 300-character result first returns 301, the buffer grows to
    // 301, and the second call returns 300.
    if (length < buffer.size()) {
      buffer.resize(length);
      // Fails when the resolved path holds a lone surrogate, which has no UTF-8 form.
      return Utf16ToUtf8(buffer, out);
    }
    buffer.assign(length, u'\0');
  }
  return false;
}

bool IsAbsoluteWin32Path(const std::u16string& path) {
  if (path.empty()) return false;
  // A leading '/' or '\' counts as absolute, and so does a drive letter followed by a colon. So
  // "C:foo" is treated as absolute and is never joined to a directory.
  if (path[0] == u'/' || path[0] == u'\\') return true;
  const char16_t letter = path[0] | 0x20;
  return path.size() >= 2 && path[1] == u':' && letter >= u'a' && letter <= u'z';
}

// "https:", "mailto:": a scheme of two or more characters (one letter followed by a colon is a drive).
bool StartsWithUrlScheme(const std::u16string& text) {
  std::size_t i = 0;
  const auto isAlpha = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  if (text.empty() || !isAlpha(text[0])) return false;
  for (i = 1; i < text.size(); ++i) {
    const char16_t c = text[i];
    // The first ':' decides. At index 1, as in "C:\x", it is a drive and the text is a path; at
    // index 5, as in "https:", it is a scheme. Text without a colon is never a URL.
    if (c == u':') return i >= 2;
    if (!isAlpha(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.') return false;
  }
  return false;
}

// Starts program with its arguments, detached; its end is collected by a thread of its own, so that it never stays
// a zombie. No command interpreter is involved.
bool SpawnDetached(const std::vector<std::string>& arguments) {
  // argv points into the strings of arguments, which must not be empty because argv[0] names the
  // program that PATH is searched for.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  platform::kernel::ResetSignalsForChild(&attributes);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return false;
  try {
    // The reaper thread gets pid by value and retries waitpid only when a signal interrupts it.
    // The exit status is never read, so true only means xdg-open started, not that it opened
    // anything.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child is collected by nobody until the process ends; it still runs.
  }
  return true;
}

// mkdir -p with 0700 for what it makes (the XDG rule for folders an application creates).
bool MakeFolders(const std::string& path, int* error) {
  std::string partial;
  std::size_t start = 0;
  // Each pass makes the prefix that ends before the next '/', and the last pass makes the whole
  // path. For "/a/b" that is "" (skipped), "/a", then "/a/b". Folders that already exist keep
  // their own modes.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = errno;
      return false;
    }
    start = slash + 1;
  }
  struct stat info;
  // A plain file at a name also gives EEXIST, so the result is checked to be a folder and reported
  // as ENOTDIR if it is not.
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = ENOTDIR;
    return false;
  }
  return true;
}

thread_local int comInitializations = 0;

// ---- Desktop entries ---------------------------------------------------------------------------------------------

// Characters that make the freedesktop.org Desktop Entry standard require quoting of an Exec argument.
bool NeedsQuoting(const std::string& argument) {
  // An empty argument must be quoted, or it would vanish from the Exec line.
  if (argument.empty()) return true;
  for (char c : argument)
    if (std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr) return true;
  return false;
}

// One Exec argument: '%' doubled (field codes), quoted when needed, with '"', '`', '$' and '\' escaped inside.
std::string ExecArgument(const std::string& argument) {
  // '%' is doubled whether or not the argument is quoted. Example: a b%x is written as "a b%%x",
  // and C:\x as "C:\\x".
  std::string text;
  const bool quote = NeedsQuoting(argument);
  if (quote) text += '"';
  for (char c : argument) {
    if (c == '%') {
      text += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) text += '\\';
    text += c;
  }
  if (quote) text += '"';
  return text;
}

// A value of type string or localestring: '\', newline, tab and carriage return escaped; a leading space as "\s".
std::string EscapeValue(const std::string& value) {
  // Only a space at index 0 becomes \s. Example: " x y" becomes "\sx y".
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\') text += "\\\\";
    else if (c == '\n') text += "\\n";
    else if (c == '\t') text += "\\t";
    else if (c == '\r') text += "\\r";
    else if (c == ' ' && i == 0) text += "\\s";
    else text += c;
  }
  return text;
}

// Control characters other than tab, newline and carriage return have no place in a desktop entry.
bool IsWritableText(const std::string& text) {
  // Bytes from 0x80 up pass, so UTF-8 text is kept. The three controls allowed are the ones
  // EscapeValue turns into escapes, so every value stays on one line.
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, int* error) {
  // With the pid, this counter makes each temporary name distinct. O_EXCL refuses a name that
  // already exists instead of writing into it.
  static std::atomic<unsigned> counter{0};
  const std::string temporary = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  // The temporary file sits in path's own folder, so the rename stays on one file system and
  // replaces path in one step: readers see the old file or the new one.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  std::size_t written = 0;
  // A short write continues from where it stopped and EINTR retries. A write of zero bytes is
  // reported as EIO.
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : EIO;
      close(fd);
      unlink(temporary.c_str());
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  // fsync runs before the rename, so the new name never points at data that is not yet on disk.
  if (fsync(fd) != 0 || close(fd) != 0) {
    *error = errno;
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    *error = errno;
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

HRESULT HresultFromErrno(int error, const std::string& path) {
  DWORD code = ERROR_ACCESS_DENIED;
  switch (error) {
    // ENOENT tells a missing file from a missing folder by checking the parent: for "/a/b/c" it
    // stats "/a/b", for "c" it stats ".", and for "/c" it stats "/".
    case ENOENT: {
      const std::size_t slash = path.rfind('/');
      struct stat info;
      const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
      code = stat(parent.c_str(), &info) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
      break;
    }
    case ENOTDIR: code = ERROR_PATH_NOT_FOUND; break;
    case ENOSPC: code = ERROR_DISK_FULL; break;
    case ENAMETOOLONG: code = ERROR_FILENAME_EXCED_RANGE; break;
    case EISDIR: code = ERROR_ACCESS_DENIED; break;
    default: break;
  }
  return HRESULT_FROM_WIN32(code);
}

// One object serves both interfaces, with one atomic count. The count starts at 1 for the creator,
// and the private destructor leaves Release as the only way to delete the object.
class ShellLink final : public IShellLinkW, public IPersistFile {
 public:
  ULONG AddRef() override { return ++references; }
  ULONG Release() override {
    const ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }
  // Each interface gets its own base pointer, and the two addresses differ. Success adds a
  // reference; failure nulls the out pointer.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IShellLinkW) {
      *object = static_cast<IShellLinkW*>(this);
    } else if (iid == IID_IPersistFile) {
      *object = static_cast<IPersistFile*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  HRESULT SetDescription(LPCWSTR text) override { return Keep(text, &description); }
  // Kept as UTF-16 and unsplit. Splitting and conversion happen in Save, so a lone surrogate here
  // makes Save fail, not this call.
  HRESULT SetArguments(LPCWSTR text) override {
    if (text == nullptr) return E_INVALIDARG;
    arguments = text;
    return S_OK;
  }
  HRESULT SetIconLocation(LPCWSTR file, int) override { return KeepPath(file, &icon); }
  HRESULT SetWorkingDirectory(LPCWSTR folder) override { return KeepPath(folder, &workingDirectory); }
  HRESULT SetPath(LPCWSTR file) override { return KeepPath(file, &path); }

  HRESULT Save(LPCOLESTR fileName, BOOL) override {
    if (fileName == nullptr) return E_INVALIDARG;
    if (path.empty()) return E_FAIL;
    std::string target;
    if (!FullPosixPath(fileName, target)) return E_INVALIDARG;

    std::vector<std::string> words{path};
    // The arguments as the launched program's C runtime would split them (after a program name).
    const std::vector<std::u16string> split = platform::kernel::SplitCommandLine(u"x " + arguments);
    // The dummy word x fills the program-name slot, which is split by rules of its own. So only
    // elements from index 1 are arguments, and the link's path takes the first Exec word.
    for (std::size_t i = 1; i < split.size(); ++i) {
      std::string word;
      if (!Utf16ToUtf8(split[i], word)) return E_INVALIDARG;
      words.push_back(std::move(word));
    }
    std::string exec;
    for (const std::string& word : words) {
      if (!exec.empty()) exec += ' ';
      exec += ExecArgument(word);
    }

    // target is absolute, so it contains a '/'. The name is its last component minus the last
    // extension: "/x/Game Tool.desktop" gives "Game Tool" and "a.b.desktop" gives "a.b", while
    // ".desktop" stays whole.
    std::string name = target.substr(target.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);

    // Checked on the raw values, before escaping. The path and the arguments are checked as part
    // of exec.
    for (const std::string* text : {&name, &description, &workingDirectory, &icon, &exec})
      if (!IsWritableText(*text)) return E_INVALIDARG;

    std::string entry = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(name) + "\n";
    if (!description.empty()) entry += "Comment=" + EscapeValue(description) + "\n";
    // Exec is escaped twice: first as quoted arguments, then as a string value. So C:\x becomes
    // "C:\\x" and then "C:\\\\x": four backslashes in the file.
    entry += "Exec=" + EscapeValue(exec) + "\n";
    if (!workingDirectory.empty()) entry += "Path=" + EscapeValue(workingDirectory) + "\n";
    if (!icon.empty()) entry += "Icon=" + EscapeValue(icon) + "\n";
    entry += "Terminal=false\n";

    int error = 0;
    // The temporary file is in target's folder, so the parent check on target also answers for it:
    // a missing folder gives ERROR_PATH_NOT_FOUND.
    if (!WriteWholeFile(target, entry, &error)) return HresultFromErrno(error, target);
    return S_OK;
  }

 private:
  ~ShellLink() override = default;

  static HRESULT Keep(LPCWSTR text, std::string* field) {
    if (text == nullptr) return E_INVALIDARG;
    return Utf16ToUtf8(text, *field) ? S_OK : E_INVALIDARG;
  }
  static HRESULT KeepPath(LPCWSTR text, std::string* field) {
    if (text == nullptr) return E_INVALIDARG;
    // An empty text clears the field instead of failing, because FullPosixPath rejects empty
    // paths.
    if (*text == u'\0') {
      field->clear();
      return S_OK;
    }
    return FullPosixPath(text, *field) ? S_OK : E_INVALIDARG;
  }

  std::atomic<ULONG> references{1};
  std::string description, workingDirectory, icon, path;
  std::u16string arguments;
};

}  // namespace

#ifdef VORNAK_TEST_SEAMS
namespace platform::shell::testing {

void SetShellExecuteRecorder(std::function<void(const ShellOpen_t&)> recorder) {
  std::lock_guard<std::mutex> lock(recorderMutex);
  Recorder() = std::move(recorder);
}

}  // namespace platform::shell::testing
#endif

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR target, LPCWSTR parameters, LPCWSTR directory, int show) {
  // The verb is compared exactly, case included. The checks run in order, so an unknown verb is
  // reported ahead of a missing target.
  if (verb != nullptr && std::u16string(verb) != u"open") return ShellResult(SE_ERR_NOASSOC);
  if (parameters != nullptr && *parameters != u'\0') return ShellResult(SE_ERR_NOASSOC);
  if (target == nullptr || *target == u'\0') return ShellResult(SE_ERR_FNF);

  const std::u16string given = target;
  std::string argument;
  if (StartsWithUrlScheme(given)) {
    if (!Utf16ToUtf8(given, argument)) return ShellResult(SE_ERR_FNF);
  } else {
    std::u16string path = given;
    // A relative target is joined to directory with '/', which FullPosixPath accepts as a
    // separator.
    if (directory != nullptr && *directory != u'\0' && !IsAbsoluteWin32Path(path))
      path = std::u16string(directory) + u"/" + path;
    if (!FullPosixPath(path, argument)) return ShellResult(SE_ERR_FNF);
    struct stat info;
    // stat follows symbolic links, so a link to nothing counts as missing. Only
    // ERROR_PATH_NOT_FOUND becomes SE_ERR_PNF: for "/no/such/file" with "/no" missing, the stat of
    // "/no/such" fails too. Any other error, access denied included, gives SE_ERR_FNF.
    if (stat(argument.c_str(), &info) != 0) {
      const HRESULT reason = HresultFromErrno(errno, argument);
      return ShellResult(reason == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ? SE_ERR_PNF : SE_ERR_FNF);
    }
  }

#ifdef VORNAK_TEST_SEAMS
  {
    std::lock_guard<std::mutex> lock(recorderMutex);
    if (Recorder()) {
      Recorder()({verb ? std::u16string(verb) : std::u16string(), given, argument, show});
      return ShellResult(42);
    }
  }
#endif
  // 42 only needs to be above 32, which callers read as success.
  return ShellResult(SpawnDetached({"xdg-open", argument}) ? 42 : SE_ERR_NOASSOC);
}

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
  if (path == nullptr) return E_INVALIDARG;
  // The low byte selects the folder and CSIDL_FLAG_CREATE sits above it. The token and flags are
  // ignored, so the current and default paths are the same.
  if ((folder & 0xFF) != CSIDL_PROGRAMS) return E_INVALIDARG;
  std::string base;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') {
    base = dataHome;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return E_FAIL;
    base = std::string(home) + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Trailing slashes were trimmed first, so XDG_DATA_HOME=/data/ gives /data/applications.
  const std::string programs = base + "/applications";
  if ((folder & CSIDL_FLAG_CREATE) != 0) {
    int error = 0;
    if (!MakeFolders(programs, &error)) return HresultFromErrno(error, programs);
  }
  const std::u16string wide = Utf8ToUtf16(programs);
  // MAX_PATH counts the terminator, so at most MAX_PATH - 1 units fit. With CSIDL_FLAG_CREATE set,
  // the folder may already exist when this check fails.
  if (wide.size() >= MAX_PATH) return E_FAIL;
  std::memcpy(path, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return S_OK;
}

HRESULT CoInitialize(LPVOID) { return comInitializations++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // Extra calls stop at zero instead of going negative.
  if (comInitializations > 0) --comInitializations;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The out pointer was nulled first, so every failure leaves it null. The order of the checks
  // decides which error is reported: a thread without CoInitialize gets CO_E_NOTINITIALIZED
  // whatever class it asks for.
  if (comInitializations == 0) return CO_E_NOTINITIALIZED;
  if (!(clsid == CLSID_ShellLink)) return REGDB_E_CLASSNOTREG;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (!(iid == IID_IShellLinkW) && !(iid == IID_IPersistFile)) return E_NOINTERFACE;
  auto* link = new ShellLink();
  // The interface was checked above, so this QueryInterface succeeds and raises the count from 1
  // to 2.
  const HRESULT result = static_cast<IShellLinkW*>(link)->QueryInterface(iid, object);
  link->Release();  // the reference QueryInterface took stays
  return result;
}
