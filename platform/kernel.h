// The kernel half of the platform layer: files, directories, processes, threads, synchronisation and time, with
// Win32 names, numeric values and error codes, implemented over POSIX.
//
// Paths are UTF-16 and accept '\' and '/' and the "\\?\" prefix; the single drive is "/" (listed as "C:\", and
// "C:" at the start of a path stands for "/"). Names are case-sensitive, as the file system is.
// Failures return the documented failure value and set the thread's last error to a Win32 code mapped from errno:
// ENOENT 2 (or 3 when the folder is missing too), ENOTDIR 3, EACCES/EPERM/EISDIR 5, EEXIST 80 (CreateFileW) or 183,
// ENOSPC 112, ENOTEMPTY 145, ENAMETOOLONG 206.
#pragma once

#include "platform/types.h"

// Error codes (GetLastError).
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_NOT_SAME_DEVICE 17u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_BAD_LENGTH 24u
#define ERROR_WRITE_FAULT 29u
#define ERROR_READ_FAULT 30u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_HANDLE_EOF 38u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_BAD_NETPATH 53u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_BAD_ARGUMENTS 160u
#define ERROR_BUSY 170u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_BAD_EXE_FORMAT 193u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_FILE_TOO_LARGE 223u
#define ERROR_DIRECTORY 267u
#define ERROR_NOT_OWNER 288u
#define ERROR_IO_DEVICE 1117u
#define ERROR_DISK_QUOTA_EXCEEDED 1295u
#define ERROR_CANT_RESOLVE_FILENAME 1921u

DWORD GetLastError();
void SetLastError(DWORD error);

// Files.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_ALL 0x10000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_HIDDEN 0x2u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400u
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define MOVEFILE_REPLACE_EXISTING 0x1u
#define MOVEFILE_COPY_ALLOWED 0x2u
#define MOVEFILE_WRITE_THROUGH 0x8u

// Opens or creates a file. Share mode 0 opens it exclusively: while it is open, every other CreateFileW of it
// (from any process) fails with ERROR_SHARING_VIOLATION, and it fails itself while the file is open through
// CreateFileW elsewhere; any other share mode only conflicts with an exclusive holder. This is an advisory lock
// (flock): files opened by other means, deletes and moves are not held back. CREATE_ALWAYS and OPEN_ALWAYS set the
// last error to ERROR_ALREADY_EXISTS when the file was there, 0 otherwise. A file created with a name ending in
// ".exe" is executable; FILE_ATTRIBUTE_READONLY makes a created file read-only, other attributes (HIDDEN) are
// accepted and ignored. A folder opens only with FILE_FLAG_BACKUP_SEMANTICS (else ERROR_ACCESS_DENIED).
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// Reads until `length` bytes or the end of the file; at the end it succeeds with *done = 0.
BOOL ReadFile(HANDLE file, void* buffer, DWORD length, DWORD* done, void* overlapped);
// Writes all bytes; on failure *done holds what was written before it.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* done, void* overlapped);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
// A resulting position below 0 fails with ERROR_NEGATIVE_SEEK; beyond the end is allowed.
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD origin);
BOOL SetEndOfFile(HANDLE file);
// Creation time is the birth time where the file system keeps one, the last write time otherwise.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
void GetSystemTimeAsFileTime(FILETIME* now);  // 100 ns units since 1601-01-01 UTC
BOOL FlushFileBuffers(HANDLE file);
BOOL DeleteFileW(LPCWSTR path);
// Folders are exactly FILE_ATTRIBUTE_DIRECTORY; files FILE_ATTRIBUTE_NORMAL, or FILE_ATTRIBUTE_READONLY when no
// one may write them. A symbolic link is not followed: it is FILE_ATTRIBUTE_REPARSE_POINT, with
// FILE_ATTRIBUTE_DIRECTORY when it leads to a folder (as a Windows link or junction). INVALID_FILE_ATTRIBUTES on
// failure.
DWORD GetFileAttributesW(LPCWSTR path);
// An existing file or folder fails with ERROR_ALREADY_EXISTS, a missing parent with ERROR_PATH_NOT_FOUND.
BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES* security);
BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES* security);
BOOL RemoveDirectoryW(LPCWSTR path);
// Renames a file or folder, keeping its mode. Without MOVEFILE_REPLACE_EXISTING an existing target fails with
// ERROR_ALREADY_EXISTS; a folder is never replaced. Across file systems a file is copied (mode and times kept),
// flushed, renamed into place and only then removed from its old place, whether or not MOVEFILE_COPY_ALLOWED is
// given: the program folder may span mounts here where it is one volume on Windows.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
// The absolute form of a path, as a POSIX path with '/' separators ("." and ".." resolved by text, a trailing
// separator kept, the file system not consulted). Returns the length without the NUL, or when the buffer is too
// small the size needed including the NUL; 0 on failure. *filePart (when asked) points at the last component, or is
// null when the path ends with a separator.
DWORD GetFullPathNameW(LPCWSTR path, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
// "C:\" followed by a second NUL: the one drive, standing for "/". Returns 4 (the length without the last NUL), or
// the size needed (5) when the buffer is smaller.
DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer);

