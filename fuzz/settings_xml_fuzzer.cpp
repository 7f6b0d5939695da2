// data/settings.xml: whatever it holds, the settings load or keep their defaults, and the language stays one the
// launcher has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "process/globals.h"
#include "process/settings.h"
#include "process/translations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FillLanguageTable();
  CurrentLanguage = "en";
  DismissedAlerts.clear();
  const SettingsLoad outcome = LoadSettings(FuzzInputFile(data, size, "settings.xml"));
  if (outcome == SettingsLoad::Missing || !LanguageTable.count(CurrentLanguage)) std::abort();
  return 0;
}
