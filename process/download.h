// Small downloads (mirror file, version files, alerts, answers of the account web API) on a thread of their own.
#pragma once

#include <functional>
#include <string>

// Fetches url into the local path file on a new detached thread and returns at once. done runs exactly once, on
// that thread, holding no lock: ok is whether the download succeeded (the file then holds the whole answer; on
// failure an existing file is left as it was), file is the path again. The downloaded file stays. Only the result
// code is logged ("URLDownloadToFile result: " and the code), never the URL, whose query may carry secrets.
void DownloadFileAsync(const std::string& url, const std::string& file,
                       std::function<void(bool ok, const std::string& file)> done);
