// The news host's alert file: any bytes are read into alerts or refused with a reason, never more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "launcher/alerts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<GlobalAlert_t> alerts;
  std::string error;
  const bool read = ReadGlobalAlerts(FuzzInputFile(data, size, "alerts.xml"), &alerts, &error);
  if (!read && error.empty()) std::abort();
  if (AlertIds(alerts).size() > alerts.size()) std::abort();
  return 0;
}