namespace platform::kernel {

// Our own extension, with no Win32 counterpart: confines the file calls to the folder `root`, a path relative to
// the working folder ('/' or '\' between its parts). A path below it (relative, or absolute below the working
// folder) is walked component by component: the root and the first `linkableDepth` folders below it are followed
// when they are links, no further component is. A link met on the way fails the call with
// ERROR_CANT_RESOLVE_FILENAME; a link as the last component is acted on as itself (deleted, renamed, reported) or,
// where it would be followed (opened, listed), refused the same way. The walk and the call's own operation go
// through the folder's descriptor, so that a link swapped in between is refused too. Confined calls: CreateFileW,
// _wfopen, DeleteFileW, GetFileAttributesW, CreateDirectoryA/W, RemoveDirectoryW, MoveFileExW, FindFirstFileW and
// URLDownloadToFileW's target. Process-wide and thread-safe; registering a root again sets its depth. FALSE with
// ERROR_INVALID_PARAMETER for an empty or absolute root or one with "." or ".." parts.
BOOL ConfineFileCalls(LPCSTR root, DWORD linkableDepth);

}  // namespace platform::kernel

enum FILE_INFO_BY_HANDLE_CLASS { FileBasicInfo = 0, FileStandardInfo = 1 };
struct FILE_BASIC_INFO {
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  DWORD FileAttributes;
};
struct FILE_STANDARD_INFO {
  LARGE_INTEGER AllocationSize;
  LARGE_INTEGER EndOfFile;
  DWORD NumberOfLinks;
  BOOL DeletePending;
  BOOL Directory;
};
BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, void* info, DWORD size);

// Directory search. cFileName is NUL-terminated UTF-16.
#define MAX_PATH 260
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
// The pattern is a folder path followed by a name in which '*' and '?' are wildcards ("*.*" matches every name);
// letters match without regard to case, as on Windows. "." and ".." are entries. Symbolic links are reported as
// what they point to. Names longer than MAX_PATH - 1 UTF-16 units are skipped; names that are not valid UTF-8 are
// reported with U+FFFD in place of the bad bytes. A missing folder fails with ERROR_PATH_NOT_FOUND, no match with
// ERROR_FILE_NOT_FOUND; FindNextFileW ends with ERROR_NO_MORE_FILES.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE search);

// Handles. Null, INVALID_HANDLE_VALUE and closed handles fail with ERROR_INVALID_HANDLE.
BOOL CloseHandle(HANDLE handle);

// Processes. The application name is a path relative to the caller's current directory (not to
// `currentDirectory`); when it is null, the command line's first word names the program, searched in the caller's
// program folder, the current directory and PATH (with ".exe" added when the name has no extension and is not
// found as it stands). The command line is split into argv by the Windows C runtime's rules; its first word is
// only argv[0] text. No shell is ever involved. The child's environment is the caller's unless `environment` is
// given (a block of "NAME=value" strings ending with an empty one, UTF-16 with CREATE_UNICODE_ENVIRONMENT). No
// handle is inherited whatever `inheritHandles` says: the layer opens every descriptor close-on-exec. Creation
// flags are ignored but CREATE_SUSPENDED, which fails with ERROR_NOT_SUPPORTED. A program that is missing fails
// with ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when its folder is missing), one that may not be run with
// ERROR_ACCESS_DENIED, a missing current directory with ERROR_DIRECTORY. Both returned handles are signalled when
// the process ends; a process whose handles are all closed is still reaped when it ends.
struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};
struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
#define CREATE_SUSPENDED 0x4u
#define CREATE_UNICODE_ENVIRONMENT 0x400u
#define CREATE_NO_WINDOW 0x08000000u
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags, void* environment,
                    LPCWSTR currentDirectory, STARTUPINFOW* startupInfo, PROCESS_INFORMATION* processInformation);
// STILL_ACTIVE while it runs; then its exit status, or 128 + the signal number when a signal ended it.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
#define STILL_ACTIVE 259u

// Shapes the C runtime's heap as a Windows process heap: one heap serves every thread (glibc otherwise gives threads
// arenas of their own, each keeping the memory freed in it). Called first thing in main, before any thread.
void ConfigureProcessHeap();

// Threads.
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
// Creation flags must be 0 (STACK_SIZE_PARAM_IS_A_RESERVATION is accepted); null on failure.
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x10000u
HANDLE CreateThread(SECURITY_ATTRIBUTES* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId);
// A pseudo handle for the calling thread: accepted by SetThreadPriority and CloseHandle (which does nothing).
HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();  // never 0: 0 means "no owner" to the program's locks
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);  // STILL_ACTIVE while it runs
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
BOOL SetThreadPriority(HANDLE thread, int priority);  // accepted, no effect

// Synchronisation. Only unnamed objects exist here: a name fails with ERROR_NOT_SUPPORTED.
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_ABANDONED 0x80u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
// A recursive mutex owned by a thread. A thread that ends while owning it abandons it: the next waiter gets it
// with WAIT_ABANDONED.
HANDLE CreateMutexW(SECURITY_ATTRIBUTES* security, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);  // ERROR_NOT_OWNER unless the calling thread owns it
HANDLE CreateEventW(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Mutexes, events, threads and processes (the latter two signalled when they end); files and searches fail.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Time.
void Sleep(DWORD milliseconds);
BOOL SwitchToThread();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);          // monotonic
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);    // 10,000,000
DWORD timeGetTime();                                         // milliseconds, monotonic, wraps

// C runtime. Modes "r", "w", "a" with "+", "b", "t", "x"; sets errno on failure. A file it creates with a name
// ending in ".exe" is executable.
#include <cstdio>
FILE* _wfopen(const WCHAR* path, const WCHAR* mode);
