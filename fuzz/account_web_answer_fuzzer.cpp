// The account web API's XML answers, as the Steam sign-in and account actions read them.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "launcher/account_web_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const AccountWebAnswer_t answer = ReadAccountWebAnswer(FuzzInputFile(data, size, "steamlogin.temp"));
  (void)answer;
  return 0;
}
