/*
 * Downloads one URL into one file: URLDownloadToFileW parses the URL and resolves the target's
 * folder before any request, then Download::Run issues one Request per hop under a single overall
 * deadline and follows Location answers itself. Request builds a fresh httplib client each time,
 * and its callbacks record in stop_ why a transfer ended, so the result can be chosen after Get
 * returns. The body streams into a PartFile, which only a final 2xx answer commits over the
 * target; every other ending discards it. The time-outs are atomics read when a download or
 * request starts, so the test seam only changes later transfers.
 */
#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "platform/https.h"
#include "platform/kernel.h"
#include "platform/kernel/internal.h"
#include "platform/kernel/utf.h"
#include "platform/urlmon.h"
#include "platform/urlmon/url.h"
#include "platform/urlmon_testing.h"
#include "platform/wincrypt/root_bundle.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds defaultConnectTimeout{30000};
constexpr milliseconds defaultReadTimeout{30000};
constexpr milliseconds defaultTotalTimeout{5 * 60 * 1000};
constexpr int maximumRedirects = 10;

// Loaded once per download (total) or per request (connect, read), so a change never affects a
// transfer already running.
std::atomic<long long> connectTimeoutMs{defaultConnectTimeout.count()};
std::atomic<long long> readTimeoutMs{defaultReadTimeout.count()};
std::atomic<long long> totalTimeoutMs{defaultTotalTimeout.count()};

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The temporary file beside the target that receives the body; it replaces the target only through Commit and is
// removed otherwise. Both live in the folder that the target's path reached when the download began (through the
// kernel layer's walk, which refuses links where the file calls are confined).
class PartFile {
 public:
  explicit PartFile(std::string target) : target_(std::move(target)) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  // Destroying an uncommitted part file removes it, so every early return of a download cleans up.
  ~PartFile() { Discard(); }

  // Reaches the target's folder: 0 or a Win32 error.
  DWORD Resolve() { return platform::kernel::ResolvePath(target_, at_) ? 0 : GetLastError(); }

  // 0 or a Win32 error.
  DWORD Open() {
    Discard();
    // Programs stay startable, as files the kernel layer creates.
    const mode_t mode = EndsWith(target_, ".exe") ? 0777 : 0666;
    // at_ must have been filled by Resolve first; the chosen name, relative to at_.dir, goes to
    // path_ so that Commit and Discard can reach it.
    fd_ = platform::kernel::CreateFileBeside(at_, ".part-", mode, &path_);
    if (fd_ >= 0) return 0;
    const int error = errno;
    path_.clear();
    return error == EEXIST ? ERROR_FILE_EXISTS : platform::kernel::ErrorFromErrno(error, target_);
  }

  bool IsOpen() const { return fd_ >= 0; }

  // Loops because write may store fewer bytes than asked; an interrupted call is retried, and any
  // other failure returns its Win32 error, possibly with part of the data already written.
  DWORD Write(const char* data, size_t length) {
    while (length > 0) {
      ssize_t written = ::write(fd_, data, length);
      if (written < 0) {
        if (errno == EINTR) continue;
        return platform::kernel::ErrorFromErrno(errno);
      }
      data += written;
      length -= static_cast<size_t>(written);
    }
    return 0;
  }

  // Flushes the body to disk and renames it over the target. 0 or a Win32 error; the target is untouched on error.
  DWORD Commit() {
    // fsync comes before the rename so the target's name never points at data still only in
    // memory; std::exchange marks the descriptor closed even when close fails, so Discard never
    // closes it again.
    if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0) return platform::kernel::ErrorFromErrno(errno);
    if (::renameat(at_.dir, path_.c_str(), at_.dir, at_.name.c_str()) != 0)
      return platform::kernel::ErrorFromErrno(errno, target_);
    // Clearing the name keeps the destructor's Discard from unlinking anything after the rename;
    // after a failed rename the name stays, so the temporary file is still removed.
    path_.clear();
    return 0;
  }

  void Discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!path_.empty()) ::unlinkat(at_.dir, path_.c_str(), 0);
    path_.clear();
  }

 private:
  std::string target_;
  platform::kernel::PathAt at_;
  std::string path_;  // the temporary file's name in at_.dir
  int fd_ = -1;
};

// One download: the hops of its redirects and what ended each.
class Download {
 public:
  Download(std::string target, IBindStatusCallback* callback) : part_(std::move(target)), callback_(callback) {}

  DWORD Resolve() { return part_.Resolve(); }

