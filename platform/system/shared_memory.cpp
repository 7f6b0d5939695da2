#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "platform/kernel.h"
#include "platform/kernel/internal.h"
#include "platform/kernel/object.h"
#include "platform/system.h"
#include "platform/system_testing.h"

namespace {

constexpr unsigned long long allocationGranularity = 65536;

// A named object lives, as on Windows, while a handle to it is open in any process: every holder keeps a shared
// lock on it, and the holder that closes it last (the one that can take the lock exclusively) removes the name. An
// object left by a process that ended without closing it holds no lock; the next holder reuses it and removes it in
// turn.
struct FileMappingObject final : KernelObject {
  int fd = -1;
  bool writable = false;
  std::string posixName;  // empty for an unnamed mapping

 protected:
  ~FileMappingObject() override {
    if (fd < 0) return;
    // Removed under the exclusive lock: an opener that got the object meanwhile sees it unlinked once it has its
    // own lock, and makes a new one.
    if (!posixName.empty() && flock(fd, LOCK_EX | LOCK_NB) == 0) shm_unlink(posixName.c_str());
    close(fd);
  }
};

// Mapped views by base address, for UnmapViewOfFile.
std::mutex viewsMutex;
std::map<const void*, size_t> views;

// The POSIX name of a mapping name: per user, like a session's namespace. Empty when the name is unusable.
std::string PosixName(LPCSTR name) {
  std::string text(name);
  for (const char* prefix : {"Local\\", "Global\\"}) {
    if (text.rfind(prefix, 0) == 0) {
      text.erase(0, std::char_traits<char>::length(prefix));
      break;
    }
  }
  if (text.empty() || text.size() > 200 || text.find_first_of("/\\") != std::string::npos) return std::string();
  return "/" + text + "." + std::to_string(geteuid());
}

// An existing object is used only when it is this user's and closed to everyone else: anything else could be a
// planted object that another user reads or writes.
bool IsPrivate(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

HANDLE FailClosing(int fd, DWORD error) {
  close(fd);
  return Fail(error);
}

HANDLE PublishMapping(int fd, bool writable, const std::string& posixName) {
  auto* object = new FileMappingObject;
  object->fd = fd;
  object->writable = writable;
  object->posixName = posixName;
  return platform::kernel::Publish(object);
}

// Takes the holder's shared lock on a named object just opened. False (fd closed) when its last holder removed it
// in the meantime: the caller opens the name again.
bool HoldOpenedObject(int fd) {
  struct stat info {};
  while (flock(fd, LOCK_SH) != 0) {
    if (errno != EINTR) break;
  }
  if (fstat(fd, &info) == 0 && info.st_nlink > 0) return true;
  close(fd);
  return false;
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) {
  if (file != INVALID_HANDLE_VALUE) return Fail(ERROR_NOT_SUPPORTED);
  const DWORD pageProtection = protect & 0xFFu;
  if (pageProtection != PAGE_READWRITE && pageProtection != PAGE_READONLY) return Fail(ERROR_INVALID_PARAMETER);
  const bool writable = pageProtection == PAGE_READWRITE;
  const unsigned long long size = (static_cast<unsigned long long>(maximumSizeHigh) << 32) | maximumSizeLow;
  if (size == 0 || size > static_cast<unsigned long long>(INT64_MAX)) return Fail(ERROR_INVALID_PARAMETER);

  if (!name) {
    int fd = memfd_create("vornak-mapping", MFD_CLOEXEC);
    if (fd < 0) return Fail(platform::kernel::ErrorFromErrno(errno));
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) return FailClosing(fd, platform::kernel::ErrorFromErrno(errno));
    HANDLE handle = PublishMapping(fd, writable, std::string());
    SetLastError(ERROR_SUCCESS);
    return handle;
  }

  const std::string posixName = PosixName(name);
  if (posixName.empty()) return Fail(ERROR_INVALID_NAME);
  // Created exclusively, so that nothing planted under the name is taken over unchecked; a few rounds in case the
  // object disappears between the two opens.
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
      if (fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        int error = errno;
        shm_unlink(posixName.c_str());
        return FailClosing(fd, platform::kernel::ErrorFromErrno(error));
      }
      if (!HoldOpenedObject(fd)) continue;
      HANDLE handle = PublishMapping(fd, writable, posixName);
      SetLastError(ERROR_SUCCESS);
      return handle;
    }
    if (errno != EEXIST) return Fail(platform::kernel::ErrorFromErrno(errno));

