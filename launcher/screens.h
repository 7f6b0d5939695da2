// The launcher's screens: their fixed font sizes, the hooks the application shell calls, the byte sizes and
// progress line of downloads, and the small services the screens use (title-bar actions, web pages, the session
// block for games).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/shared_pointer.h"
#include "graphics/text/font_size.h"
#include "interface/object.h"
#include "launcher/download_job.h"
#include "platform/types.h"

// The fixed font sizes of the screens (none scales with the window).
inline const FontSize_t TitleFontSize{21};
inline const FontSize_t TextFontSize{18};
inline const FontSize_t SmallFontSize{16};

// Puts Interface::Initialize, Interface::Stop and Interface::Shutdown into InterfaceHooks. Call it before StartUp.
void InstallScreenHooks();

// "1023 B", "1.5 KB", "1024.0 KB", "1.0 MB", "1.0 GB": bytes below 1024 in decimal, else scaled by 2^-10, 2^-20 or
// 2^-30 in single precision, one decimal.
std::string FormatByteSize(std::uint64_t bytes);
// "1.5 MB / 20.0 MB (512.0 KB/s) - 3/120 " followed by the translated word for files.
std::string FormatProgressLine(const DownloadProgress_t& progress);
// bytesDone / bytesTotal in single precision; 0 while the total is 0 (nothing known yet).
float ProgressFraction(const DownloadProgress_t& progress);
// Writes the progress line into text (an InterfaceText), the fraction into bar (a ProgressBarWithColors) and shows
// the bar. Caller holds the three interface locks.
void ShowDownloadProgress(InterfaceObject* text, InterfaceObject* bar, const DownloadProgress_t& progress);

// The keep-alive goes out once this much time (100 ns units, 1501 s) has passed since the last one.
inline constexpr std::int64_t KeepAliveInterval = 15'010'000'000;
bool KeepAliveDue(std::int64_t now, std::int64_t lastKeepAlive);

// Shows the image of path behind everything (Interface::background). The image shown before leaves the texture
// cache when nothing else uses it, so that it is freed while the device is there. Caller holds the interface locks.
void SetBackgroundImage(const std::string& path);

// Title-bar buttons' Click events: quit; minimise the window.
void OnCloseButtonClick(InterfaceObject* sender, SharedPointer<InterfaceObject::CustomArg_t> arg, void* user);
void OnMinimizeButtonClick(InterfaceObject* sender, SharedPointer<InterfaceObject::CustomArg_t> arg, void* user);

// Opens a page, file or folder with the system's handler (ShellExecuteW "open"); a failure is logged.
void ShellOpen(const std::u16string& target, int showCommand);
// The maker's web host over HTTPS, and one of its pages (path starting with '/') opened in the browser.
std::string WebHostUrl();
void OpenWebPage(const std::string& path);

// The session block handed to games, under the name the games open ("VornakLauncher"; tests running side by side
// give each process a name of its own).
extern const char* SessionSharedMemoryName;
inline constexpr DWORD SessionSharedMemorySize = 1024;
// Creates the block for this process alone, zeroed; null when it cannot be made, or when a block of the name exists
// already (another launcher's, or one left behind): that one is never taken over.
HANDLE CreateSessionSharedMemory();