  HRESULT Run(platform::urlmon::Url url) {
    // One deadline for the whole download: time spent on earlier hops counts against it.
    const Clock::time_point deadline = Clock::now() + milliseconds(totalTimeoutMs.load());
    // hop runs from 0 to 10, so at most 11 requests: ten redirects are followed, and an eleventh
    // answer that redirects again leaves the loop as INET_E_REDIRECT_FAILED.
    for (int hop = 0; hop <= maximumRedirects; ++hop) {
      redirect_.clear();
      HRESULT hr = Request(url, deadline);
      if (hr != S_OK) return hr;
      if (redirect_.empty()) {
        DWORD error = part_.Commit();
        return error ? HRESULT_FROM_WIN32(error) : S_OK;
      }
      platform::urlmon::Url next;
      // A Location that does not parse, or names a scheme other than http or https, ends as
      // INET_E_REDIRECT_FAILED rather than as the parse error.
      if (platform::urlmon::ResolveLocation(url, redirect_, next) != S_OK) return INET_E_REDIRECT_FAILED;
      // Whatever the query carries must not continue in clear text.
      if (url.scheme == "https" && next.scheme != "https") return INET_E_REDIRECT_FAILED;
      url = std::move(next);
    }
    return INET_E_REDIRECT_FAILED;
  }

 private:
  enum class Stop { None, Redirect, Status, LocalError, Deadline, Aborted };

  HRESULT Request(const platform::urlmon::Url& url, Clock::time_point deadline) {
    std::unique_ptr<httplib::ClientImpl> client;
    if (url.scheme == "https") {
      client = platform::https::MakeClient(url.host, url.port, platform::wincrypt::RootBundlePath());
    } else {
      client = platform::https::MakePlainClient(url.host, url.port);
    }
    const long long connectMs = connectTimeoutMs.load();
    const long long readMs = readTimeoutMs.load();
    platform::https::SetTimeouts(*client, {milliseconds(connectMs), milliseconds(readMs), milliseconds(readMs)});
    client->set_follow_location(false);  // redirects are ours: bounded, and never down to http
    client->set_url_encode(false);       // the target is encoded and checked already
    client->set_decompress(true);
    client->set_keep_alive(false);

    stop_ = Stop::None;
    status_ = 0;
    localError_ = 0;
    Clock::time_point lastActivity = Clock::now();
    const Clock::time_point start = lastActivity;
    std::uint64_t received = 0;
    std::uint64_t announced = 0;

    httplib::Headers headers = {{"Accept-Encoding", "gzip, deflate"}, {"Cache-Control", "no-cache"}};
    // The answer's head has a deadline, and quitting ends the request at once.
    platform::https::RequestWatch watch(*client);
    // Returning false stops httplib before the body is read, so redirect and error bodies are
    // never written. When watch.HeadArrived() is false, stop_ stays None and the watch checks
    // below decide the result.
    auto onResponse = [&](const httplib::Response& response) {
      if (!watch.HeadArrived()) return false;
      lastActivity = Clock::now();
      status_ = response.status;
      // 304 is not followed: it falls to the next check and ends as Status, which StatusResult
      // maps to INET_E_REDIRECT_FAILED, as it does for a 3xx answer without Location.
      if (response.status >= 300 && response.status < 400 && response.status != 304) {
        redirect_ = response.get_header_value("Location");
        stop_ = redirect_.empty() ? Stop::Status : Stop::Redirect;
        return false;
      }
      if (response.status < 200 || response.status >= 300) {
        stop_ = Stop::Status;
        return false;
      }
      // The part file is created only once a 2xx head has arrived, so a refused request never
      // creates one.
      if (DWORD error = part_.Open()) {
        localError_ = error;
        stop_ = Stop::LocalError;
        return false;
      }
      received = 0;
      announced = response.has_header("Content-Length")
                      ? std::strtoull(response.get_header_value("Content-Length").c_str(), nullptr, 10)
                      : 0;
      return true;
    };
    auto onContent = [&](const char* data, size_t length) {
      lastActivity = Clock::now();
      // The overall deadline is checked on each piece before it is counted or written, so a piece
      // arriving after it is dropped.
      if (lastActivity >= deadline) {
        stop_ = Stop::Deadline;
        return false;
      }
      // The callback sees the running total, this piece included, before the piece is written; a
      // failure result stops with nothing of this piece on disk.
      received += length;
      if (callback_ && FAILED(callback_->OnProgress(static_cast<ULONG>(received), static_cast<ULONG>(announced),
                                                    BINDSTATUS_DOWNLOADINGDATA, nullptr))) {
        stop_ = Stop::Aborted;
        return false;
      }
      if (DWORD error = part_.Write(data, length)) {
        localError_ = error;
        stop_ = Stop::LocalError;
        return false;
      }
      return true;
    };
    auto onProgress = [&](uint64_t, uint64_t) {
      if (Clock::now() < deadline) return true;
      stop_ = Stop::Deadline;
      return false;
    };

    httplib::Result result = client->Get(url.target, headers, onResponse, onContent, onProgress);
    if (result && stop_ == Stop::None) {
      // A body with no bytes never opened the file.
      if (!part_.IsOpen()) {
        if (DWORD error = part_.Open()) return HRESULT_FROM_WIN32(error);
      }
      return S_OK;
    }
    // Every other ending drops the part file, a redirect included; the next hop opens a fresh one.
    part_.Discard();
    if (watch.Quit()) return E_ABORT;
    if (watch.HeadLate()) return INET_E_CONNECTION_TIMEOUT;
    switch (stop_) {
      case Stop::Redirect:
        return S_OK;
      case Stop::Status:
        return StatusResult(status_);
      case Stop::LocalError:
        return HRESULT_FROM_WIN32(localError_);
      case Stop::Deadline:
        return INET_E_CONNECTION_TIMEOUT;
      case Stop::Aborted:
        return E_ABORT;
      case Stop::None:
        break;
    }
    const Clock::time_point now = Clock::now();
    // httplib reports a time-out as a failed read or handshake: tell it by the silence that preceded it.
    const bool silentForRead = now - lastActivity >= milliseconds(readMs * 9 / 10);
    // With the default 30 s read time-out, a Read error after at least 27 s of silence counts as a
    // time-out and one after 2 s as a broken transfer; connect silence is measured from the start
    // of the request, not from the last data.
    const bool silentForConnect = now - start >= milliseconds(connectMs * 9 / 10);
    switch (result.error()) {
      case httplib::Error::ConnectionTimeout:
        return INET_E_CONNECTION_TIMEOUT;
      case httplib::Error::Connection:
        return silentForConnect ? INET_E_CONNECTION_TIMEOUT : INET_E_CANNOT_CONNECT;
      case httplib::Error::SSLServerVerification:
        return INET_E_INVALID_CERTIFICATE;
      case httplib::Error::SSLConnection:
        return silentForConnect ? INET_E_CONNECTION_TIMEOUT : INET_E_SECURITY_PROBLEM;
      case httplib::Error::SSLLoadingCerts:
        return INET_E_SECURITY_PROBLEM;
      case httplib::Error::Read:
        return silentForRead ? INET_E_CONNECTION_TIMEOUT : INET_E_DOWNLOAD_FAILURE;
      default:
        return INET_E_DOWNLOAD_FAILURE;
    }
  }

