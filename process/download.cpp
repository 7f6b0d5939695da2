#include "process/download.h"

#include <string>
#include <system_error>
#include <thread>

#include "foundation/log.h"
#include "foundation/text.h"
#include "platform/urlmon.h"

void DownloadFileAsync(const std::string& url, const std::string& file,
                       std::function<void(bool ok, const std::string& file)> done) {
  std::u16string wideUrl = Utf8ToUtf16(url);
  std::u16string wideFile;
  // A path that is not valid UTF-8 would otherwise name some other file.
  bool validPath = Utf8PathToUtf16(file, &wideFile);
  auto body = [wideUrl = std::move(wideUrl), wideFile = std::move(wideFile), validPath, file,
               done = std::move(done)]() {
    HRESULT result = E_INVALIDARG;
    if (validPath) {
      DeleteUrlCacheEntryW(wideUrl.c_str());  // nothing is cached here; kept so no stale answer could ever be served
      result = URLDownloadToFileW(nullptr, wideUrl.c_str(), wideFile.c_str(), 0, nullptr);
    }
    Log("URLDownloadToFile result: " + std::to_string(result));
    if (done) done(result >= 0, validPath ? Utf16ToUtf8(wideFile) : file);
  };
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the caller still hears of the failure, if on its own thread.
    Log("URLDownloadToFile result: " + std::to_string(E_OUTOFMEMORY));
    if (done) done(false, file);
  }
}