    fd = shm_open(posixName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return Fail(errno == ELOOP ? ERROR_ACCESS_DENIED : platform::kernel::ErrorFromErrno(errno));
    }
    if (!IsPrivate(fd)) return FailClosing(fd, ERROR_ACCESS_DENIED);
    if (!HoldOpenedObject(fd)) continue;
    struct stat info {};
    if (fstat(fd, &info) != 0) return FailClosing(fd, platform::kernel::ErrorFromErrno(errno));
    if (info.st_size == 0 && ftruncate(fd, static_cast<off_t>(size)) != 0)
      return FailClosing(fd, platform::kernel::ErrorFromErrno(errno));
    HANDLE handle = PublishMapping(fd, writable, posixName);
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  return Fail(ERROR_ACCESS_DENIED);
}

HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  const std::string posixName = PosixName(name);
  if (posixName.empty()) return Fail(ERROR_INVALID_NAME);
  const bool writable = (desiredAccess & FILE_MAP_WRITE) != 0;
  int fd = shm_open(posixName.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return Fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errno == ELOOP ? ERROR_ACCESS_DENIED
                                                                                 : platform::kernel::ErrorFromErrno(errno));
  if (!IsPrivate(fd)) return FailClosing(fd, ERROR_ACCESS_DENIED);
  // Its last holder removed it meanwhile: as on Windows, the name is gone with it.
  if (!HoldOpenedObject(fd)) return Fail(ERROR_FILE_NOT_FOUND);
  HANDLE handle = PublishMapping(fd, writable, posixName);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  auto object = platform::kernel::Acquire<FileMappingObject>(mapping);
  if (!object) return nullptr;
  const bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
  if (!write && (desiredAccess & FILE_MAP_READ) == 0) return Fail(ERROR_INVALID_PARAMETER);
  if (write && !object->writable) return Fail(ERROR_ACCESS_DENIED);
  const unsigned long long offset = (static_cast<unsigned long long>(offsetHigh) << 32) | offsetLow;
  if (offset % allocationGranularity != 0) return Fail(ERROR_INVALID_PARAMETER);
  struct stat info {};
  if (fstat(object->fd, &info) != 0) return Fail(platform::kernel::ErrorFromErrno(errno));
  const unsigned long long size = static_cast<unsigned long long>(info.st_size);
  if (offset >= size) return Fail(ERROR_INVALID_PARAMETER);
  if (bytes == 0) bytes = static_cast<SIZE_T>(size - offset);
  if (bytes > size - offset) return Fail(ERROR_INVALID_PARAMETER);
  void* view = mmap(nullptr, bytes, PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, object->fd,
                    static_cast<off_t>(offset));
  if (view == MAP_FAILED) return Fail(platform::kernel::ErrorFromErrno(errno));
  std::lock_guard<std::mutex> lock(viewsMutex);
  views[view] = bytes;
  return view;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
  size_t length;
  {
    std::lock_guard<std::mutex> lock(viewsMutex);
    auto it = views.find(baseAddress);
    if (it == views.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    length = it->second;
    views.erase(it);
  }
  munmap(const_cast<void*>(baseAddress), length);
  return TRUE;
}

#ifdef VORNAK_TEST_SEAMS
std::string SharedMemoryPathForTesting(LPCSTR name) {
  std::string posixName = PosixName(name);
  return posixName.empty() ? std::string() : "/dev/shm" + posixName;
}
#endif
