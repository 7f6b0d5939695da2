// The signature check of programs: any file, appended signature or not, gets one of the WinTrust answers.
#include <cstddef>
#include <cstdint>

#include "download/signature.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VerifyFileSignature(FuzzInputFile(data, size, "Gravelon.exe"));
  return 0;
}
