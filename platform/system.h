// System services of the platform layer beside the kernel's: named shared memory, the user's preferred interface
// languages and environment variables, with the Win32 names and values.
#pragma once

#include "platform/types.h"

// Named shared memory, over POSIX shared memory objects. Names are per user (two users' objects of one name never
// meet); a "Local\" or "Global\" prefix is accepted and means the same. Objects are created with owner-only access,
// and an existing object of the name is used only when it belongs to this user and nobody else may open it.
// CloseHandle closes the mapping; the creator's close removes the name (views already mapped stay valid).
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu
#ifndef ERROR_INVALID_NAME
#define ERROR_INVALID_NAME 123u
#endif

// file must be INVALID_HANDLE_VALUE (memory, not a file: anything else fails with ERROR_NOT_SUPPORTED) and the size
// not 0. A null name makes an unnamed mapping. For an existing name the last error is ERROR_ALREADY_EXISTS and the
// object keeps its size (one left empty by a failed creator gets this size); otherwise it is 0. Null on failure
// (ERROR_ACCESS_DENIED for an object of the name that is someone else's or open to others, ERROR_INVALID_NAME for
// a name holding '/' or '\').
HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name);
// Opens an existing named mapping (ERROR_FILE_NOT_FOUND when there is none), with the same ownership checks.
HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
// bytes 0 maps from the offset to the end. The offset must be a multiple of 65536. Null on failure.
void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
// The address MapViewOfFile returned; anything else fails with ERROR_INVALID_ADDRESS.
BOOL UnmapViewOfFile(LPCVOID baseAddress);
#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487u
#endif

// Preferred interface languages of the user, from LANGUAGE (a ':' list), then the first set of LC_ALL, LC_MESSAGES
// and LANG, each as a language name ("de_DE.UTF-8" gives "de-DE"; "C" and "POSIX" give none; repeats are dropped);
// "en-US" when none is set. Only MUI_LANGUAGE_NAME is supported (others fail with ERROR_INVALID_PARAMETER).
// The list is double-NUL terminated ("de-DE\0fr-FR\0\0"). With buffer null, *bufferLength gets the size needed in
// characters, the two final NULs included; otherwise the list is written when it fits, else FALSE with
// ERROR_INSUFFICIENT_BUFFER. *languageCount gets the number of names.
#define MUI_LANGUAGE_ID 0x4u
#define MUI_LANGUAGE_NAME 0x8u
BOOL GetUserPreferredUILanguages(DWORD flags, ULONG* languageCount, WCHAR* buffer, ULONG* bufferLength);

// Environment variables of the process (UTF-16 names and values). Get: the length without the NUL when it fits,
// otherwise the size needed with the NUL; 0 with ERROR_ENVVAR_NOT_FOUND when unset. Set: a null value removes it.
#define ERROR_ENVVAR_NOT_FOUND 203u
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
