// lang/<code>/strings.xml: whatever it holds, the texts load or the file is refused, and entries only ever add to
// what was there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "process/translations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Translations.clear();
  Translations.emplace("kept", "first");
  const bool loaded = LoadStrings(FuzzInputFile(data, size, "strings.xml"));
  if (Translate("kept") != "first" || (!loaded && Translations.size() != 1)) std::abort();
  return 0;
}
