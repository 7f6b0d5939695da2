// The download host's mirror file: whatever it holds, the launcher takes one of its known base URLs or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "launcher/mirror_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string known[2] = {"https://cdn.vornak.example/", "https://download.vornak.example/"};
  const std::string chosen = ChooseMirror(reinterpret_cast<const char*>(data), size, known);
  if (!chosen.empty() && chosen != known[0] && chosen != known[1]) std::abort();
  return 0;
}
