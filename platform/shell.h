// The shell half of the platform layer: opening pages, files and folders with the user's applications, the user's
// folders, and shell links (start-menu entries), with the Win32 and COM names and values.
//
// Linux has no shell of the Windows kind: "open" runs xdg-open with the target as its one argument (no command
// interpreter is ever involved), the programs folder is the user's freedesktop applications folder, and a shell link
// is saved as a freedesktop desktop entry (a ".desktop" file) whose Exec line starts the link's target with its
// arguments, quoted as the freedesktop.org Desktop Entry standard requires.
#pragma once

#include "platform/types.h"
#include "platform/unknwn.h"

// ---- ShellExecuteW -----------------------------------------------------------------------------------------------

// Results at or below 32 are failures (these are the values ShellExecuteW returns as its HINSTANCE).
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

// Opens target with the application the user chose for it. verb must be null or "open" (anything else fails with
// SE_ERR_NOASSOC); parameters must be null or empty (running programs is CreateProcessW's job). A target that starts
// with a URL scheme of two or more letters followed by ':' ("https:", "mailto:") is handed on as it stands;
// anything else is a path (relative to directory when given, else to the current directory, '\' and '/' both
// separators), which must exist (SE_ERR_FNF, or SE_ERR_PNF when its folder is missing too) and is handed on as an
// absolute path. The opener runs detached; it is not waited for. Returns a value above 32 once it was started,
// SE_ERR_NOASSOC when xdg-open cannot be started. show is accepted and ignored.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR target, LPCWSTR parameters, LPCWSTR directory, int show);

// ---- Folders -----------------------------------------------------------------------------------------------------

#define CSIDL_PROGRAMS 0x0002
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// CSIDL_PROGRAMS: the user's applications folder, $XDG_DATA_HOME/applications, or $HOME/.local/share/applications
// when XDG_DATA_HOME is unset or not absolute; written to path (MAX_PATH characters) as an absolute POSIX path.
// With CSIDL_FLAG_CREATE the folder (and the folders above it) is made when missing. Other folders: E_INVALIDARG.
// E_FAIL when neither variable gives a folder or the path does not fit; HRESULT_FROM_WIN32 of the error when the
// folder cannot be made.
HRESULT SHGetFolderPathW(HWND window, int folder, HANDLE token, DWORD flags, LPWSTR path);

// ---- COM ---------------------------------------------------------------------------------------------------------

using CLSID = GUID;
using REFCLSID = const CLSID&;
using LPCOLESTR = const WCHAR*;

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)

// Per thread and counted: the first call answers S_OK, further ones S_FALSE; each needs its CoUninitialize.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
// Only CLSID_ShellLink exists, asked for as IID_IShellLinkW or IID_IPersistFile; the thread must have called
// CoInitialize (CO_E_NOTINITIALIZED otherwise). REGDB_E_CLASSNOTREG for other classes, E_NOINTERFACE for other
// interfaces, CLASS_E_NOAGGREGATION with an outer object. The object starts with one reference.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);

// {00021401-0000-0000-C000-000000000046}
inline constexpr CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {000214F9-0000-0000-C000-000000000046}
inline constexpr IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {0000010B-0000-0000-C000-000000000046}
inline constexpr IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A shell link under construction. The setters copy their text (null fails with E_INVALIDARG). The path and the
// working directory are taken as absolute POSIX paths at once ('\' and '/' both separators, relative to the
// current directory). The arguments are a command line in the Windows form, split by the Windows C runtime's rules
// when the link is saved.
struct IShellLinkW : IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual HRESULT SetDescription(LPCWSTR description) = 0;
  virtual HRESULT SetWorkingDirectory(LPCWSTR directory) = 0;
  virtual HRESULT SetArguments(LPCWSTR arguments) = 0;
  virtual HRESULT SetIconLocation(LPCWSTR iconPath, int iconIndex) = 0;
  virtual HRESULT SetPath(LPCWSTR file) = 0;
};

// Saving a shell link: the same object as its IShellLinkW.
struct IPersistFile : IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  // Writes the link as a desktop entry at fileName (in full, through a file beside it that then replaces it; the
  // folder must exist: HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) otherwise). E_FAIL when no path was set.
  //   [Desktop Entry]
  //   Type=Application
  //   Name=<the file's name without its extension>
  //   Comment=<description>          (when set)
  //   Exec=<path> <arguments>        each word quoted when the standard requires it
  //   Path=<working directory>       (when set)
  //   Icon=<icon path>               (when set; the index is not kept)
  //   Terminal=false
  virtual HRESULT Save(LPCOLESTR fileName, BOOL remember) = 0;
};

// The file-name extension of a saved link here (".lnk" on Windows): desktop entries are only found under it.
inline constexpr const WCHAR* ShellLinkFileExtension = u".desktop";
