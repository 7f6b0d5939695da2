// data/hosts.xml and the host addresses it holds: read or refused with a reason; a taken address has a host name
// and a port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_file.h"
#include "network/hosts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HostSettings_t settings = DefaultHostSettings();
  std::string error;
  if (!ReadHostSettings(FuzzInputFile(data, size, "hosts.xml"), &settings, &error) && error.empty()) std::abort();
  HostAddress_t address;
  if (ParseHostAddress(std::string(reinterpret_cast<const char*>(data), size), &address) && address.name.empty())
    std::abort();
  return 0;
}