  // Also reached for 3xx answers that were not followed (304, or no Location), which map to
  // INET_E_REDIRECT_FAILED.
  static HRESULT StatusResult(int status) {
    switch (status) {
      case 401:
      case 407:
        return INET_E_AUTHENTICATION_REQUIRED;
      case 403:
        return E_ACCESSDENIED;
      case 404:
      case 410:
        return INET_E_OBJECT_NOT_FOUND;
      default:
        return (status >= 300 && status < 400) ? INET_E_REDIRECT_FAILED : INET_E_DOWNLOAD_FAILURE;
    }
  }

  PartFile part_;
  IBindStatusCallback* callback_;
  std::string redirect_;
  Stop stop_ = Stop::None;
  int status_ = 0;
  DWORD localError_ = 0;
};

}  // namespace

HRESULT URLDownloadToFileW(LPUNKNOWN caller, LPCWSTR url, LPCWSTR fileName, DWORD reserved,
                           LPBINDSTATUSCALLBACK callback) {
  if (!url || !fileName) return E_INVALIDARG;
  std::string urlText;
  if (!platform::kernel::Utf16ToUtf8(url, urlText)) return INET_E_INVALID_URL;
  platform::urlmon::Url parsed;
  if (HRESULT hr = platform::urlmon::ParseUrl(urlText, parsed); hr != S_OK) return hr;
  std::string target;
  // ToPosixPath sets the last error on failure, and that error becomes the result.
  if (!platform::kernel::ToPosixPath(fileName, target)) return HRESULT_FROM_WIN32(GetLastError());

  Download download(target, callback);
  // A target that cannot be reached (through a link where that is refused) fails before anything is fetched.
  if (DWORD error = download.Resolve()) return HRESULT_FROM_WIN32(error);
  return download.Run(std::move(parsed));
}

BOOL DeleteUrlCacheEntryW(LPCWSTR url) {
  SetLastError(url ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
  return FALSE;
}

#ifdef VORNAK_TEST_SEAMS
void SetUrlDownloadTimeoutsForTesting(milliseconds connect, milliseconds read, milliseconds total) {
  connectTimeoutMs = connect.count();
  readTimeoutMs = read.count();
  totalTimeoutMs = total.count();
}

void ResetUrlDownloadTimeoutsForTesting() {
  SetUrlDownloadTimeoutsForTesting(defaultConnectTimeout, defaultReadTimeout, defaultTotalTimeout);
}
#endif
