// DDS: header checks, the layout of every subresource and the mip fallback's second layout. Every byte that the
// tables point at is read, so that a table reaching past the data is caught.
#include <cstddef>
#include <cstdint>

#include "graphics/image/dds.h"

namespace {

volatile std::uint8_t sink;

void Touch(const DdsLayout_t& layout) {
  std::uint32_t depth = layout.depth;
  std::size_t index = 0;
  for (std::uint32_t item = 0; item < layout.arraySize; ++item) {
    depth = layout.depth;
    for (std::uint32_t mip = 0; mip < layout.mipCount; ++mip, ++index) {
      const D3D11_SUBRESOURCE_DATA& entry = layout.subresources.at(index);
      const auto* bytes = static_cast<const std::uint8_t*>(entry.pSysMem);
      const std::size_t length = static_cast<std::size_t>(entry.SysMemSlicePitch) * depth;
      std::uint8_t sum = 0;
      for (std::size_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
      sink = sum;
      depth = depth > 1 ? depth / 2 : 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DdsFile_t file;
  if (FAILED(ParseDds(data, size, file))) return 0;
  DdsLayout_t layout;
  if (SUCCEEDED(PlanDdsTexture(file, layout))) {
    Touch(layout);
    for (std::uint32_t maxSize : {1u, 256u, 8192u}) {
      DdsLayout_t smaller;
      if (SUCCEEDED(DropLargeDdsMips(file, maxSize, smaller))) Touch(smaller);
    }
  }
  return 0;
}
