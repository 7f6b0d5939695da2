// The download workers: each fetches queued files over HTTPS until the queue is empty, checks every body against
// the list's hash and queues failures again; the last one to finish runs the finishing stage.
#include <memory>

#include "download/body_receiver.h"
#include "download/downloader.h"
#include "download/hash.h"
#include "download/info_list.h"
#include "foundation/ca_bundle.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "platform/https.h"
#include "platform/kernel.h"
#include "process/frame.h"

namespace {

constexpr std::uint16_t httpsDefaultPort = 443;
// A file gives up after this many failures of its own, the job after this many failures in all.
constexpr std::uint64_t failuresPerUrl = 5;
constexpr std::uint64_t failuresPerJob = 3;

// The port of a URL (443 without one); 0 for one that is not a port.
std::uint16_t PortOf(const UrlParts_t& parts) {
  if (parts.port.empty()) return httpsDefaultPort;
  if (parts.port.size() > 5) return 0;
  unsigned value = 0;
  for (char c : parts.port) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535 ? static_cast<std::uint16_t>(value) : 0;
}

std::string HostOf(const UrlParts_t& parts) {
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
    return parts.host.substr(1, parts.host.size() - 2);
  return parts.host;
}

void RemoveFile(const std::string& path) {
  std::u16string widePath;
  if (Utf8PathToUtf16(path, &widePath)) DeleteFileW(widePath.c_str());
}

// How one try of a file ended.
enum class TryEnd {
  Verified,
  Failed,
  Quit,                      // ended by quitting: neither a failure nor tried again
  NoAnswerOnKeptConnection,  // no status line on a connection that an earlier file had used
};

struct Try {
  TryEnd end = TryEnd::Failed;
  bool writeFailed = false;
};

// One GET of `target` for entry: the body goes to `incoming` and, whole and with the listed hash, takes the staged
// file's place. A failure logs its cause, with the staged path (never the URL).
Try FetchFile(Downloader& downloader, std::uint16_t slot, httplib::SSLClient& client, const std::string& target,
              const DownloadFileEntry_t& entry, const std::string& incoming) {
  // The body goes to a file of this worker beside the staging folder and takes the staged file's place only once it
  // has the listed size and hash: a broken or partial body never lies where a good file is expected.
  BodyReceiver receiver(entry.size);
  DownloadCallback progress(&downloader, slot);
  httplib::Request request;
  request.method = "GET";
  request.path = target;
  request.content_receiver = [&](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
    return receiver.Receive(data, length);
  };
  request.progress = [&](std::uint64_t current, std::uint64_t total) {
    progress.OnProgress(current, total);
    return true;
  };
  httplib::Response response;
  httplib::Error error = httplib::Error::Success;
  bool answered = false, headIn = false, headLate = false, keptConnection = false;
  {
    platform::https::RequestWatch watch(client);
    request.response_handler = [&](const httplib::Response& head) {
      headIn = watch.HeadArrived();
      if (!headIn || head.status != 200) return false;
      return receiver.Open(incoming);
    };
    answered = client.send(request, response, error);
    headLate = watch.HeadLate();
    keptConnection = watch.ReusedConnection();
  }

  Try tried;
  tried.writeFailed = receiver.WriteFailed();
  if (answered && response.status == 200 && receiver.Complete(incoming)) {
    {
      LOCK lock(&downloader.mutex);
      downloader.slotBytes[slot] = receiver.Length();
      downloader.slotFileSize[slot] = receiver.Length();
    }
    if (HashFile(incoming) != entry.hash) {
      Log("A download does not have its listed hash: " + entry.path);
    } else if (!RenameFile(incoming, entry.path)) {
      Log("A download could not be put in its place: " + entry.path);
    } else {
      tried.end = TryEnd::Verified;
    }
    return tried;
  }
  if (!answered && QuitState.load() != 0) {
    tried.end = TryEnd::Quit;
    return tried;
  }
  if (!headIn) {
    // httplib fills in the status as soon as a status line has arrived.
    if (response.status < 0 && keptConnection && !headLate &&
        (error == httplib::Error::Read || error == httplib::Error::Write)) {
      tried.end = TryEnd::NoAnswerOnKeptConnection;
      return tried;
    }
    Log(std::string("A download got no answer (") +
        (headLate ? "time-out" : "network error: " + httplib::to_string(error)) + "): " + entry.path);
  } else if (response.status != 200) {
    Log("A download was refused with HTTP status " + std::to_string(response.status) + ": " + entry.path);
  } else {
    receiver.LogFailure(entry.path);
  }
  return tried;
}

}  // namespace

