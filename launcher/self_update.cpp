// The launcher's own update: a launcher job stages the new files in Downloads/Launcher/<version>/; at its end the
// updater Quillop is moved beside the launcher and started with the staged version, and the launcher quits.
#include <string>
#include <vector>

#include "download/downloader.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "foundation/version.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "launcher/library.h"
#include "platform/kernel.h"
#include "platform/window.h"
#include "process/frame.h"
#include "process/globals.h"
#include "process/translations.h"
#include "process/window.h"

namespace {

// The working folder's full path; empty when it has none.
std::u16string WorkingFolder() {
  std::vector<char16_t> buffer(32768);
  const DWORD length = GetFullPathNameW(u".", static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size()) return std::u16string();
  return std::u16string(buffer.data(), length);
}

}  // namespace

bool TakeSelfUpdateMarker(std::uint32_t* version) {
  const bool found = ReadVersionFile(SelfUpdateMarkerPath, version);
  DeleteFileW(Utf8ToUtf16(SelfUpdateMarkerPath).c_str());
  return found;
}

void ReportFailedLauncherUpdate(std::int32_t error, std::int64_t signatureResult) {
  const std::string text =
      ReplaceEvery(Translate("UpdateErrorUnknown"), "#Error", DownloadErrorText(error, signatureResult));
  ShowMessageBox(Utf8ToUtf16(text), Utf8ToUtf16(Translate("Error")), MB_OK | MB_ICONWARNING);
  Interface::Initialize1();
}

void QueueLauncherUpdate(std::uint32_t version) {
  DownloadJob_t job;
  job.runExecOfCurrentFiles = false;
  job.kind = DownloadUpdate;
  job.version = version;
  job.callback = &Interface::LauncherDownloaderCallbackFunction;
  job.folder = "Launcher/";
  job.baseUrl = Interface::mirrorBaseUrl + "launcher/";
  job.mode = DownloadLauncher;
  Interface::downloadQueue.push_back(std::move(job));
}

void Interface::LauncherDownloaderCallbackFunction(Downloader* d, const std::string&, const std::string&, void*) {
  if (d->error != DownloadErrorNone) {
    InterfaceLocks locks;
    if (activeDownloader.Get() == d) activeDownloader.Reset();
    if (IsStopping()) return;
    ReportFailedLauncherUpdate(d->error, d->signatureResult);
    return;
  }

  // Closed by the user while the job ran: Quillop would start the launcher again. The staged files stay, and the
  // next start finds them present.
  if (QuitState.load() != 0) {
    Log("The launcher update is staged; the launcher is quitting, so it is applied at the next start.");
    return;
  }
  const std::string version = std::to_string(d->version);
  // Quillop is staged only when it changed; otherwise the one in place does the work.
  const std::u16string staged = Utf8ToUtf16("Downloads/Launcher/" + version + "/Quillop.exe");
  MoveFileExW(staged.c_str(), u"Quillop.exe", MOVEFILE_REPLACE_EXISTING);

  // The next start tells a launcher that Quillop could not replace from one that is simply out of date again.
  if (const std::uint32_t error = WriteVersionFile(SelfUpdateMarkerPath, d->version))
    Log("The self-update marker could not be written (error " + std::to_string(error) + ").");

  const std::u16string folder = WorkingFolder();
  std::u16string commandLine = Utf8ToUtf16("Quillop.exe --version " + version + " --appid " + std::to_string(AppId));
  std::vector<char16_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(u'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(u"Quillop.exe", writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  } else {
    Log("Quillop could not be started (error " + std::to_string(GetLastError()) + ").");
  }
  // Quits also when Quillop did not start: the next start checks again.
  QuitState.exchange(1);
}