HRESULT DownloadCallback::OnProgress(std::uint64_t progress, std::uint64_t progressMax) {
  LOCK lock(&downloader->mutex);
  downloader->slotFileSize[slot] = progressMax;
  downloader->slotBytes[slot] = progress;
  if (progress >= lastReported) downloader->slotWindowBytes[slot] += progress - lastReported;
  lastReported = progress;
  const std::int64_t now = GetTimestamp();
  const std::int64_t elapsed = (now - downloader->slotWindowStart[slot]) / 10000;
  if (downloader->slotWindowBytes[slot] != 0 && elapsed >= 500) {
    const double perSecond =
        static_cast<double>(downloader->slotWindowBytes[slot]) / static_cast<double>(elapsed) * 1000.0;
    // Kept to 32 bits, converted through 64 so that no value is out of range.
    const std::uint64_t whole = perSecond >= 18446744073709551615.0 ? ~0ull : static_cast<std::uint64_t>(perSecond);
    downloader->slotSpeed[slot] = whole & 0xFFFFFFFFu;
    downloader->slotWindowStart[slot] = now;
    downloader->slotWindowBytes[slot] = 0;
  }
  return 0;
}

DWORD Downloader::DownloadThread(void* arg) {
  auto* record = static_cast<DownloadThreadArg_t*>(arg);
  SharedPointer<Downloader> self = std::move(record->downloader);
  const std::uint16_t slot = record->slot;
  delete record;
  self->RunWorker(slot);
  if (self->WorkerDone()) self->Finish();
  return 0;
}

bool Downloader::WorkerDone() {
  LOCK lock(&mutex);
  activeWorkers -= 1;
  return activeWorkers == 0;
}

void Downloader::RunWorker(std::uint16_t slot) {
  {
    LOCK lock(&mutex);
    if (fileQueue.empty()) return;
  }
  CreateDirectoryA(IncomingFolder().c_str(), nullptr);

  std::unique_ptr<httplib::SSLClient> client;
  std::string clientHost;
  std::uint16_t clientPort = 0;
  // One connection per worker and host, kept across files: every new one costs a TCP and TLS handshake. The
  // certificate and host name are checked whenever a connection is made.
  auto connection = [&](const std::string& host, std::uint16_t port) -> httplib::SSLClient& {
    if (!client || host != clientHost || port != clientPort) {
      // The trusted roots: the bundle the launcher writes into its working folder at start.
      client = platform::https::MakeClient(host, port, CaBundleFile);
      client->set_default_headers({{"Accept-Encoding", "gzip, deflate"}});
      client->set_keep_alive(true);
      clientHost = host;
      clientPort = port;
    }
    return *client;
  };

  for (;;) {
    DownloadFileEntry_t entry;
    {
      LOCK lock(&mutex);
      // Once the launcher quits nothing more is sent; what is still queued stays unfetched.
      if (fileQueue.empty() || QuitState.load() != 0) break;
      entry = fileQueue.front();
      fileQueue.pop_front();
    }

    // Always HTTPS, whatever scheme the URL names; the port is the URL's (the hosts are settings with a port).
    const UrlParts_t parts = SplitUrl(entry.url);
    const std::string incoming = IncomingSlotFile(slot, GetLowerCaseExtension(entry.path) == "exe");
    const std::string host = HostOf(parts);
    const std::uint16_t port = PortOf(parts);
    Try tried;
    if (!host.empty() && port != 0 && !parts.path.empty()) {
      tried = FetchFile(*this, slot, connection(host, port), parts.path, entry, incoming);
      if (tried.end == TryEnd::NoAnswerOnKeptConnection) {
        // The host closed the kept connection while it was idle (or as the request arrived): the request goes once
        // more on a new connection, and only that try can count as a failure.
        client.reset();
        tried = QuitState.load() != 0 ? Try{TryEnd::Quit}
                                      : FetchFile(*this, slot, connection(host, port), parts.path, entry, incoming);
      }
      if (tried.end != TryEnd::Verified) {
        RemoveFile(incoming);
        // Whatever went wrong, the next file starts on a new connection.
        client.reset();
      }
    } else {
      Log("A download has no address it can be fetched from: " + entry.path);
    }

    LOCK lock(&mutex);
    if (tried.end == TryEnd::Verified) {
      completedBytes += slotFileSize[slot];
      filesDone += 1;
    } else if (tried.end == TryEnd::Quit) {
      // Not the file's fault, and not tried again; but it is missing, so the job cannot succeed.
      if (error == DownloadErrorNone) error = DownloadErrorFile;
    } else {
      failures += 1;
      const std::uint64_t failuresOfUrl = ++failuresByUrl[entry.url];
      // A body that cannot be written (a full disk) fails again on every try: the job ends at once.
      if (tried.writeFailed || failuresOfUrl >= failuresPerUrl || failures >= failuresPerJob) {
        error = DownloadErrorFile;
        fileQueue.clear();
      } else {
        fileQueue.push_back(std::move(entry));
      }
    }
    // A failed body is no progress either.
    slotBytes[slot] = 0;
    slotFileSize[slot] = 0;
  }
}
